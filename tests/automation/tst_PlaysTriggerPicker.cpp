#include "automation/PlaysModel.h"
#include "automation/PlaysTriggerPicker.h"
#include "automation/PlaysView.h"
#include "ui/UIComponents.h"

#include "PlaysFixture.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QKeySequence>
#include <QTest>

using PlaysFixture::Installation;

namespace {

// Four Scripts, of which only the one with "enabled" false is to be left out. The third has no
// "enabled", a number for a name, and an id with a solidus and quotation marks, which tests the
// escaping once it is chosen.
QJsonObject scriptsReply()
{
    return QJsonObject{{"scripts", QJsonArray{
        QJsonObject{{"script_id", "s1"}, {"name", "Backup"}, {"enabled", true}},
        QJsonObject{{"script_id", "s2"}, {"name", "Retired"}, {"enabled", false}},
        QJsonObject{{"script_id", "team/\"3\""}, {"name", 5}},
        QJsonObject{{"script_id", "s4"}, {"name", "R&D nightly"}, {"enabled", "no"}},
    }}};
}

// Gives the row texts in the order shown, with "R&&D nightly" turned back into "R&D nightly". A
// row with a mnemonic gets a marked text instead, so the comparison fails and names the row.
QStringList rowLabels(const PlaysTriggerPicker *picker)
{
    QStringList labels;
    // As the user reads them: "&&" shows as "&"; a mnemonic would mean a lone "&" was eaten.
    for (const QPushButton *row : picker->rows()) {
        const QString text = row->text();
        labels.append(QKeySequence::mnemonic(text).isEmpty() ? QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"))
                                                             : QStringLiteral("mnemonic in ") + text);
    }
    return labels;
}

} // namespace

// The Insert Trigger popover against the stand-in backend: what it offers,
// what choosing writes, and how a failed, malformed or late reply ends.
class TestPlaysTriggerPicker : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;

private slots:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString())); }

    void init()
    {
        // Faults and requests outlive a test in the shared backend. Left in place, they would
        // answer the next test's load or be found in its request list.
        QVERIFY(m_backend.clearFaults());
        QVERIFY(m_backend.clearRequests());
    }

    void offersEnabledScriptsAndInserts()
    {
        QVERIFY(m_backend.setFaults({StandInBackend::forTool(
            StandInBackend::replyFault(QString(), QString(), scriptsReply()), QStringLiteral("list_scripts"))}));
        Installation app(APIClient(m_backend.base(), m_backend.token()));
        // The first line is one that the insert replaces; the second ends in CR LF, to show later
        // that the model's text keeps it.
        app.model.setSource(QStringLiteral("trigger = listen(\"old\")\nagent.run(\"x\")\r\n"));
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();
        QVERIFY(view.insertTriggerButton()->isEnabled());

        view.insertTriggerButton()->click();
        PlaysTriggerPicker *picker = view.triggerPicker();
        QVERIFY(picker);
        QVERIFY(picker->isVisible());
        // The reply can only be handled once events are processed, which QTRY_VERIFY does below,
        // so the loading state can still be seen here.
        QVERIFY(picker->loadingRow()->isVisible());
        QTRY_VERIFY(!app.model.loadingListeners());
        // Disabled ones left out, a missing or odd "enabled" kept, the backend's order, "Script" for no name.
        QCOMPARE(rowLabels(picker), QStringList({"Backup", "Script", "R&D nightly"}));
        QVERIFY(picker->list()->isVisible() && !picker->emptyLabel()->isVisible());
        QVERIFY(picker->width() >= PlaysTriggerPicker::minimumWidth);

        // Stays empty if no list_scripts call was recorded, and then the comparison of the
        // arguments fails.
        QJsonObject toolCall;
        for (const QJsonValue &request : m_backend.requests()) {
            if (request["path"] == "/tool" && request["body"]["name"] == "list_scripts")
                toolCall = request["body"].toObject();
        }
        QCOMPARE(toolCall["arguments"].toObject(),
                 QJsonObject({{"group_id", "main"}, {"limit", 500}, {"include_examples", false}}));

        QVERIFY(Screenshots::save(picker, QStringLiteral("trigger-picker")));

        // Row 1 is the Script without a usable name. Its id team/"3" must appear in the source as
        // team\/\"3\".
        QTest::mouseClick(picker->rows().at(1), Qt::LeftButton);
        QTRY_VERIFY(!picker->isVisible());
        QVERIFY(!app.model.showListenerPicker());
        // The editor is compared only as far as "agent"; the model's source is compared in full,
        // with the CR LF.
        QVERIFY(view.editor()->toPlainText().startsWith(QStringLiteral("trigger = listen(\"team\\/\\\"3\\\"\")\nagent")));
        QCOMPARE(app.model.source(), QStringLiteral("trigger = listen(\"team\\/\\\"3\\\"\")\nagent.run(\"x\")\r\n"));
        QVERIFY(!app.model.confirmEditorChange());

        // Every opening loads afresh.
        QVERIFY(m_backend.clearFaults());
        // The prepared reply is gone, so this load gets the backend's own list, which offers no
        // enabled Script. The three earlier rows must vanish at once, not when the reply arrives.
        view.insertTriggerButton()->click();
        QVERIFY(picker->isVisible());
        QVERIFY(picker->loadingRow()->isVisible());
        QVERIFY(picker->rows().isEmpty());
        QTRY_VERIFY(!app.model.loadingListeners());
        QVERIFY(picker->emptyLabel()->isVisible());
        QCOMPARE(picker->emptyLabel()->text(), QStringLiteral("No enabled Scripts in this stack."));
    }

    void failedLoadClosesWithMessage_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        // The backend's own error text is passed on unchanged, while both malformed replies below
        // share one fixed message.
        QTest::newRow("backend error") << StandInBackend::failureFault(QString(), QString(), 500,
                                                                       QStringLiteral("Scripts are locked"))
                                       << QStringLiteral("Scripts are locked");
        QTest::newRow("no scripts member")
            << StandInBackend::omitFault(QString(), QString(), {QStringLiteral("scripts")})
            << QStringLiteral("The backend returned an invalid Scripts list.");
        QTest::newRow("scripts not an array")
            << StandInBackend::replyFault(QString(), QString(), QJsonObject{{"scripts", QJsonObject{}}})
            << QStringLiteral("The backend returned an invalid Scripts list.");
    }

    void failedLoadClosesWithMessage()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        QVERIFY(m_backend.setFaults({StandInBackend::forTool(fault, QStringLiteral("list_scripts"))}));
        Installation app(APIClient(m_backend.base(), m_backend.token()));
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();

        view.insertTriggerButton()->click();
        QVERIFY(view.triggerPicker()->isVisible());
        // Nothing in the test closes the popover; the failure does, and its message moves to the
        // model and from there to the view's message line.
        QTRY_VERIFY(!view.triggerPicker()->isVisible());
        QVERIFY(!app.model.showListenerPicker() && !app.model.loadingListeners());
        QCOMPARE(app.model.programMessage(), std::optional<QString>(message));
        QVERIFY(app.model.programMessageIsError());
        QVERIFY(view.messageLabel()->isVisible());
        QCOMPARE(view.messageLabel()->text(), message);
    }

    void closedPickerIgnoresItsReply()
    {
        // The delay holds the failure back long enough for the popover to be hidden while the load
        // is still pending.
        QJsonObject fault = StandInBackend::failureFault(QString(), QString(), 500, QStringLiteral("Too late"));
        fault["delay"] = 0.5;
        QVERIFY(m_backend.setFaults({StandInBackend::forTool(fault, QStringLiteral("list_scripts"))}));
        Installation app(APIClient(m_backend.base(), m_backend.token()));
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();

        view.insertTriggerButton()->click();
        // Makes sure that hiding happens during a load; otherwise the test would pass without
        // trying a late reply.
        QVERIFY(app.model.loadingListeners());
        view.triggerPicker()->hide(); // as a click outside does
        QVERIFY(!app.model.showListenerPicker());
        // Waits for the load to end, then handles what is still queued, so that a message set by
        // the late failure would be there to see.
        QTRY_VERIFY_WITH_TIMEOUT(!app.model.loadingListeners(), 10000);
        QCoreApplication::processEvents();
        QVERIFY(!app.model.programMessage().has_value());
        QVERIFY(!view.messageLabel()->isVisible());
        QVERIFY(!view.triggerPicker()->isVisible());
        QVERIFY(app.model.listenerOptions().isEmpty());
    }
};

QTEST_MAIN(TestPlaysTriggerPicker)
#include "tst_PlaysTriggerPicker.moc"
