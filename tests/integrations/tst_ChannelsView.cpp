/*
 * Drives the Channels screen with simulated clicks and typed text, then compares what its widgets
 * show and what the backend logged with what each step should give. One StandInBackend serves the
 * whole run: initTestCase starts it, init puts its channels back before each test, and cleanup
 * destroys the screen afterwards. Tests shape coming replies with setFaults, let the model fetch
 * them through open or refresh, or send an action through press, and then read the cards. A fault
 * has to be set before the request it is meant for, and a spy made before the call whose signal it
 * counts.
 */
#include "integrations/ChannelsView.h"

#include "integrations/ChannelCardRules.h"
#include "integrations/ChannelConnectionCard.h"
#include "integrations/ChannelsModel.h"
#include "ui/AppTheme.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include "ChannelsFixture.h"

#include "support/Screenshots.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ChannelsFixture;

namespace {
constexpr int wait = 10000;

QJsonObject listReply(const QJsonArray &channels, bool sendEnabled = false)
{
    return {{"channels", channels}, {"send_enabled", sendEnabled}};
}
} // namespace

// The Channels screen on the offscreen platform against the stand-in backend:
// the cards and their controls in each state, the send switch, the pairing
// code, the Telegram login, fields that survive polls, and no backend. With
// VANTREL_SCREENSHOT_DIR set, a picture of the screen is saved there.
class tst_ChannelsView : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;
    // Declared after the backend so that it is destroyed first, as members go in reverse order.
    // cleanup empties it after each test, so card pointers taken from it last for one test at
    // most.
    std::unique_ptr<ChannelsView> m_view;

    // A screen on the stand-in, shown (polling) or not.
    ChannelsView *open(bool shown)
    {
        m_view = std::make_unique<ChannelsView>(nullptr);
        m_view->model()->setClient(clientOf(m_backend));
        m_view->resize(760, 980);
        if (shown) {
            m_view->show();
            // A null result stands for failure because QVERIFY does a plain return and cannot be
            // used in a function that returns a value; callers wrap the call in QVERIFY instead.
            if (!QTest::qWaitForWindowExposed(m_view.get()))
                return nullptr;
        }
        QSignalSpy finished(m_view->model(), &ChannelsModel::refreshFinished);
        if (!shown)
            m_view->model()->refresh();
        // When the screen is shown, the first reply may have come in while the window was being
        // exposed, before the spy existed. Cards already present therefore count as loaded.
        if (m_view->cards().isEmpty() && !finished.wait(wait))
            return nullptr;
        return m_view.get();
    }

    void refresh()
    {
        // The spy is made before the call, and its count is looked at before waiting, because wait
        // sees only signals that come after it starts. A refresh that ended at once would
        // otherwise run into the timeout.
        QSignalSpy finished(m_view->model(), &ChannelsModel::refreshFinished);
        m_view->model()->refresh();
        QVERIFY(finished.count() > 0 || finished.wait(wait));
    }

    // Clicks a card button and waits for its action to end.
    void press(QAbstractButton *button)
    {
        // A click on a disabled button does nothing, so this fails at once and not after the full
        // timeout below.
        QVERIFY(button->isEnabled());
        QSignalSpy busy(m_view->model(), &ChannelsModel::busyChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        // busyChanged comes once when the action starts and once when it ends, so two signals mean
        // it is over. Tests read the cards straight after press, which relies on the new channel
        // state being in place by then.
        QTRY_COMPARE_WITH_TIMEOUT(busy.count(), 2, wait);
    }

    void capture(const QString &name)
    {
        if (!Screenshots::enabled())
            return;
        QVERIFY(Screenshots::save(m_view.get(), name));
    }

private slots:
    void initTestCase()
    {
        StandInBackend::Options options;
        // The pairing code stays until the test takes it away.
        options.environment.insert("VANTREL_STANDIN_CHANNEL_QR_POLLS", "100000");
        QVERIFY2(m_backend.start(options), qPrintable(m_backend.errorString()));
    }

    void init()
    {
        // The backend outlives each test, so an installed, paired or logged-in channel would
        // otherwise carry over into the next one, whose checks expect to start unconnected.
        QVERIFY(resetChannels(m_backend));
    }

    void cleanup()
    {
        // Qt Test calls this after a failed test too, so no screen is left polling while init
        // resets the backend for the next one.
        m_view.reset();
    }

    void screenAndCards()
    {
        // Telegram listed first still comes second.
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            "GET", "/channels",
            listReply({QJsonObject{{"channel", "telegram"}}, QJsonObject{{"channel", "whatsapp"}}}))}));
        QVERIFY(open(true));
        QCOMPARE(m_view->header()->title(), QStringLiteral("Channels"));
        QCOMPARE(m_view->header()->subtitle(), ChannelsView::subtitle);
        QCOMPARE(m_view->cards().size(), 2);
        ChannelConnectionCard *whatsapp = m_view->cards().at(0);
        ChannelConnectionCard *telegram = m_view->cards().at(1);
        QCOMPARE(whatsapp->titleLabel()->text(), QStringLiteral("WhatsApp"));
        QCOMPARE(telegram->titleLabel()->text(), QStringLiteral("Telegram"));
        // The layout may place the cards only some time after they exist, so the order is retried.
        QTRY_VERIFY(whatsapp->y() < telegram->y());
        // The entries hold nothing but a channel name, so these are the values a card falls back
        // on: a missing status reads as disconnected. Unlink is available even then, while
        // Disconnect is not.
        for (ChannelConnectionCard *card : m_view->cards()) {
            QCOMPARE(card->pill()->title(), QStringLiteral("Disconnected"));
            QCOMPARE(card->pill()->tint(), AppTheme::secondaryText());
            QCOMPARE(card->detailLabel()->text(), QStringLiteral("Not connected"));
            QCOMPARE(card->installButton()->text(), QStringLiteral("Install support"));
            QVERIFY(card->connectButton()->isEnabled());
            QVERIFY(!card->disconnectButton()->isEnabled());
            QVERIFY(card->unlinkButton()->isEnabled());
            // isHidden tells whether the widget itself was hidden, whatever its window does, so
            // the same check also works in tests whose screen is never shown.
            QVERIFY(card->passwordBlock()->isHidden());
            QVERIFY(card->qrView()->isHidden());
        }
        QCOMPARE(whatsapp->nodePathField()->text(), QStringLiteral("node"));
        QCOMPARE(whatsapp->nodePathField()->placeholderText(), QStringLiteral("Node.js executable (22.13 or later)"));
        QVERIFY(!whatsapp->apiIDField());
        QCOMPARE(telegram->apiIDField()->placeholderText(), QStringLiteral("Telegram API ID"));
        QCOMPARE(telegram->apiHashField()->placeholderText(), QStringLiteral("Telegram API hash"));
        QCOMPARE(telegram->apiHashField()->echoMode(), QLineEdit::Password);
        QVERIFY(telegram->credentialsLink()->text().contains(ChannelCardRules::telegramAppsURL));
        QVERIFY(!telegram->nodePathField());
        QVERIFY(m_view->problemLabel()->isHidden());
        QVERIFY(m_view->refreshButton()->isEnabled());
        QVERIFY(m_view->sendSwitch()->isEnabled());

        // A reply naming only Telegram leaves one card.
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            "GET", "/channels", listReply({QJsonObject{{"channel", "telegram"}, {"status", "connected"}}}))}));
        refresh();
        QCOMPARE(m_view->cards().size(), 1);
        // The same object, not an equal one: a card whose channel is still listed is updated in
        // place. The whatsapp pointer is not used from here on, as its card has left the list.
        QCOMPARE(m_view->cards().at(0), telegram);
        QCOMPARE(telegram->pill()->title(), QStringLiteral("Connected"));
        QCOMPARE(telegram->pill()->tint(), AppTheme::systemGreen());
    }

    void noBackend()
    {
        // Built here and not through open(), which gives the model a client; this screen has to
        // stay without one.
        ChannelsView view(nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.problemLabel()->isHidden());
        QCOMPARE(view.problemLabel()->text(), ChannelsModel::noBackendMessage);
        QCOMPARE(view.problemLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!view.sendSwitch()->isEnabled());
        QVERIFY(!view.refreshButton()->isEnabled());
        QVERIFY(view.cards().isEmpty());
    }

    void sendSwitchFollowsReplies()
    {
        QVERIFY(open(false));
        ToggleSwitch *toggle = m_view->sendSwitch();
        QVERIFY(!toggle->isChecked());
        // Half a second of delay keeps the request in flight while the checks after the click look
        // at the state in between.
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("POST", "/channels/permissions", 0.5)}));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked()); // put back until the reply says so
        QVERIFY(m_view->model()->busy());
        QVERIFY(!toggle->isEnabled());
        QVERIFY(m_view->refreshButton()->isEnabled());
        for (ChannelConnectionCard *card : m_view->cards()) {
            for (QWidget *control : QList<QWidget *>{card->installButton(), card->connectButton(),
                                                     card->disconnectButton(), card->unlinkButton()})
                QVERIFY(!control->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked(), wait);
        QVERIFY(toggle->isEnabled());
        QCOMPARE(bodies(m_backend, "POST /channels/permissions"), (QList<QJsonObject>{{{"send_enabled", true}}}));

        // A refused change leaves the switch where it was and says why.
        QVERIFY(m_backend.setFaults({StandInBackend::failureFault("POST", "/channels/permissions", 403, "<b>No</b>")}));
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The switch is on before and after the refusal, so its state gives nothing to wait for;
        // the end of the action does.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->model()->busy(), wait);
        QVERIFY(toggle->isChecked());
        QCOMPARE(m_view->problemLabel()->text(), QStringLiteral("<b>No</b>"));
        QCOMPARE(m_view->problemLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!m_view->problemLabel()->isHidden());
    }

    void whatsappPairing()
    {
        QVERIFY(open(false));
        ChannelConnectionCard *card = m_view->card("whatsapp");
        card->nodePathField()->setText("/opt/node22/bin/node");
        press(card->installButton());
        QCOMPARE(bodies(m_backend, "POST /channels/whatsapp/setup"),
                 (QList<QJsonObject>{{{"node_path", "/opt/node22/bin/node"}}}));
        QCOMPARE(card->installButton()->text(), QStringLiteral("Repair support"));
        press(card->connectButton());
        QCOMPARE(m_view->card("whatsapp"), card);
        QCOMPARE(card->pill()->title(), QStringLiteral("Qr"));
        QVERIFY(!card->qrView()->isHidden());
        QCOMPARE(card->qrView()->accessibleName(), QStringLiteral("Scan this QR code using the account\u2019s mobile app"));
        QVERIFY(!card->qrImage().isNull());
        const QPixmap shown = card->qrView()->pixmap();
        // The bounds fit a code enlarged by the largest whole factor that fits the frame, which
        // falls short of it by less than one image width. A 50-pixel image in a 220-pixel frame
        // would be drawn at 200, between 170 and 220.
        QVERIFY(shown.width() <= ChannelConnectionCard::qrFrame && shown.height() <= ChannelConnectionCard::qrFrame);
        QVERIFY(shown.width() >= ChannelConnectionCard::qrFrame - card->qrImage().width());
        // No smoothing: every pixel of the picture is black or white like the code.
        const QImage pixels = shown.toImage();
        // A step of 7 pixels in both directions samples the picture without visiting all of it.
        // Smoothing would leave grey along the edges of the squares, and a grey sample fails.
        for (int y = 0; y < pixels.height(); y += 7)
            for (int x = 0; x < pixels.width(); x += 7)
                QVERIFY(pixels.pixelColor(x, y) == QColor(Qt::black) || pixels.pixelColor(x, y) == QColor(Qt::white));
        QCOMPARE(card->qrDecodeCount(), 1);
        refresh();
        refresh();
        QCOMPARE(card->qrDecodeCount(), 1); // polls repeat the same code
        QVERIFY(!card->connectButton()->isEnabled());
        QVERIFY(!card->nodePathField()->isEnabled());
        QVERIFY(card->disconnectButton()->isEnabled());

        press(card->disconnectButton());
        QCOMPARE(bodies(m_backend, "POST /channels/whatsapp/disconnect"), (QList<QJsonObject>{QJsonObject{}}));
        QVERIFY(card->qrView()->isHidden());
        QVERIFY(card->qrImage().isNull());
        QCOMPARE(card->pill()->title(), QStringLiteral("Disconnected"));
    }

    void telegramLogin()
    {
        QVERIFY(open(false));
        ChannelConnectionCard *card = m_view->card("telegram");
        press(card->installButton());
        // The hidden Node.js path: none stored, so "node".
        QCOMPARE(bodies(m_backend, "POST /channels/telegram/setup"), (QList<QJsonObject>{{{"node_path", "node"}}}));
        card->apiIDField()->setText("12345");
        card->apiHashField()->setText("hash-typed");
        press(card->connectButton());
        const QList<QJsonObject> connects = bodies(m_backend, "POST /channels/telegram/connect");
        QCOMPARE(connects.size(), 1);
        // The ID goes out as the string that was typed, not as a number.
        QCOMPARE(connects.at(0).value("api_id"), QJsonValue("12345"));
        QVERIFY(connects.at(0).contains("api_hash")); // its value stays out of the stand-in's log
        QCOMPARE(card->apiHashField()->text(), QString());
        QCOMPARE(card->apiHashField()->placeholderText(), QStringLiteral("API hash saved \u2014 leave blank to keep"));
        QCOMPARE(card->pill()->title(), QStringLiteral("Password Required"));
        QVERIFY(!card->passwordBlock()->isHidden());
        QVERIFY(!card->loginButton()->isEnabled());
        QVERIFY(!card->apiIDField()->isEnabled());

        // A refused password stays typed; the field is never disabled.
        QVERIFY(m_backend.setFaults(
            {StandInBackend::failureFault("POST", "/channels/telegram/password", 401, "Wrong password", 1)}));
        // The fault set above covers one request only, which is why the second password further
        // down gets through without clearing it.
        card->passwordField()->setText("wrong");
        QVERIFY(card->loginButton()->isEnabled());
        // A bare click and not press(), because the next two checks look at the card while the
        // request is still out.
        QTest::mouseClick(card->loginButton(), Qt::LeftButton);
        QVERIFY(card->passwordField()->isEnabled());
        QVERIFY(!card->loginButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->model()->busy(), wait);
        QCOMPARE(card->passwordField()->text(), QStringLiteral("wrong"));
        QCOMPARE(m_view->problemLabel()->text(), QStringLiteral("Wrong password"));

        card->passwordField()->setText("right");
        press(card->loginButton());
        QCOMPARE(card->passwordField()->text(), QString());
        QCOMPARE(card->pill()->title(), QStringLiteral("Connected"));
        QCOMPARE(card->pill()->tint(), AppTheme::systemGreen());
        QVERIFY(card->passwordBlock()->isHidden());
        QCOMPARE(m_view->problemLabel()->text(), QString());

        // With the hash saved, an empty field sends the ID alone.
        press(card->disconnectButton());
        QCOMPARE(card->apiIDField()->text(), QStringLiteral("12345"));
        QVERIFY(m_backend.clearRequests());
        press(card->connectButton());
        // The whole body is compared, so the api_hash key has to be absent and not merely empty.
        QCOMPARE(bodies(m_backend, "POST /channels/telegram/connect"), (QList<QJsonObject>{{{"api_id", "12345"}}}));
    }

    // Fields are filled when a card is made; later entries move only the
    // Node.js path, and only when the stored path changes.
    void fieldsAcrossEntries()
    {
        // Has GET /channels answer with these entries, then loads them. The arguments are
        // QJsonValue so that a call can pass a number for the ID or null for the path. Telegram's
        // own path is fixed at /tg and has no field to show it.
        const auto entries = [this](const QJsonValue &whatsappPath, const QJsonValue &apiID, bool withWhatsapp) {
            QJsonArray channels{QJsonObject{{"channel", "telegram"}, {"settings", QJsonObject{{"api_id", apiID}, {"node_path", "/tg"}}}}};
            if (withWhatsapp)
                channels.prepend(QJsonObject{{"channel", "whatsapp"}, {"settings", QJsonObject{{"node_path", whatsappPath}}}});
            QVERIFY(m_backend.setFaults({StandInBackend::replyFault("GET", "/channels", listReply(channels))}));
            refresh();
        };
        // Not open(), because that would load the backend's own list first and fill the cards from
        // it. The first list this screen sees has to be the one below.
        m_view = std::make_unique<ChannelsView>(nullptr);
        m_view->model()->setClient(clientOf(m_backend));
        entries("/a", 42.0, true);
        ChannelConnectionCard *whatsapp = m_view->card("whatsapp");
        ChannelConnectionCard *telegram = m_view->card("telegram");
        QCOMPARE(whatsapp->nodePathField()->text(), QStringLiteral("/a"));
        QCOMPARE(telegram->apiIDField()->text(), QStringLiteral("42"));

        whatsapp->nodePathField()->setText("/typed");
        telegram->apiIDField()->setText("7");
        // The stored path is still /a, so the typed one stays. The ID in the reply went from 42 to
        // 99, and the typed 7 stays all the same.
        entries("/a", 99, true);
        QCOMPARE(whatsapp->nodePathField()->text(), QStringLiteral("/typed"));
        QCOMPARE(telegram->apiIDField()->text(), QStringLiteral("7"));
        entries("/b", 99, true);
        QCOMPARE(whatsapp->nodePathField()->text(), QStringLiteral("/b"));
        entries(QJsonValue(), 99, true); // no longer a string: back to "node"
        QCOMPARE(whatsapp->nodePathField()->text(), QStringLiteral("node"));
        QCOMPARE(m_view->card("whatsapp"), whatsapp);

        // Out of the list and back: a new card, filled afresh.
        entries("/c", 99, false);
        // The whatsapp pointer belongs to a removed card from here on, so the card is looked up
        // again by its channel.
        QVERIFY(!m_view->card("whatsapp"));
        entries("/c", 99, true);
        QVERIFY(m_view->card("whatsapp"));
        QCOMPARE(m_view->card("whatsapp")->nodePathField()->text(), QStringLiteral("/c"));
        QCOMPARE(m_view->card("telegram"), telegram);
        QCOMPARE(telegram->apiIDField()->text(), QStringLiteral("7"));
    }

    void screenshot()
    {
        // Brings one card to its pairing code and the other to its password prompt for a single
        // picture. The pills are checked before saving, so a wrong state fails the test and is not
        // photographed.
        QVERIFY(open(true));
        press(m_view->card("whatsapp")->installButton());
        press(m_view->card("whatsapp")->connectButton());
        ChannelConnectionCard *telegram = m_view->card("telegram");
        press(telegram->installButton());
        telegram->apiIDField()->setText("12345");
        telegram->apiHashField()->setText("0123456789abcdef");
        press(telegram->connectButton());
        QCOMPARE(m_view->card("whatsapp")->pill()->title(), QStringLiteral("Qr"));
        QCOMPARE(telegram->pill()->title(), QStringLiteral("Password Required"));
        capture("channels-pairing");
    }
};

// Supplies a main with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ChannelsView)
#include "tst_ChannelsView.moc"
