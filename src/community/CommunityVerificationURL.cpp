/*
 * Cuts the address into scheme, authority and path by position and compares each piece exactly;
 * QUrl merely vets that the whole parses.
 */
#include "community/CommunityVerificationURL.h"

#include <QUrl>

bool isAcceptableVerificationURL(const QString &text, const QString &host)
{
    if (!QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode).isValid())
        return false;
    // Read from the text itself: a URL class would lower-case the scheme and host.
    const QString scheme = QStringLiteral("https://");
    if (!text.startsWith(scheme))
        return false;
    const qsizetype authorityStart = scheme.size();
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && text.at(authorityEnd) != u'/' && text.at(authorityEnd) != u'?'
           && text.at(authorityEnd) != u'#')
        ++authorityEnd;
    const QString authority = text.mid(authorityStart, authorityEnd - authorityStart);
    if (authority.contains(u'@'))
        return false; // user-info
    QString hostPart = authority;
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) {
        // For "name:443" the port is "443" and the host "name"; "name:" and "name:80" are refused.
        if (authority.mid(colon + 1) != u"443")
            return false;
        hostPart = authority.left(colon);
    }
    if (host.isEmpty() || hostPart != host)
        return false;
    qsizetype pathEnd = authorityEnd;
    while (pathEnd < text.size() && text.at(pathEnd) != u'?' && text.at(pathEnd) != u'#')
        ++pathEnd;
    // The slice stops before the query, so "/auth-verify.html?a=1" passes and
    // "/auth-verify.html/x" does not.
    return text.mid(authorityEnd, pathEnd - authorityEnd) == u"/auth-verify.html";
}
