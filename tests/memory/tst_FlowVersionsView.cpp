/*
 * Puts a FlowVersionsView on top of a FlowVersionsModel and checks the rows, buttons and banner
 * after the list has been loaded, a restore clicked or a request failed. Requests run
 * asynchronously: a test shows the view, waits for rows and for loading() to turn false, and then
 * clicks. A restore sends restore_flow_version and, when it succeeds, fetches the list again,
 * which is how the tag moves. The model is created apart from the view and has to outlive it.
 * Faults are set right before the request they should hit.
 */
#include "memory/FlowClampedText.h"
#include "memory/FlowVersionsModel.h"
#include "memory/FlowVersionsView.h"

#include "FlowTestSupport.h"

#include "ui/UIComponents.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using FlowTest::toolCalls;

// The Flow history sheet on the offscreen platform, against the stand-in (and
// a scripted responder for versions the stand-in never lists).
class TestFlowVersionsView : public QObject, private FlowTest::Fixture
{
    Q_OBJECT


    static QStringList labels(const FlowVersionsView &view)
    {
        // Joins version and tag into one text per row, so a single comparison covers the order,
        // the numbers and which row is current.
        QStringList list;
        for (const auto &row : view.rows())
            list.append(row.version->text() + (row.currentTag ? QStringLiteral(" Current") : QString()));
        return list;
    }

private slots:
    void initTestCase() { FlowTest::prepareApplication(); }

    void cleanup()
    {
        resetFixture();
    }

    // The scripted reply mixes good and odd versions. Only a boolean true marks the current one,
    // so the text "true" gives v2 no tag, and both the text "1" and the missing version are shown
    // as v0.
    void rowsAndTheirRestoreButtons()
    {
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        responder.reply(QStringLiteral("list_flow_versions"), R"({"versions":[
            {"version":3,"current":true,"name":"Three","procedure":"a\nb\nc\nd\ne\nf"},
            {"version":2,"current":"true","name":"Two"},
            {"version":"1","name":"One as text"},
            {"procedure":"no version"}]})");
        context.client = responder.client();
        context.group = QStringLiteral("research");
        FlowVersionsModel model(context.make(), QStringLiteral("f-1"));
        // The view keeps a pointer to the model. Declared second, it is destroyed first.
        FlowVersionsView view(&model);
        view.show();
        QCOMPARE(view.size(), QSize(FlowVersionsView::sheetWidth, FlowVersionsView::sheetHeight));
        QTRY_COMPARE(view.rows().size(), 4);
        QTRY_VERIFY(!model.loading());
        QCOMPARE(labels(view), (QStringList{QStringLiteral("v3 Current"), QStringLiteral("v2"), QStringLiteral("v0"),
                                            QStringLiteral("v0")}));
        QCOMPARE(view.rows().at(0).name->text(), QStringLiteral("Three"));
        QCOMPARE(view.rows().at(3).name->text(), QString());
        // The procedure has six lines and the row shows four, the last one ending in the ellipsis.
        QCOMPARE(view.rows().at(0).procedure->shownLines().size(), 4);
        QVERIFY(view.rows().at(0).procedure->shownLines().last().endsWith(FlowClampedText::ellipsis));
        // The current version has no Restore button at all, rather than a disabled one, so code
        // that walks the rows must check for null.
        QCOMPARE(view.rows().at(0).restore, nullptr);
        for (int row = 1; row < 4; ++row)
            QVERIFY(view.rows().at(row).restore && view.rows().at(row).restore->isEnabled());
        QCOMPARE(responder.calls().first().arguments,
                 (QJsonObject{{QStringLiteral("flow_id"), QStringLiteral("f-1")},
                              {QStringLiteral("group_id"), QStringLiteral("research")}}));

        // Versions that do not read as integers restore nothing, without a word.
        QSignalSpy restored(&model, &FlowVersionsModel::restored);
        // Both rows show v0 but have no readable version. Their buttons are enabled, yet a click
        // must not send a restore for version 0; the call count stays at the one list request.
        QTest::mouseClick(view.rows().at(2).restore, Qt::LeftButton);
        QTest::mouseClick(view.rows().at(3).restore, Qt::LeftButton);
        QCOMPARE(responder.calls().size(), 1);
        QVERIFY(!model.loading());
        QVERIFY(!view.errorBanner()->isVisible());

        QTest::mouseClick(view.rows().at(1).restore, Qt::LeftButton);
        // The second list request follows a successful restore, so once it has arrived the restore
        // call is in the log too.
        QTRY_COMPARE(responder.calls(QStringLiteral("list_flow_versions")).size(), 2);
        QCOMPARE(responder.calls(QStringLiteral("restore_flow_version")).first().arguments,
                 (QJsonObject{{QStringLiteral("flow_id"), QStringLiteral("f-1")},
                              {QStringLiteral("version"), 2},
                              {QStringLiteral("group_id"), QStringLiteral("research")},
                              {QStringLiteral("source"), QStringLiteral("human_restore")}}));
        // The spy was in place before the clicks on the two v0 rows, so one signal in total also
        // proves that those sent none.
        QCOMPARE(restored.size(), 1);
    }

    // An empty list shows no rows; a reply without the list is an error.
    void emptyOrMissingVersions_data()
    {
        // An empty list and a failed read both leave the view without rows; the banner is what
        // tells them apart.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: no banner
        QTest::newRow("empty list") << QByteArray(R"({"versions":[]})") << "";
        // The reply is valid JSON but versions is text, which is reported differently from a reply
        // that cannot be parsed.
        QTest::newRow("not a list") << QByteArray(R"({"versions":"none"})")
                                    << "The backend's reply has no \"versions\" list.";
        QTest::newRow("not JSON") << QByteArray("<html></html>") << "The backend sent a reply that is not JSON.";
    }

    void emptyOrMissingVersions()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        responder.reply(QStringLiteral("list_flow_versions"), reply);
        context.client = responder.client();
        FlowVersionsModel model(context.make(), QStringLiteral("f-1"));
        FlowVersionsView view(&model);
        view.show();
        // Waits for the request to arrive first and for loading to end second, so the checks below
        // see the state after the reply.
        QTRY_COMPARE(responder.calls().size(), 1);
        QTRY_VERIFY(!model.loading());
        QCOMPARE(view.rows().size(), 0);
        QCOMPARE(view.errorBanner()->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(view.errorBanner()->shownText(), error);
    }

    // While the restore runs every Restore button is off and Done stays on;
    // afterwards the list comes again and the "Current" tag has moved.
    void restoreMovesTheCurrentTag()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("One"));
        FlowTest::saveFlow(*backend, QStringLiteral("Two"), true, id);
        FlowTest::saveFlow(*backend, QStringLiteral("Three"), true, id);
        FlowVersionsModel model(context.make(), id);
        FlowVersionsView view(&model);
        view.show();
        QTRY_COMPARE(labels(view), (QStringList{QStringLiteral("v3 Current"), QStringLiteral("v2"), QStringLiteral("v1")}));
        QTRY_VERIFY(!model.loading());
        // The delay is set after the first list has loaded, so it holds back the restore and
        // leaves time to look at the buttons.
        QVERIFY(backend->setFaults({StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/tool"), 0.8, 1)}));
        QTest::mouseClick(view.rows().at(2).restore, Qt::LeftButton);
        // These checks follow the click without running the event loop, so the model has to report
        // loading and the view has to switch the buttons off at once.
        QVERIFY(model.loading());
        QVERIFY(!view.rows().at(1).restore->isEnabled());
        QVERIFY(!view.rows().at(2).restore->isEnabled());
        QVERIFY(view.doneButton()->isEnabled());
        // The order of the rows does not change: version 1 stays last and takes the tag there. The
        // delayed restore and the new list both have to fit into this longer wait.
        QTRY_COMPARE_WITH_TIMEOUT(labels(view),
                                  (QStringList{QStringLiteral("v3"), QStringLiteral("v2"), QStringLiteral("v1 Current")}),
                                  10000);
        QTRY_VERIFY(!model.loading());
        // Version 3 is no longer current and has gained a Restore button, while version 1 has lost
        // its own.
        QVERIFY(view.rows().at(0).restore->isEnabled());
        QCOMPARE(view.rows().at(2).restore, nullptr);
        QCOMPARE(FlowTest::flowObject(*backend, id).value(QStringLiteral("name")), QJsonValue(QStringLiteral("One")));
    }

    // A refused restore must leave the list as it was and make the buttons usable again, so that
    // the user can retry. The banner's message is the text of the backend's failure, unchanged.
    void failedRestoreShowsTheError()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("One"));
        FlowTest::saveFlow(*backend, QStringLiteral("Two"), true, id);
        FlowVersionsModel model(context.make(), id);
        FlowVersionsView view(&model);
        view.show();
        QTRY_COMPARE(view.rows().size(), 2);
        QTRY_VERIFY(!model.loading());
        QVERIFY(backend->setFaults({StandInBackend::failureFault(QStringLiteral("POST"), QStringLiteral("/tool"), 500,
                                                                 QStringLiteral("Restore is resting"), 1)}));
        QTest::mouseClick(view.rows().at(1).restore, Qt::LeftButton);
        QTRY_VERIFY(view.errorBanner()->isVisible());
        QCOMPARE(view.errorBanner()->message(), QStringLiteral("Restore is resting"));
        // Loading must have ended by the time the banner is visible; this check does not wait.
        QVERIFY(!model.loading());
        QCOMPARE(labels(view), (QStringList{QStringLiteral("v2 Current"), QStringLiteral("v1")}));
        QVERIFY(view.rows().at(1).restore->isEnabled());
    }

    // Closes the sheet while its list is still on the way. The sheet must not wait for the reply,
    // and the model must cope with the view being gone.
    void doneClosesAtAnyTime()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("One"));
        // Set before the model exists, because here the first list request is the one to be
        // delayed.
        QVERIFY(backend->setFaults({StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/tool"), 0.5, 1)}));
        FlowVersionsModel model(context.make(), id);
        // Created on the heap because the sheet deletes itself when closed, while the model stays
        // on the stack until the test ends.
        QPointer<FlowVersionsView> view = new FlowVersionsView(&model);
        view->show();
        QVERIFY(model.loading());
        QVERIFY(view->doneButton()->isEnabled());
        QTest::mouseClick(view->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!view);
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000); // the model outlives its sheet and finishes
        // The late reply is still taken in: the model holds the one saved version although no view
        // is left to show it.
        QCOMPARE(model.versions().size(), 1);
    }
};

QTEST_MAIN(TestFlowVersionsView)
#include "tst_FlowVersionsView.moc"
