/*
 * Works out what a channel's card shows and sends, using functions that keep no state between
 * calls. One group reads the channel's JSON entry and supplies defaults for missing members; the
 * status string it yields is what the pill and control rules take as input. Another group builds
 * the action path and the JSON objects for requests. The last takes the QR code from the entry as
 * a data URL and decodes it into an image.
 */
#include "integrations/ChannelCardRules.h"

#include <QByteArray>
#include <QStringList>

namespace ChannelCardRules {

namespace {

std::optional<JSONValue> setting(const JSONValue &entry, const QString &key)
{
    const auto settings = entry[QStringLiteral("settings")];
    return settings ? (*settings)[key] : std::nullopt;
}

std::optional<QString> stringMember(const JSONValue &entry, const QString &key)
{
    const auto member = entry[key];
    return member ? member->string() : std::nullopt;
}

// A missing value, a value that is not a boolean and false all count as not true.
bool isTrue(const std::optional<JSONValue> &value)
{
    return value && value->boolean().value_or(false);
}

// "QQ==" passes; "QQ=" fails on length and "Q=Q=" on padding in the middle. Empty text passes too,
// so decodeQRCode tests for that itself.
bool isStandardBase64(QStringView text)
{
    if (text.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'=') {
            ++padding;
            continue;
        }
        if (padding > 0) // "=" only at the end
            return false;
        // The URL-safe characters "-" and "_" are refused, as are spaces and line breaks.
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                              || c == u'+' || c == u'/';
        if (!alphabet)
            return false;
    }
    return padding <= 2;
}

} // namespace

QString state(const JSONValue &entry)
{
    return stringMember(entry, QStringLiteral("status")).value_or(QStringLiteral("disconnected"));
}

QString detail(const JSONValue &entry)
{
    return stringMember(entry, QStringLiteral("detail")).value_or(QStringLiteral("Not connected"));
}

QString installTitle(const JSONValue &entry)
{
    return isTrue(entry[QStringLiteral("support_installed")]) ? QStringLiteral("Repair support")
                                                              : QStringLiteral("Install support");
}

QString hashPlaceholder(const JSONValue &entry)
{
    return isTrue(setting(entry, QStringLiteral("has_api_hash")))
               ? QStringLiteral("API hash saved \u2014 leave blank to keep")
               : QStringLiteral("Telegram API hash");
}

std::optional<QString> storedNodePath(const JSONValue &entry)
{
    const auto path = setting(entry, QStringLiteral("node_path"));
    return path ? path->string() : std::nullopt;
}

QString initialNodePath(const JSONValue &entry)
{
    // Only a missing or non-string path falls back to "node"; a stored empty string is kept.
    return storedNodePath(entry).value_or(QStringLiteral("node"));
}

// An id that does not read as an integer gives an empty field.
QString initialAPIID(const JSONValue &entry)
{
    const auto id = setting(entry, QStringLiteral("api_id"));
    const auto number = id ? id->toInt() : std::nullopt;
    return number ? QString::number(*number) : QString();
}

QString title(const QString &name)
{
    // Every name other than whatsapp is titled Telegram.
    return name == whatsapp ? QStringLiteral("WhatsApp") : QStringLiteral("Telegram");
}

// "password_required" becomes "Password Required" and "qr" becomes "Qr".
QString pillTitle(const QString &state)
{
    QString text = state;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        // Empty pieces, from two underscores in a row, stay in the list so the join restores the
        // same spacing.
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

bool pillIsGreen(const QString &state)
{
    return state == QLatin1String("connected");
}

// For example, "qr" while not busy is locked, yet can be disconnected and unlinked; "disconnected"
// is unlocked and can only be unlinked. An unfamiliar state does not lock, but does allow
// disconnecting.
Controls controls(const QString &state, bool busy, const QString &password)
{
    static const QStringList lockingStates{QStringLiteral("connected"), QStringLiteral("connecting"),
                                           QStringLiteral("qr"), QStringLiteral("password_required"),
                                           QStringLiteral("installing")};
    const bool installing = state == QLatin1String("installing");
    Controls result;
    result.locked = busy || lockingStates.contains(state);
    result.disconnectEnabled = !busy && !installing && state != QLatin1String("disconnected");
    result.unlinkEnabled = !busy && !installing;
    // Does not depend on busy, so the password block stays visible while a request runs.
    result.passwordBlockShown = state == QLatin1String("password_required");
    result.loginEnabled = !busy && !password.isEmpty();
    return result;
}

QString actionPath(const QString &name, const QString &action)
{
    return name + QLatin1Char('/') + action;
}

JSONValue::Object setupPayload(const QString &nodePath)
{
    return {{QStringLiteral("node_path"), JSONValue(nodePath)}};
}

JSONValue::Object connectPayload(const QString &name, const QString &apiID, const QString &apiHash,
                                 const QString &nodePath)
{
    // Here the API id and hash are ignored; for other names the node path is.
    if (name == whatsapp)
        return setupPayload(nodePath);
    JSONValue::Object payload{{QStringLiteral("api_id"), JSONValue(apiID)}};
    // An empty hash is left out of the payload, in keeping with the "leave blank to keep"
    // placeholder.
    if (!apiHash.isEmpty())
        payload.insert(QStringLiteral("api_hash"), JSONValue(apiHash));
    return payload;
}

JSONValue::Object disconnectPayload(bool forget)
{
    // Not forgetting is expressed by an empty object, not by a false member.
    if (!forget)
        return {};
    return {{QStringLiteral("forget"), JSONValue(true)}};
}

JSONValue::Object passwordPayload(const QString &password)
{
    return {{QStringLiteral("password"), JSONValue(password)}};
}

std::optional<QString> qrSource(const JSONValue &entry)
{
    return stringMember(entry, QStringLiteral("qr_png"));
}

// Every failed step gives no value, so a returned image is never null.
std::optional<QImage> decodeQRCode(const QString &dataURL)
{
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!dataURL.startsWith(prefix))
        return std::nullopt;
    // A view into dataURL, not a copy, valid only while that string lives.
    const QStringView encoded = QStringView(dataURL).mid(prefix.size());
    if (encoded.isEmpty() || !isStandardBase64(encoded))
        return std::nullopt;
    // The check above left only ASCII characters, so toLatin1 loses nothing.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(*decoded, "PNG") || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace ChannelCardRules
