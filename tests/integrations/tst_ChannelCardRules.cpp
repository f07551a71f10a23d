/*
 * Checks the channel card's rules as plain function calls, with no backend and no widgets. Most
 * tests are tables: a _data method lists JSON text or field values with the expected result, and
 * the method of the same name runs once per row. JSON rows pass through decode() first, so the
 * rules see the same value type that a backend reply yields. The image helpers build real PNG and
 * JPEG bytes in memory for the pairing code rows. Apart from those two helpers, rows share nothing
 * and can run in any order.
 */
#include "integrations/ChannelCardRules.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace Rules = ChannelCardRules;

namespace {

// Text that does not parse becomes a default-constructed value instead of stopping the test, so a
// slip in a row's JSON shows up later, as a mismatch in the comparison.
JSONValue decode(const QByteArray &json)
{
    return JSONValue::decode(json).value_or(JSONValue());
}

// The image is 3 wide and 2 high with one odd corner, so qrCode() can tell a true decode from a
// swapped size or a blank picture. PNG is lossless, which is why an exact pixel colour can be
// compared afterwards.
QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A complete JPEG, not damaged data: a row that refuses it shows that the format itself is the
// reason.
QByteArray jpegBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

// What a channel card derives from the backend's channel object and its own
// fields: which controls each state enables, the pill, the fields of a new
// card, the payloads of its actions and the pairing code it accepts.
class tst_ChannelCardRules : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a raw entry, the pill's text and colour, and four switches in the order named
    // beside the last column. The expected text is the display form, not the state string that the
    // controls are chosen by.
    void controlsByState_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<bool>("green");
        // setup fields, install and connect / disconnect / unlink / two-step block
        QTest::addColumn<QList<bool>>("enabled");

        QTest::newRow("disconnected") << QByteArray(R"({"status": "disconnected"})") << "Disconnected" << false
                                      << QList<bool>{true, false, true, false};
        // A missing status and one of the wrong type both fall back to the disconnected state, so
        // these two rows expect exactly what the row above does.
        QTest::newRow("status missing") << QByteArray(R"({"channel": "whatsapp"})") << "Disconnected" << false
                                        << QList<bool>{true, false, true, false};
        QTest::newRow("status not a string") << QByteArray(R"({"status": 3})") << "Disconnected" << false
                                             << QList<bool>{true, false, true, false};
        // Installing turns off even disconnect and unlink, which the connecting, qr and password
        // states leave on.
        QTest::newRow("installing") << QByteArray(R"({"status": "installing"})") << "Installing" << false
                                    << QList<bool>{false, false, false, false};
        QTest::newRow("connecting") << QByteArray(R"({"status": "connecting"})") << "Connecting" << false
                                    << QList<bool>{false, true, true, false};
        QTest::newRow("qr") << QByteArray(R"({"status": "qr"})") << "Qr" << false
                            << QList<bool>{false, true, true, false};
        QTest::newRow("password required") << QByteArray(R"({"status": "password_required"})")
                                           << "Password Required" << false << QList<bool>{false, true, true, true};
        QTest::newRow("connected") << QByteArray(R"({"status": "connected"})") << "Connected" << true
                                   << QList<bool>{false, true, true, false};
        // An unrecognised state keeps all three groups of controls usable. Its title is made by
        // splitting at underscores and recasing each word: "rate_LIMITED_now" becomes "Rate
        // Limited Now".
        QTest::newRow("unknown") << QByteArray(R"({"status": "rate_LIMITED_now"})") << "Rate Limited Now" << false
                                 << QList<bool>{true, true, true, false};
        // Recasing makes this pill read the same as a real connection, but states are compared
        // with case intact. The pill is therefore not green and the setup fields stay enabled, as
        // for an unknown state.
        QTest::newRow("upper case is another state") << QByteArray(R"({"status": "CONNECTED"})") << "Connected"
                                                     << false << QList<bool>{true, true, true, false};
    }

    void controlsByState()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, pill);
        QFETCH(bool, green);
        QFETCH(QList<bool>, enabled);
        const QString state = Rules::state(decode(entry));
        QCOMPARE(Rules::pillTitle(state), pill);
        QCOMPARE(Rules::pillIsGreen(state), green);
        const Rules::Controls idle = Rules::controls(state, false, QString());
        // The first flag is negated because the rules report a lock while the column holds
        // "enabled". The extra parentheses keep the commas of the list from being read as macro
        // arguments.
        QCOMPARE((QList<bool>{!idle.locked, idle.disconnectEnabled, idle.unlinkEnabled, idle.passwordBlockShown}),
                 enabled);

        // While an action runs every button is off; the block stays as it was.
        const Rules::Controls busy = Rules::controls(state, true, QStringLiteral("secret"));
        // A non-empty password was passed in, so an empty field cannot be what turns the login
        // button off below.
        QVERIFY(busy.locked);
        QVERIFY(!busy.disconnectEnabled);
        QVERIFY(!busy.unlinkEnabled);
        QVERIFY(!busy.loginEnabled);
        QCOMPARE(busy.passwordBlockShown, idle.passwordBlockShown);
    }

    void login_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("typed") << false << "pw" << true;
        QTest::newRow("empty") << false << "" << false;
        QTest::newRow("busy") << true << "pw" << false;
    }

    // The state is fixed at password_required, leaving two conditions to vary: the button needs
    // some text and no running action.
    void login()
    {
        QFETCH(bool, busy);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        QCOMPARE(Rules::controls(QStringLiteral("password_required"), busy, password).loginEnabled, enabled);
    }

    void entryTexts_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("expected"); // detail, install title, hash placeholder

        QTest::newRow("empty object") << QByteArray("{}")
                                      << QStringList{"Not connected", "Install support", "Telegram API hash"};
        QTest::newRow("all present")
            << QByteArray(R"({"detail": "Linked", "support_installed": true, "settings": {"has_api_hash": true}})")
            << QStringList{"Linked", "Repair support", "API hash saved \u2014 leave blank to keep"};
        // Values are not coerced: the number 5 is no text, and "yes" and 1 are not true, so each
        // falls back as if the member were absent.
        QTest::newRow("wrong types")
            << QByteArray(R"({"detail": 5, "support_installed": "yes", "settings": {"has_api_hash": 1}})")
            << QStringList{"Not connected", "Install support", "Telegram API hash"};
        // The array does contain an object with the flag, but settings itself must be an object,
        // so nothing inside it is found.
        QTest::newRow("settings not an object")
            << QByteArray(R"({"settings": [{"has_api_hash": true}]})")
            << QStringList{"Not connected", "Install support", "Telegram API hash"};
    }

    void entryTexts()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, expected);
        const JSONValue value = decode(entry);
        QCOMPARE((QStringList{Rules::detail(value), Rules::installTitle(value), Rules::hashPlaceholder(value)}),
                 expected);
    }

    // Rows hold just the settings value. The test wraps it in an entry, so "null" becomes
    // {"settings": null}.
    void initialFields_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("apiID");
        QTest::addColumn<QString>("nodePath");

        QTest::newRow("none") << QByteArray("null") << "" << "node";
        QTest::newRow("whole float") << QByteArray(R"({"api_id": 42.0, "node_path": "/usr/bin/node"})") << "42"
                                     << "/usr/bin/node";
        // The fraction is cut toward zero: -7.9 gives -7, where rounding or flooring would give
        // -8.
        QTest::newRow("fraction dropped") << QByteArray(R"({"api_id": -7.9})") << "-7" << "node";
        // An id too large for a signed 64-bit integer is held at the largest one, 2^63 - 1,
        // instead of wrapping.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"api_id": 1e30})") << "9223372036854775807" << "node";
        QTest::newRow("string id") << QByteArray(R"({"api_id": "42", "node_path": 5})") << "" << "node";
        // An empty path that is present counts as a choice and stays empty; the "node" default is
        // for a missing or non-string member.
        QTest::newRow("empty path kept") << QByteArray(R"({"node_path": ""})") << "" << "";
    }

    void initialFields()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, apiID);
        QFETCH(QString, nodePath);
        const JSONValue entry = decode("{\"settings\": " + settings + "}");
        QCOMPARE(Rules::initialAPIID(entry), apiID);
        QCOMPARE(Rules::initialNodePath(entry), nodePath);
    }

    void payloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("apiID");
        QTest::addColumn<QString>("apiHash");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("whatsapp sends the node path") << "whatsapp" << "1" << "h" << QByteArray(R"({"node_path":"/n"})");
        // A blank hash is left out of the payload altogether, which matches the placeholder's
        // promise that leaving it blank keeps the saved one.
        QTest::newRow("saved hash, empty field") << "telegram" << "42" << "" << QByteArray(R"({"api_id":"42"})");
        QTest::newRow("typed hash") << "telegram" << "42" << "abc"
                                    << QByteArray(R"({"api_hash":"abc","api_id":"42"})");
        // The id is treated differently from the hash: it is sent even when blank.
        QTest::newRow("empty id is sent") << "telegram" << "" << "" << QByteArray(R"({"api_id":""})");
        // Nothing is trimmed or parsed: the spaces and leading zeros survive, and the id travels
        // as a JSON string.
        QTest::newRow("id as typed, a string") << "telegram" << " 0042 " << "" << QByteArray(R"({"api_id":" 0042 "})");
    }

    void payloads()
    {
        QFETCH(QString, name);
        QFETCH(QString, apiID);
        QFETCH(QString, apiHash);
        QFETCH(QByteArray, expected);
        // Each row passes the same node path, so the telegram rows also prove that it is left out
        // there. The comparison is on bytes, so expected text must list members in the order
        // compact() writes them, api_hash before api_id.
        QCOMPARE(JSONValue(Rules::connectPayload(name, apiID, apiHash, QStringLiteral("/n"))).compact(), expected);
    }

    void otherActions()
    {
        QCOMPARE(Rules::actionPath(QStringLiteral("telegram"), QStringLiteral("setup")), QStringLiteral("telegram/setup"));
        QCOMPARE(JSONValue(Rules::setupPayload(QStringLiteral("node"))).compact(), QByteArray(R"({"node_path":"node"})"));
        // Without forgetting, the member is absent, not sent as false.
        QCOMPARE(JSONValue(Rules::disconnectPayload(false)).compact(), QByteArray("{}"));
        QCOMPARE(JSONValue(Rules::disconnectPayload(true)).compact(), QByteArray(R"({"forget":true})"));
        QCOMPARE(JSONValue(Rules::passwordPayload(QStringLiteral("p w"))).compact(), QByteArray(R"({"password":"p w"})"));
        QCOMPARE(Rules::title(QStringLiteral("whatsapp")), QStringLiteral("WhatsApp"));
        QCOMPARE(Rules::title(QStringLiteral("telegram")), QStringLiteral("Telegram"));
    }

    void qrCode_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("decodes");

        const QString png = QString::fromLatin1(pngBytes().toBase64());
        const QString prefix = QStringLiteral("data:image/png;base64,");
        QTest::newRow("png") << prefix + png << true;
        // An honestly labelled JPEG is refused for its prefix; the next row has the right prefix
        // over the same kind of bytes. Together they require both the label and the content to be
        // PNG.
        QTest::newRow("jpeg data url") << QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpegBytes().toBase64())
                                       << false;
        QTest::newRow("jpeg bytes named png") << prefix + QString::fromLatin1(jpegBytes().toBase64()) << false;
        QTest::newRow("no prefix") << png << false;
        // One character is swapped for "*", so the length stays the same. QByteArray::fromBase64
        // skips foreign characters by default, so this row and the two after it hold the decoder
        // to strict input.
        QTest::newRow("broken base64") << prefix + png.left(10) + QStringLiteral("*") + png.mid(11) << false;
        QTest::newRow("line break") << prefix + png.left(16) + QStringLiteral("\n") + png.mid(16) << false;
        QTest::newRow("blank") << prefix + QStringLiteral(" ") + png << false;
        // Base64 ends in "=" only when the byte count is not a multiple of 3, and the PNG's size
        // depends on the encoder. If there was no padding, removing it changes nothing and the
        // source must still decode, hence the computed expectation.
        QTest::newRow("padding missing") << prefix + QString(png).remove(QLatin1Char('=')) << (png.count(QLatin1Char('=')) == 0);
        QTest::newRow("empty") << prefix << false;
        QTest::newRow("upper-case prefix") << QStringLiteral("DATA:image/png;base64,") + png << false;
    }

    void qrCode()
    {
        QFETCH(QString, source);
        QFETCH(bool, decodes);
        const std::optional<QImage> image = Rules::decodeQRCode(source);
        // QCOMPARE leaves the function on a mismatch, so the dereferences below are reached only
        // when an image exists.
        QCOMPARE(image.has_value(), decodes);
        if (decodes) {
            QCOMPARE(image->size(), QSize(3, 2));
            QCOMPARE(image->pixelColor(0, 0), QColor(Qt::black));
        }
    }

    void qrSourceReadsOnlyStrings()
    {
        QCOMPARE(Rules::qrSource(decode(R"({"qr_png": "x"})")), std::optional<QString>(QStringLiteral("x")));
        // A null member gives no source at all, which differs from an empty string.
        QCOMPARE(Rules::qrSource(decode(R"({"qr_png": null})")), std::nullopt);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(tst_ChannelCardRules)
#include "tst_ChannelCardRules.moc"
