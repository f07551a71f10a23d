#include "memory/EpisodesView.h"

#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "client/HttpTransport.h"
#include "client/SettingsTestStore.h"
#include "memory/AddMemorySheet.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesModel.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/UIComponents.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds, and an upper bound rather than a pause: the QTRY macros poll and go on as soon as
// their condition holds, so a large value costs time only when a case fails.
constexpr int backendWait = 10000;

// Arguments for add_memory. The group "main" is only a default; a case that needs its own stack
// overwrites it, since QJsonObject::insert replaces the value of an existing key.
QJsonObject memory(const QString &content, const QString &name = {}, const QString &type = QStringLiteral("text"))
{
    return {{"content", content}, {"name", name}, {"content_type", type}, {"group_id", "main"}};
}

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (const QLabel *label : labels)
        out << label->text();
    return out;
}

// Compares the whole button text, including any "&" mnemonic in it, and returns null when nothing
// matches.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

// The Memories screen on the offscreen platform against the stand-in
// backend: what the list shows, the filter, opening, editing and deleting a
// memory, and the screen following the chat's memory revision. With
// VANTREL_SCREENSHOT_DIR set, pictures of the list and the editor are saved there.
class TestEpisodesView : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;
    // Members are destroyed in reverse order of declaration, so the view goes before the chat and
    // settings it was given as raw pointers, and the store outlives the settings built on it. Keep
    // this order when adding a member.
    std::unique_ptr<SettingsTestStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ChatModel> m_chat;
    std::unique_ptr<EpisodesView> m_view;

    // Stores a memory without going through the screen and returns its id, or an empty string if
    // the reply carries none. Such direct calls land in the same request log as the screen's own,
    // so one made after showView() shows up in toolCalls().
    QString add(const QJsonObject &arguments)
    {
        const QJsonObject reply = m_backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                                                 QJsonObject{{"name", "add_memory"}, {"arguments", arguments}});
        return reply.value(QStringLiteral("episode_id")).toString();
    }

    // The tool calls the stand-in has served since the screen was shown, by name.
    QStringList toolCalls()
    {
        QStringList names;
        for (const QJsonValue &request : m_backend.requests()) {
            const QJsonObject object = request.toObject();
            // Requests to other paths are left out, so the comparisons concern tool calls alone.
            // The names keep the order of the log.
            if (object.value(QStringLiteral("path")).toString() == QLatin1String("/tool"))
                names << object.value(QStringLiteral("body")).toObject().value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // Shows the screen and waits for its first list; the request log starts here.
    void showView()
    {
        // Drops the calls made while seeding, so the first logged entry is the screen's own
        // get_episodes. Faults are not touched here, which lets a case set one for the first list
        // before calling this.
        QVERIFY(m_backend.clearRequests());
        m_view = std::make_unique<EpisodesView>(m_settings.get(), nullptr, m_chat.get());
        m_view->model()->setClient(APIClient(m_backend.base(), m_backend.token()));
        m_view->resize(860, 640);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // Once loading has ended the rows are in place, which is why cases read rows() straight
        // after this helper without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->model()->loading(), backendWait);
    }

    // Looks through the rows currently listed, so a memory hidden by the filter is not found. With
    // equal titles the first row wins, and null means no row has that title.
    EpisodeRow *rowWithTitle(const QString &title) const
    {
        for (EpisodeRow *row : m_view->rows()) {
            if (row->header()->titleLabel()->text() == title)
                return row;
        }
        return nullptr;
    }

    // Does nothing unless screenshots are enabled, so ordinary runs skip the settling pause too.
    void capture(QWidget *widget, const QString &name)
    {
        if (!Screenshots::enabled())
            return;
        QTest::qWait(50); // lets pending layouts settle in the picture
        QVERIFY(Screenshots::save(widget, name));
    }

private slots:
    void initTestCase()
    {
        // The C locale keeps text formatted through QLocale's default independent of the machine
        // running the tests.
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        // Started once for all cases, so memories stored by one case are still there in the next.
        // The separate groups set in init() keep them apart.
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    }

    void init()
    {
        // Every case starts on a stack of its own.
        m_store = std::make_unique<SettingsTestStore>();
        m_settings = std::make_unique<AppSettings>(m_store->settings());
        // The group is the function name, a dot and the data tag. The first row of missingGraph
        // gets "missingGraph.memory gone", and a case without data rows gets just "filter.",
        // because its tag is null and converts to an empty string.
        m_settings->setGroup(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('.')
                             + QString::fromLatin1(QTest::currentDataTag()));
        m_chat = std::make_unique<ChatModel>();
        // The backend is shared, so a delay or canned reply set by an earlier case could otherwise
        // answer this one.
        QVERIFY(m_backend.clearFaults());
        QVERIFY(m_backend.clearRequests());
    }

    // Tears down in the reverse order of use: the view holds pointers to the chat and settings,
    // and the settings were built on the store. Resetting here also means no view from one case is
    // alive when the next begins.
    void cleanup()
    {
        m_view.reset();
        m_chat.reset();
        m_settings.reset();
        m_store.reset();
    }

    void listShowsTheStack()
    {
        QJsonObject other = memory(QStringLiteral("Elsewhere"));
        // Replaces the "main" set by memory(). This entry must stay out of the list: four memories
        // are added below and above, and three rows are expected.
        other.insert(QStringLiteral("group_id"), QStringLiteral("someOtherStack"));
        add(other);
        const QString group = m_settings->group();
        auto onStack = [&](QJsonObject arguments) {
            arguments.insert(QStringLiteral("group_id"), group);
            return add(arguments);
        };
        // With no name, the title comes from the content: the two leading blank lines are skipped
        // and "more" is left out, which gives "Third line first".
        onStack(memory(QStringLiteral("\n\nThird line first\nmore")));
        onStack(memory(QStringLiteral("{\"theme\": \"dark\"}"), QStringLiteral("Preferences"), QStringLiteral("json")));
        // The type in capitals checks that the match is case-sensitive: this row is expected to
        // have the plain note icon, while "json" in the row before gets the curly braces.
        onStack(memory(QStringLiteral("shouting"), QString(), QStringLiteral("JSON")));
        showView();

        QCOMPARE(m_view->rows().size(), 3);
        QVERIFY(m_view->list()->isVisible());
        QVERIFY(!m_view->emptyState()->isVisible());
        QVERIFY(!m_view->noMatchState()->isVisible());
        QVERIFY(!m_view->errorBanner()->isVisible());
        // Newest first, as the backend lists them.
        QStringList titles;
        for (EpisodeRow *row : m_view->rows())
            titles << row->header()->titleLabel()->text();
        QCOMPARE(titles, (QStringList{"shouting", "Preferences", "Third line first"}));
        QCOMPARE(m_view->rows().at(0)->header()->typeIcon()->symbol(), QStringLiteral("note.text"));
        QCOMPARE(m_view->rows().at(1)->header()->typeIcon()->symbol(), QStringLiteral("curlybraces.square"));
        const QStringList metadata = texts(m_view->rows().at(1)->header()->metadataLabels());
        // The labels alternate between values and "·" separators. The first four are compared
        // exactly; the fifth only has to hold some text.
        QCOMPARE(metadata.mid(0, 4), (QStringList{"default", "·", "json", "·"}));
        QCOMPARE(metadata.size(), 5);
        QVERIFY(!metadata.at(4).isEmpty());
        // A single entry shows that opening the screen asks for the list once, not once for
        // construction and again for showing.
        QCOMPARE(toolCalls(), QStringList{"get_episodes"});
    }

    // While a load runs the header shows progress and every action stays usable.
    void headerWhileLoading()
    {
        add(QJsonObject{{"content", "one"}, {"group_id", m_settings->group()}});
        showView();
        QVERIFY(!m_view->progress()->isVisible());
        // Holds back the get_episodes reply so the load is still running during the checks below.
        // It is set after showView() so the first list is not slowed.
        QVERIFY(m_backend.setFaults(
            {StandInBackend::forTool(StandInBackend::delayFault("POST", "/tool", 0.5), "get_episodes")}));
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        // Checked without a wait, so the progress indicator has to appear as part of handling the
        // click, not when the reply arrives.
        QVERIFY(m_view->progress()->isVisible());
        QVERIFY(m_view->refreshButton()->isEnabled());
        QVERIFY(m_view->addButton()->isEnabled());
        QVERIFY(m_view->filterField()->isEnabled());
        QCOMPARE(m_view->rows().size(), 1); // the list stays while it reloads
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->progress()->isVisible(), backendWait);
        QCOMPARE(m_view->refreshButton()->toolTip(), QStringLiteral("Refresh memories"));
        QCOMPARE(m_view->refreshButton()->accessibleName(), QStringLiteral("Refresh memories"));
    }

    void filter()
    {
        const QString group = m_settings->group();
        add(QJsonObject{{"content", "Ada Lovelace wrote the first program"}, {"group_id", group}});
        add(QJsonObject{{"content", "Groceries"}, {"name", "Weekend"}, {"group_id", group}});
        showView();
        QCOMPARE(m_view->rows().size(), 2);
        // The spaces around the word and its capitals must not matter: "  LOVELACE " has to find
        // "Ada Lovelace wrote the first program". The row count is read right after typing, so the
        // filter has to apply at once, without a timer.
        QTest::keyClicks(m_view->filterField(), QStringLiteral("  LOVELACE "));
        QCOMPARE(m_view->rows().size(), 1);
        QVERIFY(rowWithTitle(QStringLiteral("Ada Lovelace wrote the first program")));
        m_view->filterField()->clear();
        // This word occurs only in the name, the content being "Groceries", so the filter has to
        // search both. The field is cleared first because keyClicks adds to the text already
        // there.
        QTest::keyClicks(m_view->filterField(), QStringLiteral("weekend"));
        QCOMPARE(m_view->rows().size(), 1);
        QVERIFY(rowWithTitle(QStringLiteral("Weekend")));
        m_view->filterField()->clear();
        QTest::keyClicks(m_view->filterField(), QStringLiteral("zebra"));
        QVERIFY(m_view->rows().isEmpty());
        // Memories exist but none match, so this state must appear instead of the empty one, which
        // offers to add a first memory.
        QVERIFY(m_view->noMatchState()->isVisible());
        QCOMPARE(m_view->noMatchState()->titleLabel()->text(), QStringLiteral("No matching memories"));
        QVERIFY(!m_view->emptyState()->isVisible());
        m_view->filterField()->clear();
        QCOMPARE(m_view->rows().size(), 2);
        QVERIFY(!m_view->noMatchState()->isVisible());
    }

    void emptyStackOffersAdd()
    {
        showView();
        QVERIFY(m_view->emptyState()->isVisible());
        QCOMPARE(m_view->emptyState()->titleLabel()->text(), QStringLiteral("No memories yet"));
        QVERIFY(!m_view->list()->isVisible());
        capture(m_view.get(), QStringLiteral("memories-empty"));
        QTest::mouseClick(m_view->emptyState()->actionButton(), Qt::LeftButton);
        // Tests the pointer before its visibility, since there is no sheet until one is opened.
        QTRY_VERIFY(m_view->editorSheet() && m_view->editorSheet()->isVisible());
        AddMemorySheet *sheet = m_view->editorSheet();
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Add memory"));
        QCOMPARE(sheet->size(), QSize(740, 680));

        // A new memory saved without warnings closes the sheet and appears in the list.
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("Grace Hopper found a moth"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        // The sheet closing and the list reloading are waited for separately, because the reload
        // is a further request that can finish after the sheet has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->editorSheet(), backendWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->rows().size(), 1, backendWait);
        QVERIFY(rowWithTitle(QStringLiteral("Grace Hopper found a moth")));
        QVERIFY(!m_view->emptyState()->isVisible());
        // The first list, the save and the reload it causes. An extra or missing request fails
        // here even if the screen looks right.
        QCOMPARE(toolCalls(), (QStringList{"get_episodes", "add_memory", "get_episodes"}));
    }

    void openAndEdit()
    {
        const QString id = add(QJsonObject{{"content", "Ada Lovelace met Charles Babbage."},
                                           {"name", "Meeting"}, {"group_id", m_settings->group()}});
        showView();
        EpisodeRow *row = rowWithTitle(QStringLiteral("Meeting"));
        QVERIFY(row);
        // The content label does not exist while the row is collapsed; it is null until the first
        // expansion.
        QVERIFY(!row->contentLabel());
        QTest::mouseClick(row->header(), Qt::LeftButton);
        QVERIFY(row->isExpanded());
        QVERIFY(row->contentLabel()->isVisible());
        QCOMPARE(row->contentLabel()->text(), QStringLiteral("Ada Lovelace met Charles Babbage."));
        // Plain text keeps content that looks like markup from being rendered by QLabel, whose
        // default is to detect rich text.
        QCOMPARE(row->contentLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row->idLabel()->text(), id);
        // Read as written, "&" included (a lone one would be taken for a mnemonic and dropped).
        QCOMPARE(QAccessible::queryAccessibleInterface(row->editButton())->text(QAccessible::Name),
                 QStringLiteral("Edit Memory / Entities & Facts"));

        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        // Opening the editor on a stored memory first fetches its graph with get_episode_entities,
        // so this wait covers a backend round trip. The sheet for a new memory needs none.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->editorSheet() && m_view->editorSheet()->isVisible(), backendWait);
        AddMemorySheet *sheet = m_view->editorSheet();
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Edit memory, entities & facts"));
        QCOMPARE(sheet->explanationLabel()->text(), AddMemorySheet::manualExplanation);
        QCOMPARE(sheet->entityCards().size(), 2);
        QCOMPARE(sheet->entityCards().at(0)->nameField()->text(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(sheet->factCards().size(), 1);
        capture(sheet, QStringLiteral("memory-editor"));

        // Renaming an entity carries its fact along once the name is finished.
        QLineEdit *name = sheet->entityCards().at(0)->nameField();
        // Selecting everything makes the typed name replace the old one instead of being added to
        // it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Ada King"));
        QCOMPARE(sheet->factCards().at(0)->sourceField()->text(), QStringLiteral("Ada Lovelace"));
        // Return makes a QLineEdit emit editingFinished. Up to then the fact must keep "Ada
        // Lovelace", so that half-typed names such as "Ada K" never reach it.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(sheet->factCards().at(0)->sourceField()->text(), QStringLiteral("Ada King"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->editorSheet(), backendWait);
        QVERIFY(!m_view->model()->editor());
        // The reload has to be over before the direct call below, or the order of the log compared
        // at the end would not be fixed.
        QTRY_VERIFY(!m_view->model()->loading());

        // Asks the backend itself, so the check covers what was stored and not just what the sheet
        // showed. This call is logged too: it is the last get_episode_entities in the expected
        // list.
        const QJsonObject graph = m_backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
            QJsonObject{{"name", "get_episode_entities"}, {"arguments", QJsonObject{{"episode_ids", QJsonArray{id}}}}});
        // A missing key or index yields an undefined value, not a crash, so an incomplete reply
        // ends up as an empty source and fails the comparison.
        const QJsonObject fact = graph["episodes"][id]["facts"][0].toObject();
        QCOMPARE(fact["source"].toString(), QStringLiteral("Ada King"));
        QCOMPARE(toolCalls(), (QStringList{"get_episodes", "get_episode_entities", "update_memory", "get_episodes",
                                           "get_episode_entities"}));
    }

    void deleteConfirmedAndCancelled()
    {
        add(QJsonObject{{"content", "Keep me"}, {"group_id", m_settings->group()}});
        add(QJsonObject{{"content", "Remove me"}, {"group_id", m_settings->group()}});
        showView();
        EpisodeRow *row = rowWithTitle(QStringLiteral("Remove me"));
        QTest::mouseClick(row->header(), Qt::LeftButton);

        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->deleteConfirmation() && m_view->deleteConfirmation()->isVisible());
        QMessageBox *box = m_view->deleteConfirmation();
        QCOMPARE(box->text(), QStringLiteral("Delete this memory?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Removes the episode and any entities or facts that nothing else supports."));
        // Cancelling must clear the pending deletion and send nothing. The list is not reloaded,
        // so the same row can be used again for the second attempt.
        QTest::mouseClick(buttonTitled(box, QStringLiteral("Cancel")), Qt::LeftButton);
        QTRY_VERIFY(!m_view->deleteConfirmation());
        QVERIFY(!m_view->model()->pendingDelete());
        QCOMPARE(m_view->rows().size(), 2);

        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(m_view->deleteConfirmation() && m_view->deleteConfirmation()->isVisible());
        QTest::mouseClick(buttonTitled(m_view->deleteConfirmation(), QStringLiteral("Delete")), Qt::LeftButton);
        // The row goes when the list is reloaded after delete_episode, so this waits on two
        // requests in turn.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->rows().size(), 1, backendWait);
        QVERIFY(rowWithTitle(QStringLiteral("Keep me")));
        QCOMPARE(toolCalls(), (QStringList{"get_episodes", "delete_episode", "get_episodes"}));
    }

    // A record without an id is listed and filtered, but can be neither opened
    // in the editor nor deleted.
    void episodeWithoutId()
    {
        // Only content and name are given, with no id. The reply is made up because memories
        // stored through add() receive an id from the backend.
        const QJsonObject reply{{"episodes", QJsonArray{QJsonObject{{"content", "Loose note"}, {"name", "Loose"}}}}};
        QVERIFY(m_backend.setFaults(
            {StandInBackend::forTool(StandInBackend::replyFault("POST", "/tool", reply), "get_episodes")}));
        showView();
        QCOMPARE(m_view->rows().size(), 1);
        // The phrase is found in the content "Loose note" but not in the name "Loose", so the
        // match does not depend on the name.
        QTest::keyClicks(m_view->filterField(), QStringLiteral("loose note"));
        QCOMPARE(m_view->rows().size(), 1);
        EpisodeRow *row = m_view->rows().first();
        QTest::mouseClick(row->header(), Qt::LeftButton);
        QCOMPARE(row->idLabel()->text(), QString());
        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        // The confirmation still appears for a record without an id. Confirming it closes the box
        // but must not send delete_episode.
        QTRY_VERIFY(m_view->deleteConfirmation() && m_view->deleteConfirmation()->isVisible());
        QTest::mouseClick(buttonTitled(m_view->deleteConfirmation(), QStringLiteral("Delete")), Qt::LeftButton);
        QTRY_VERIFY(!m_view->deleteConfirmation());
        // A refresh answered after any call those buttons made.
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->model()->loading(), backendWait);
        // The first list and the refresh, with nothing between them: neither get_episode_entities
        // nor delete_episode was sent.
        QCOMPARE(toolCalls(), (QStringList{"get_episodes", "get_episodes"}));
        QVERIFY(!m_view->editorSheet());
    }

    // The chat's memory revision moves while a memory's graph is on its way:
    // no editor opens and nothing is said; the list reloads.
    void revisionMovesDuringGraphRequest()
    {
        add(QJsonObject{{"content", "Graph me"}, {"group_id", m_settings->group()}});
        showView();
        EpisodeRow *row = m_view->rows().first();
        QTest::mouseClick(row->header(), Qt::LeftButton);
        // Only the graph reply is delayed, so the reload started by the revision can overtake it.
        QVERIFY(m_backend.setFaults(
            {StandInBackend::forTool(StandInBackend::delayFault("POST", "/tool", 1.0), "get_episode_entities")}));
        // Replies are handled by the time the transport reports them finished.
        QSignalSpy finished(APIClient::session(), &HttpTransport::transferEnded);
        // The spy already exists at this point and the first list has ended, so it counts just the
        // two transfers that follow.
        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(toolCalls().size(), 2, backendWait); // the graph request is in
        // Bumped only after the backend has logged the graph request. Any earlier, and the request
        // might not have been under way when the revision moved.
        m_chat->bumpMemoryRevision();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, backendWait); // the reload, then the graph
        // The log follows arrival, not completion: the graph request comes before the reload here
        // although its reply ends last.
        QCOMPARE(toolCalls(), (QStringList{"get_episodes", "get_episode_entities", "get_episodes"}));
        QVERIFY(!m_view->model()->loading());
        QVERIFY(!m_view->editorSheet());
        QVERIFY(!m_view->errorBanner()->isVisible());
    }

    // Each row fills either banner or note, and missingGraph() picks its branch by which one is
    // set. The key "ID" stands in for the memory's real id, which is not known until the case has
    // stored it.
    void missingGraph_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("note");
        QTest::newRow("memory gone") << QJsonObject{{"episodes", QJsonObject{}}}
                                     << QStringLiteral("Memory no longer exists. Refresh the list.") << QString();
        // The memory is present in the reply, but "entities" is a number instead of a list and
        // "facts" is absent, so there is no usable graph to edit.
        QTest::newRow("lists missing") << QJsonObject{{"episodes", QJsonObject{{"ID", QJsonObject{{"entities", 3}}}}}}
                                       << QString()
                                       << QStringLiteral("The backend did not return this memory's entities and facts.");
    }

    void missingGraph()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, banner);
        QFETCH(QString, note);
        const QString id = add(QJsonObject{{"content", "Where did it go"}, {"group_id", m_settings->group()}});
        const QJsonObject episodes = reply.value(QStringLiteral("episodes")).toObject();
        // Rebuilds the reply under the real id, so {"ID": {"entities": 3}} becomes an entry for
        // the memory just added. The "memory gone" row has no such key and keeps its empty object.
        // QFETCH made a local copy, so the table itself is unchanged.
        if (episodes.contains(QStringLiteral("ID")))
            reply = QJsonObject{{"episodes", QJsonObject{{id, episodes.value(QStringLiteral("ID"))}}}};
        showView();
        EpisodeRow *row = m_view->rows().first();
        QTest::mouseClick(row->header(), Qt::LeftButton);
        QVERIFY(m_backend.setFaults(
            {StandInBackend::forTool(StandInBackend::replyFault("POST", "/tool", reply), "get_episode_entities")}));
        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        // A memory that has vanished concerns the list and is reported in the screen's banner. An
        // unusable graph concerns one memory and is reported in its row, with the banner kept
        // hidden.
        if (!banner.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(m_view->errorBanner()->isVisible(), backendWait);
            QCOMPARE(m_view->errorBanner()->message(), banner);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(row->noteLabel()->isVisible(), backendWait);
            QCOMPARE(row->noteLabel()->text(), note);
            QVERIFY(!m_view->errorBanner()->isVisible());
        }
        QVERIFY(!m_view->editorSheet());
        // A successful load clears the message.
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        // The row found before the refresh is read again after it, so this relies on the list
        // keeping its row object across a reload.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->errorBanner()->isVisible() && !row->noteLabel()->isVisible(), backendWait);
    }

    void screenshotOfTheList()
    {
        const QString group = m_settings->group();
        add(QJsonObject{{"content", "Ada Lovelace wrote the first published algorithm for Charles Babbage's "
                                    "Analytical Engine in 1843, in her notes on Menabrea's article."},
                        {"name", "Ada and the Analytical Engine"}, {"group_id", group}, {"thread", "history"}});
        add(QJsonObject{{"content", "{\n  \"editor\": \"vim\",\n  \"theme\": \"dark\"\n}"}, {"name", "Preferences"},
                        {"content_type", "json"}, {"group_id", group}});
        // Has no name, so its title has to come from the first line of the content.
        add(QJsonObject{{"content", "Weekly sync moved to Thursdays at 10:00.\nBring the roadmap."},
                        {"group_id", group}, {"thread", "work"}});
        // Five repeats of 44 characters give a 220-character line without a break, showing how the
        // list treats a title that is too long for the window.
        add(QJsonObject{{"content", QStringLiteral("A very long first line that goes on and on. ").repeated(5)},
                        {"group_id", group}});
        showView();
        // This and the expansion below are checked even when no picture is saved, since capture()
        // is the only step that depends on the setting.
        QCOMPARE(m_view->rows().size(), 4);
        EpisodeRow *row = rowWithTitle(QStringLiteral("Preferences"));
        QTest::mouseClick(row->header(), Qt::LeftButton);
        QVERIFY(row->contentLabel()->isVisible());
        capture(m_view.get(), QStringLiteral("memories-list"));
    }
};

// Supplies main() with the application object and runs the private slots, with init() and
// cleanup() around each case or data row. The .moc include after it is needed because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(TestEpisodesView)
#include "tst_EpisodesView.moc"
