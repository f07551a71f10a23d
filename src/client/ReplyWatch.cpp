/*
 * Guards a network reply with two single-shot timers and offers tests for how a finished reply
 * ended. Activity on the reply restarts the idle timer, while the total timer runs on from
 * construction. Either one leads to expire(), which aborts the reply, and finishing stops both.
 * The static tests use only the reply and the byte count passed in.
 */
#include "client/ReplyWatch.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>
#include <limits>

ReplyWatch::ReplyWatch(QNetworkReply *reply, double idleSeconds, double totalSeconds) : m_reply(reply)
{
    m_idle.setSingleShot(true);
    m_total.setSingleShot(true);
    m_idle.setInterval(milliseconds(idleSeconds));
    m_total.setInterval(milliseconds(totalSeconds));
    connect(&m_idle, &QTimer::timeout, this, &ReplyWatch::expire);
    connect(&m_total, &QTimer::timeout, this, &ReplyWatch::expire);

    const auto restart = [this] {
        // A signal delivered after the end must not start the timer again.
        if (m_reply && !m_reply->isFinished())
            m_idle.start();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, restart);
    connect(reply, &QNetworkReply::readyRead, this, restart);
    connect(reply, &QNetworkReply::downloadProgress, this, restart);
    connect(reply, &QNetworkReply::uploadProgress, this, restart);
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_idle.stop();
        m_total.stop();
    });
    // A reply that has already finished will not signal it again, so nothing would stop timers
    // started for it.
    if (!reply->isFinished()) {
        m_idle.start();
        m_total.start();
    }
}

ReplyWatch::~ReplyWatch()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply.data();
    // Disconnecting comes first because abort() emits finished() at once, which would otherwise
    // call back into a watch being destroyed.
    reply->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void ReplyWatch::expire()
{
    if (!m_reply || m_reply->isFinished())
        return;
    // Set before the abort, so handlers of the finished() it emits already see timedOut() as true.
    m_timedOut = true;
    m_reply->abort();
}

bool ReplyWatch::failedInTransport(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // No status means that no HTTP answer arrived at all.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const int code = static_cast<int>(error);
    // The errors Qt derives from a status: the content errors (201-299), the
    // server errors (401-499), 400 and 418 as an invalid operation, and 407.
    const bool fromStatus = (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
                            || error == QNetworkReply::ProtocolInvalidOperationError
                            || error == QNetworkReply::ProxyAuthenticationRequiredError;
    // A connection lost after the status line arrived has an error outside these ranges and still
    // counts as a transport failure.
    return !fromStatus;
}

bool ReplyWatch::bodyCutShort(const QNetworkReply *reply, qint64 received)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return false;
    // These statuses have no body, whatever the length says.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if ((status >= 100 && status < 200) || status == 204 || status == 304)
        return false;
    // A compressed body reaches us decoded, at another length.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    return received < length.toLongLong();
}

int ReplyWatch::milliseconds(double seconds)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(seconds > 0))
        return 0;
    // Rounds up, so a tiny positive limit such as 0.0004 s becomes 1 ms and not 0. The cap, about
    // 24.8 days, keeps the conversion to int in range.
    const double ms = std::ceil(seconds * 1000.0);
    return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}
