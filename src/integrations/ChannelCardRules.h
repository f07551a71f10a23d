#pragma once

#include "client/JSONValue.h"

#include <QImage>
#include <QString>

#include <optional>

// What a channel card shows and sends, derived from the backend's channel
// object and the card's own fields: no widget, no backend call. A member of
// the wrong JSON type counts as missing.
namespace ChannelCardRules {

inline const QString whatsapp = QStringLiteral("whatsapp");
inline const QString telegram = QStringLiteral("telegram");

// The channel's state: "status" when it is a string, else "disconnected".
QString state(const JSONValue &entry);
// "detail", else "Not connected".
QString detail(const JSONValue &entry);
// "Repair support" once "support_installed" is true, else "Install support".
QString installTitle(const JSONValue &entry);
// The secure field's placeholder: a saved hash ("has_api_hash" true) may be kept.
QString hashPlaceholder(const JSONValue &entry);

// The stored settings' "node_path", when it is a string.
std::optional<QString> storedNodePath(const JSONValue &entry);
// The Node.js field of a new card: the stored path, else "node".
QString initialNodePath(const JSONValue &entry);
// The API ID field of a new card: a finite "api_id" number as integer text
// (fraction dropped, clamped to 64 bits), else empty.
QString initialAPIID(const JSONValue &entry);

// "WhatsApp" for "whatsapp", "Telegram" for anything else.
QString title(const QString &name);
// The pill: "_" becomes a space, then each word upper-cases its first letter
// and lower-cases the rest ("password_required" reads "Password Required").
QString pillTitle(const QString &state);
bool pillIsGreen(const QString &state);

// Which controls a state enables. Every button is off while an action runs;
// the password field itself is never disabled.
struct Controls
{
    bool locked = false;           // setup fields, install/repair and "Connect / Pair" are off
    bool disconnectEnabled = false;
    bool unlinkEnabled = false;
    bool passwordBlockShown = false;
    bool loginEnabled = false;     // "Complete Telegram login"
    friend bool operator==(const Controls &, const Controls &) = default;
};
Controls controls(const QString &state, bool busy, const QString &password);

// Action paths under "/channels/" and their payloads.
QString actionPath(const QString &name, const QString &action);
JSONValue::Object setupPayload(const QString &nodePath);
// WhatsApp: {"node_path"}; Telegram: {"api_id"} as typed, and "api_hash" only when typed.
JSONValue::Object connectPayload(const QString &name, const QString &apiID, const QString &apiHash,
                                 const QString &nodePath);
JSONValue::Object disconnectPayload(bool forget);
JSONValue::Object passwordPayload(const QString &password);

// The pairing code: "qr_png" must be "data:image/png;base64," and strict
// standard base64 (no line breaks, padded) of a PNG image; anything else gives none.
std::optional<QImage> decodeQRCode(const QString &dataURL);
// "qr_png" when it is a string.
std::optional<QString> qrSource(const JSONValue &entry);

inline const QString qrAccessibleName = QStringLiteral("Scan this QR code using the account\u2019s mobile app");
inline const QString telegramAppsURL = QStringLiteral("https://my.telegram.org/apps");

} // namespace ChannelCardRules
