#include "SettingsFixture.h"
#include "SettingsTabDriver.h"

#include "client/JSONValue.h"
#include "client/MCPServers.h"
#include "settings/MCPLiveApply.h"
#include "settings/MCPServerEditor.h"
#include "settings/MCPToolsTab.h"
#include "settings/ToolRegistry.h"
#include "settings/ToolRegistryCard.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Answers the directory dialog in place of the user.
class ScriptedChooser final : public DirectoryChooser
{
public:
    // An empty optional plays the part of a user who cancels the dialog; a string plays the chosen
    // path.
    explicit ScriptedChooser(std::optional<QString> answer) : m_answer(std::move(answer)) {}
    std::optional<QString> chooseDirectory(QWidget *, const QString &start) override
    {
        // Recorded before answering, so a cancelled dialog also leaves its start directory for the
        // test to check.
        starts.append(start);
        return m_answer;
    }
    QStringList starts;

private:
    std::optional<QString> m_answer;
};

// Finds a button by its exact visible text, so a changed label gives null; the caller verifies the
// pointer before clicking.
QAbstractButton *messageButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The whole log of one complete apply: tools are read, the server list is posted, tools are read
// again. Tests compare it for equality, so a second apply or a stray request fails as surely as a
// missing one.
const QStringList oneApply{u"GET /tools"_s, u"POST /mcp/config"_s, u"GET /tools"_s};

} // namespace

// The MCP Tools page, offscreen: its editors and actions on their own, and
// its live apply against the stand-in backend.
class TestMCPToolsTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_settings;
    std::unique_ptr<StandInBackend> m_backend;
    std::optional<APIClient> m_client;
    std::unique_ptr<MCPLiveApply> m_live;

    AppSettings *settings() const { return m_settings->settings(); }

    void startBackend()
    {
        // Needed before makeTab() in tests that expect requests, since the page's appearance
        // already applies the settings with whatever client exists then.
        m_backend = std::make_unique<StandInBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        m_client = APIClient(m_backend->base(), m_backend->token());
    }

    // The page receives plain pointers to the settings and the live-apply object, which cleanup()
    // destroys. Each test therefore holds the page in a local variable, so that it is gone before
    // cleanup() runs.
    std::unique_ptr<MCPToolsTab> makeTab()
    {
        auto tab = std::make_unique<MCPToolsTab>(settings(), nullptr, m_live.get());
        SettingsTabDriver::show(tab.get());
        return tab;
    }

    // The stand-in's log after the apply of the page's appearance, then cleared.
    void settleAppearance()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->requestLines(), oneApply, 10000);
        // A request can be in the log before its reply has been handled, so the loaded flag is
        // awaited as well. Without this a test could start clicking switches whose state has not
        // arrived yet.
        QTRY_VERIFY(m_live->registry()->toolSettingsLoaded());
        // From here the log starts at zero, so later comparisons see only what the test itself
        // causes.
        QVERIFY(m_backend->clearRequests());
    }

    // Reads the server list as saved text rather than through the settings object, which shows
    // that a change has really been written and not just held in memory.
    QString stored() const { return m_settings->stored(AppSettings::mcpServersDefaultsKey).toString(); }

    // The servers of each POST "/mcp/config" so far.
    QList<QJsonArray> sentLists()
    {
        QList<QJsonArray> lists;
        for (const QJsonValue &request : m_backend->requests()) {
            const QJsonObject object = request.toObject();
            // The method is checked too, because the same path can be read with GET, as
            // serialisedApplies() does.
            if (object.value("path"_L1).toString() == "/mcp/config"_L1 && object.value("method"_L1) == "POST"_L1)
                lists.append(object.value("body"_L1).toObject().value("servers"_L1).toArray());
        }
        return lists;
    }

private slots:
    // Fixes the default locale so that locale-dependent formatting does not vary with the machine
    // running the tests.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        m_settings = std::make_unique<SettingsFixture>();
        m_client.reset();
        // The callback reads m_client at each call instead of copying it now. That is why
        // startBackend() can run after this line and still take effect, and why offline() can take
        // the client away again.
        m_live = std::make_unique<MCPLiveApply>(settings(), [this] { return m_client; });
    }

    void cleanup()
    {
        // Goes first because it was built on the settings and calls back for the client; the
        // settings it points to must outlive it.
        m_live.reset();
        m_backend.reset();
        m_settings.reset();
    }

    // ---- Editors and actions (no backend) ----

    void addNaming()
    {
        auto tab = makeTab();
        QVERIFY(tab->emptyState()->isVisible());
        QCOMPARE(tab->serversPill()->title(), u"None enabled"_s);
        // Repeated clicks force name clashes: the first entry keeps the plain name and later ones
        // get a suffix counting from 2, so three clicks give mcp-server, mcp-server-2 and
        // mcp-server-3.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(tab->addServerButton(), Qt::LeftButton);
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(tab->addParallelSearchButton(), Qt::LeftButton);
        QStringList names;
        // Flattens each entry to name/transport/url/command, with " off" added when disabled. A
        // fresh stdio server has neither URL nor command and so reads "mcp-server/stdio//".
        for (const MCPServerEntry &entry : settings()->mcpServers())
            names << entry.name + u'/' + entry.transport + u'/' + entry.url + u'/' + entry.command
                         + (entry.enabled ? u""_s : u" off"_s);
        const QString search = MCPServers::webSearchEndpoint;
        QCOMPARE(names, (QStringList{u"mcp-server/stdio//"_s, u"mcp-server-2/stdio//"_s, u"mcp-server-3/stdio//"_s,
                                     u"parallel-search/streamable-http/"_s + search + u'/',
                                     u"parallel-search-2/streamable-http/"_s + search + u'/'}));
        QVERIFY(!tab->emptyState()->isVisible());
        QCOMPARE(tab->serversPill()->title(), u"5 enabled"_s);
        QCOMPARE(tab->editors().size(), 5);
        QVERIFY(search.startsWith("https://"_L1) && search.endsWith("/mcp"_L1));
        // Indexes 0 to 2 are the stdio servers, so 3 is the first of the two search servers.
        MCPServerEditor *parallel = tab->editors().at(3);
        QVERIFY(parallel->urlField()->isVisible());
        QCOMPARE(parallel->urlField()->text(), search);
        QCOMPARE(parallel->subtitleLabel()->text(), u"Remote streamable-http MCP server"_s);
        // Stored at once, and removed at once.
        QVERIFY(stored().contains(u"parallel-search-2"_s));
        QTest::mouseClick(parallel->removeButton(), Qt::LeftButton);
        QTRY_COMPARE(tab->editors().size(), 4);
        // The closing quote matters: parallel-search-2 is still stored, and a search without the
        // quotes would match it.
        QVERIFY(!stored().contains(u"\"parallel-search\""_s));
    }

    // Each row pairs the label of the button to press with whether a server should exist
    // afterwards.
    void desktopCommander_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("added");
        QTest::newRow("confirmed") << "Add" << true;
        QTest::newRow("cancelled") << "Cancel" << false;
    }

    void desktopCommander()
    {
        QFETCH(QString, answer);
        QFETCH(bool, added);
        auto tab = makeTab();
        QTest::mouseClick(tab->addDesktopCommanderButton(), Qt::LeftButton);
        // The click returns while the question is still open, so the test can inspect the box and
        // the untouched settings before it answers.
        QMessageBox *box = tab->desktopCommanderQuestion();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // The question names the exact command it will run.
        QVERIFY(box->informativeText().contains(MCPServers::desktopCommanderCommand)
                || box->text().contains(MCPServers::desktopCommanderCommand));
        // Nothing may be added or scheduled until the user has agreed to the command.
        QVERIFY(settings()->mcpServers().isEmpty());
        QVERIFY(!m_live->hasPendingApply());
        QAbstractButton *button = messageButton(box, answer);
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(!tab->desktopCommanderQuestion());
        QCOMPARE(settings()->mcpServers().size(), added ? 1 : 0);
        // Confirming schedules an apply even though no client exists in this test; cancelling must
        // leave nothing pending.
        QCOMPARE(m_live->hasPendingApply(), added);
        if (!added) {
            QVERIFY(!stored().contains(u"desktop"_s));
            return;
        }
        const MCPServerEntry entry = settings()->mcpServers().first();
        QCOMPARE(entry.name, u"desktop-commander"_s);
        QCOMPARE(entry.command, MCPServers::desktopCommanderCommand);
        QCOMPARE(entry.transport, u"stdio"_s);
        MCPServerEditor *editor = tab->editors().first();
        QCOMPARE(editor->icon()->symbol(), u"desktopcomputer"_s);
        QVERIFY(editor->warningRow()->isVisible());
        QCOMPARE(editor->commandField()->text(), MCPServers::desktopCommanderCommand);
    }

    // Icon and warning follow the name alone; an empty name shows a stand-in title.
    void nameDrivenLook()
    {
        // The command contains "desktop" but the name does not, so the plain icon below proves
        // that the command is not looked at.
        settings()->addMCPServer(u"files"_s, u"desktop-tool --stdio"_s, u"stdio"_s, QString());
        auto tab = makeTab();
        MCPServerEditor *editor = tab->editors().first();
        QCOMPARE(editor->icon()->symbol(), u"puzzlepiece.extension"_s);
        QVERIFY(!editor->warningRow()->isVisible());
        // Mixed case inside a longer name shows that the match ignores case and does not need the
        // whole name.
        SettingsTabDriver::retype(editor->nameField(), u"My DeskTop Tools"_s);
        QCOMPARE(settings()->mcpServers().first().name, u"My DeskTop Tools"_s);
        QCOMPARE(editor->icon()->symbol(), u"desktopcomputer"_s);
        QVERIFY(editor->warningRow()->isVisible());
        SettingsTabDriver::retype(editor->nameField(), QString());
        QCOMPARE(editor->titleLabel()->text(), MCPServerEditor::unnamed);
        // An unnamed server still counts as enabled; only its switch, clicked next, takes it out
        // of the count.
        QCOMPARE(tab->serversPill()->title(), u"1 enabled"_s);
        QTest::mouseClick(editor->enabledSwitch(), Qt::LeftButton);
        QVERIFY(!settings()->mcpServers().first().enabled);
        QCOMPARE(tab->serversPill()->title(), u"None enabled"_s);
        QCOMPARE(tab->applyNoteSymbol()->symbol(), u"bolt.horizontal.circle"_s);
    }

    // Hidden fields keep their values; an unknown stored transport selects
    // nothing and is not rewritten.
    void transportSwitch()
    {
        QList<MCPServerEntry> entries;
        MCPServerEntry odd;
        odd.id = QUuid::createUuid();
        odd.enabled = true;
        odd.name = u"odd"_s;
        // A transport the picker does not offer. It goes in through the whole-list setter, ahead
        // of the ordinary server added below, so the two editors sit at indexes 0 and 1.
        odd.transport = u"websocket"_s;
        odd.url = u"ws://127.0.0.1:9/"_s;
        entries << odd;
        settings()->setMcpServers(entries);
        settings()->addMCPServer(u"local"_s, u"serve --stdio"_s, u"stdio"_s, QString());
        auto tab = makeTab();
        MCPServerEditor *unknown = tab->editors().at(0);
        QCOMPARE(unknown->transportPicker()->currentIndex(), -1);
        // Such a server is treated as remote: the URL field shows, and the subtitle carries the
        // stored transport word as it is.
        QVERIFY(unknown->urlField()->isVisible());
        QCOMPARE(unknown->subtitleLabel()->text(), u"Remote websocket MCP server"_s);

        MCPServerEditor *editor = tab->editors().at(1);
        QVERIFY(editor->commandField()->isVisible());
        QCOMPARE(editor->workingDirectoryField()->placeholderText(), u"/home/yourname/Projects/my-mcp"_s);
        QComboBox *picker = editor->transportPicker();
        QCOMPARE(picker->currentData().toString(), u"stdio"_s);
        // Pick SSE as the user does.
        picker->setFocus();
        // Two steps lead from stdio to sse, passing one other choice on the way. Each step changes
        // the selection just as a user's key press would.
        QTest::keyClick(picker, Qt::Key_Down);
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(settings()->mcpServers().at(1).transport, u"sse"_s);
        QVERIFY(!editor->commandField()->isVisible());
        QVERIFY(editor->urlField()->isVisible());
        // Typed while the server is remote, then hidden by the return to stdio. The checks below
        // find both this URL and the earlier command intact.
        SettingsTabDriver::retype(editor->urlField(), u"http://127.0.0.1:8000/mcp"_s);
        QTest::keyClick(picker, Qt::Key_Up);
        QTest::keyClick(picker, Qt::Key_Up);
        QCOMPARE(settings()->mcpServers().at(1).transport, u"stdio"_s);
        QVERIFY(editor->commandField()->isVisible());
        QCOMPARE(editor->commandField()->text(), u"serve --stdio"_s);
        QCOMPARE(settings()->mcpServers().at(1).url, u"http://127.0.0.1:8000/mcp"_s);
        // Editing the second server saves the list that holds both, so this confirms that the
        // unknown transport survived those saves.
        QCOMPARE(settings()->mcpServers().at(0).transport, u"websocket"_s);
    }

    void copiedJSON_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::newRow("no servers") << false;
        QTest::newRow("one server") << true;
    }

    void copiedJSON()
    {
        QFETCH(bool, withServer);
        if (withServer)
            settings()->addMCPServer(u"files"_s, u"files-mcp --root /tmp"_s, u"stdio"_s, QString());
        auto tab = makeTab();
        // A known text is placed first, so a copy button that did nothing would leave "before" and
        // fail the comparison.
        QGuiApplication::clipboard()->setText(u"before"_s);
        QVERIFY(tab->copyButton()->isEnabled());
        QTest::mouseClick(tab->copyButton(), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, settings()->mcpJSON());
        if (!withServer) {
            // The empty case is compared as decoded JSON, so spacing and line breaks do not
            // matter: it must be an object whose mcpServers is itself an empty object.
            const auto decoded = JSONValue::decode(copied.toUtf8());
            QVERIFY(decoded);
            QCOMPARE(*decoded, JSONValue(JSONValue::Object{{u"mcpServers"_s, JSONValue::Object()}}));
        } else {
            // The quotes show that the command line was split into separate strings: "files-mcp
            // --root /tmp" must not appear as one piece.
            QVERIFY(copied.contains(u"\"files-mcp\""_s));
            QVERIFY(copied.contains(u"\"--root\""_s));
        }
    }

    // Both rows start from the same stored directory, so a cancelled choice can be told apart from
    // one that empties the field.
    void chooser_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void chooser()
    {
        QFETCH(bool, chosen);
        settings()->addMCPServer(u"local"_s, u"serve"_s, u"stdio"_s, QString());
        QList<MCPServerEntry> entries = settings()->mcpServers();
        // addMCPServer() takes no working directory, so it is set on a copy of the list, which is
        // then written back whole.
        entries[0].workingDirectory = u"/srv/old"_s;
        settings()->setMcpServers(entries);
        auto tab = makeTab();
        // Shared ownership lets the test read the recorded start directories after handing the
        // chooser to the page.
        auto scripted = std::make_shared<ScriptedChooser>(chosen ? std::optional(u"/srv/new dir"_s) : std::nullopt);
        tab->setDirectoryChooser(scripted);
        QTRY_COMPARE(tab->editors().size(), 1);
        // The editor is fetched only after the chooser has been set and the list has settled at
        // one editor, so the pointer belongs to what is now shown.
        MCPServerEditor *editor = tab->editors().first();
        QTest::mouseClick(editor->chooseButton(), Qt::LeftButton);
        // The dialog must open at the server's current directory, and exactly once.
        QCOMPARE(scripted->starts, QStringList{u"/srv/old"_s});
        const QString expected = chosen ? u"/srv/new dir"_s : u"/srv/old"_s;
        QCOMPARE(settings()->mcpServers().first().workingDirectory, expected);
        QCOMPARE(editor->workingDirectoryField()->text(), expected);
        // A cancelled dialog changes nothing and so must not schedule an apply.
        QCOMPARE(m_live->hasPendingApply(), chosen);
        // The clear button empties it and hides itself.
        QVERIFY(editor->clearButton()->isVisible());
        QTest::mouseClick(editor->clearButton(), Qt::LeftButton);
        QCOMPARE(settings()->mcpServers().first().workingDirectory, QString());
        QVERIFY(!editor->clearButton()->isVisible());
    }

    // ---- Live apply against the stand-in ----

    // Without a backend: the offline texts, the unavailable registry, no request.
    void offline()
    {
        startBackend();
        m_client.reset();
        settings()->addMCPServer(u"files"_s, u"files-mcp"_s, u"stdio"_s, QString());
        QVERIFY(m_backend->clearRequests());
        auto tab = makeTab();
        QCOMPARE(m_live->serverState(), u"Backend offline"_s);
        QCOMPARE(m_live->serverDetail(), u"Start the backend to apply MCP settings live."_s);
        QCOMPARE(tab->builtInCard()->pill()->title(), u"Unavailable"_s);
        QCOMPARE(tab->builtInCard()->emptyText()->text(), u"Start the backend to load built-in tools."_s);
        QVERIFY(!tab->builtInCard()->enableAllButton()->isEnabled());
        QVERIFY(!tab->refreshButton()->isEnabled());
        QCOMPARE(tab->externalCard()->pill()->title(), u"Backend offline"_s);
        QVERIFY(m_backend->requestLines().isEmpty());
    }

    // Ten quick edits of a name: stored after each, one apply after the last.
    void quickEdits()
    {
        startBackend();
        settings()->addMCPServer(u"srv"_s, u"srv-mcp"_s, u"stdio"_s, QString());
        auto tab = makeTab();
        settleAppearance();
        QLineEdit *name = tab->editors().first()->nameField();
        name->setFocus();
        QString typed = u"srv"_s;
        for (QChar c : u"0123456789"_s) {
            QTest::keyClick(name, c.toLatin1());
            typed += c;
            // The closing quote ties the check to the whole name typed so far: after the key 1 the
            // text must hold "name":"srv01", not merely a longer or shorter relative of it.
            QVERIFY2(stored().contains(u"\"name\":\""_s + typed + u'"'), qPrintable(stored()));
        }
        // Ten edits must merge into a single apply, so the complete log has to equal one round of
        // three requests.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->requestLines(), oneApply, 10000);
        QTRY_COMPARE(m_live->serverState(), u"Live \u00B7 connected"_s);
        const QList<QJsonArray> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().at(0).toObject().value("name"_L1).toString(), typed);
        // Compared again after waiting for the connected state, to catch a further apply that
        // started in the meantime.
        QCOMPARE(m_backend->requestLines(), oneApply);
    }

    // A command reaches the entry, the store and the backend only on Return.
    void commandOnReturn()
    {
        startBackend();
        settings()->addMCPServer(u"srv"_s, QString(), u"stdio"_s, QString());
        auto tab = makeTab();
        settleAppearance();
        // Taken after the page has settled, so any difference later can come only from typing in
        // the command field.
        const QString before = stored();
        QLineEdit *command = tab->editors().first()->commandField();
        command->setFocus();
        QTest::keyClicks(command, u"srv-mcp --stdio"_s);
        // Typed text stays in the field alone: the store, the entry and the apply schedule are
        // untouched until Return, so a half-typed command is never sent to the backend.
        QCOMPARE(stored(), before);
        QCOMPARE(settings()->mcpServers().first().command, QString());
        QVERIFY(!m_live->hasPendingApply());
        QCOMPARE(command->text(), u"srv-mcp --stdio"_s);
        QTest::keyClick(command, Qt::Key_Return);
        QCOMPARE(settings()->mcpServers().first().command, u"srv-mcp --stdio"_s);
        QVERIFY(stored().contains(u"srv-mcp --stdio"_s));
        QVERIFY(m_live->hasPendingApply());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->requestLines(), oneApply, 10000);
        const QList<QJsonArray> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().at(0).toObject().value("command"_L1).toString(), u"srv-mcp --stdio"_s);
    }

    // The first list is held up by the backend: the second is sent only once
    // the first request has ended, and the page shows the second answer.
    void serialisedApplies()
    {
        startBackend();
        settings()->addMCPServer(u"alpha"_s, u"alpha-mcp"_s, u"stdio"_s, QString());
        // Set before the page appears, because its appearance sends the list that has to be held
        // up.
        QVERIFY(m_backend->setFaults(QJsonArray{StandInBackend::delayFault(u"POST"_s, u"/mcp/config"_s, 1.5, 1)}));
        auto tab = makeTab();
        // The second server is added only once the first POST has reached the backend. Added
        // earlier, both servers could travel in one list and nothing would overlap.
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->requestLines().contains(u"POST /mcp/config"_s), 10000);
        settings()->addMCPServer(u"beta-fail"_s, QString(), u"sse"_s, u"http://127.0.0.1:9/mcp"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_live->serverState(), u"Live \u00B7 partial"_s, 15000);
        QTRY_COMPARE(tab->diagnostics()->findChildren<QLabel *>().isEmpty(), false);
        const QJsonObject applied = m_backend->call(u"GET"_s, u"/mcp/config"_s);
        const QJsonArray order = applied.value("applied"_L1).toArray();
        QCOMPARE(QJsonDocument(order).toJson(QJsonDocument::Compact),
                 QByteArray(R"([["alpha"],["alpha","beta-fail"]])"));
        QCOMPARE(describeRows(), u"alpha up; beta-fail down connect"_s);
    }

    // A failed update whose re-read fails too leaves every switch as it was.
    void failedUpdateKeepsSwitches()
    {
        startBackend();
        auto tab = makeTab();
        settleAppearance();
        ToolRegistryCard *card = tab->builtInCard();
        const QStringList tools = card->shownTools();
        QVERIFY(tools.contains(u"list_stacks"_s));
        // Recorded before the faults are set, in the order of the tool ids, so the two lists can
        // be compared position by position.
        QList<bool> before;
        for (const QString &id : tools)
            before << card->rowSwitch(id)->isChecked();
        // Both steps must fail: the update itself and the read that follows it. If the read
        // succeeded, it could restore the switches and hide a wrongly kept change.
        QVERIFY(m_backend->setFaults(QJsonArray{
            StandInBackend::failureFault(u"POST"_s, u"/tools/settings"_s, 500, u"store locked"_s),
            StandInBackend::failureFault(u"GET"_s, u"/tools"_s, 500, u"still locked"_s)}));
        ToggleSwitch *toggle = card->rowSwitch(u"list_stacks"_s);
        QVERIFY(toggle->isEnabled());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(m_live->serverState(), u"Tool setting update failed"_s);
        QTRY_VERIFY(!m_live->registry()->toolSettingsUpdating());
        // The message comes from the update; the later failure, "still locked", must not replace
        // it.
        QCOMPARE(m_live->serverDetail(), u"store locked"_s);
        QCOMPARE(m_backend->requestLines(), (QStringList{u"POST /tools/settings"_s, u"GET /tools"_s}));
        // The same tools must still be listed before the switches are looked up by id again for
        // the second snapshot.
        QTRY_COMPARE(card->shownTools(), tools);
        QList<bool> after;
        for (const QString &id : tools)
            after << card->rowSwitch(id)->isChecked();
        QCOMPARE(after, before);
        QCOMPARE(tab->externalCard()->pill()->title(), u"Tool setting update failed"_s);
    }

    // An update asked for while one is in flight is dropped; the clicked
    // switch shows the backend's state until the reply.
    void droppedUpdate()
    {
        startBackend();
        auto tab = makeTab();
        settleAppearance();
        // The held-up reply leaves time to inspect the page while the update is still in flight.
        QVERIFY(m_backend->setFaults(QJsonArray{StandInBackend::delayFault(u"POST"_s, u"/tools/settings"_s, 1.0, 1)}));
        ToolRegistryCard *card = tab->builtInCard();
        QTest::mouseClick(card->rowSwitch(u"list_stacks"_s), Qt::LeftButton);
        QVERIFY(m_live->registry()->toolSettingsUpdating());
        // The clicked switch still reads on, as the backend last reported, and is disabled, so a
        // second click cannot add to the request in flight.
        QVERIFY(card->rowSwitch(u"list_stacks"_s)->isChecked());
        QVERIFY(!card->rowSwitch(u"list_stacks"_s)->isEnabled());
        QVERIFY(!card->enableAllButton()->isEnabled());
        // Calls the registry directly, since the page's own controls are disabled now. This
        // reaches the registry's rule that a second update is dropped, not queued.
        m_live->registry()->applyToolSettings(m_client, {{u"add_memory"_s, false}});
        QTRY_VERIFY_WITH_TIMEOUT(!m_live->registry()->toolSettingsUpdating(), 10000);
        // A single POST shows that the second update never left, and also that a successful update
        // is not followed by a read of the tools.
        QCOMPARE(m_backend->requestLines(), QStringList{u"POST /tools/settings"_s});
        // The switch is looked up again at each poll and tested for null first, so the check does
        // not depend on the widget found before the reply.
        QTRY_VERIFY(card->rowSwitch(u"list_stacks"_s) && !card->rowSwitch(u"list_stacks"_s)->isChecked());
        // The dropped request would have turned this tool off, so a switch still on confirms that
        // it had no effect.
        QVERIFY(card->rowSwitch(u"add_memory"_s)->isChecked());
    }

    // Categories in code-point order; a category switch sends its free rows.
    void categories()
    {
        startBackend();
        auto tab = makeTab();
        settleAppearance();
        ToolRegistryCard *card = tab->builtInCard();
        const QStringList shown = card->categories();
        QStringList sorted = shown;
        // Comparing QString directly goes by UTF-16 units, which puts U+1F600 (stored as D83D
        // DE00) before U+FF21. Converting to UCS-4 compares whole code points and puts it after.
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
        QCOMPARE(shown, sorted);
        QVERIFY(shown.contains(u"diagnostics"_s));
        // Lower case sorts after upper case by code point ("d" is 100, "W" is 87), so this
        // category comes last; an alphabetical order ignoring case would place it earlier.
        QCOMPARE(shown.last(), u"diagnostics"_s);
        // "Web" holds only a blocked tool.
        QCOMPARE(card->categoryCount(u"Web"_s)->text(), u"0/0 enabled"_s);
        QVERIFY(!card->categorySwitch(u"Web"_s)->isChecked());
        QVERIFY(!card->categorySwitch(u"Web"_s)->isEnabled());
        QVERIFY(card->categorySwitch(u"Memory"_s)->isChecked());
        QTest::mouseClick(card->categorySwitch(u"Memory"_s), Qt::LeftButton);
        QTRY_VERIFY(!m_live->registry()->toolSettingsUpdating());
        QTRY_VERIFY(!card->categorySwitch(u"Memory"_s)->isChecked());
        const QJsonArray log = m_backend->requests();
        // The last logged request is the update itself, whose body maps tool ids to their new
        // states.
        const QJsonObject sent = log.last().toObject().value("body"_L1).toObject().value("tools"_L1).toObject();
        QVERIFY(!sent.isEmpty());
        // The fallback of true makes a value that is not a boolean fail as well, so each entry
        // must be an explicit false.
        for (const QString &key : sent.keys())
            QCOMPARE(sent.value(key).toBool(true), false);
        QVERIFY(!sent.contains("web_fetch"_L1));
    }

    // The page with two servers, one failing, its diagnostics and both
    // registry cards (saved when VANTREL_SCREENSHOT_DIR is set).
    void screenshot()
    {
        startBackend();
        settings()->addMCPServer(u"files"_s, u"files-mcp --stdio"_s, u"stdio"_s, QString());
        settings()->addMCPServer(u"remote-fail"_s, QString(), u"sse"_s, u"http://127.0.0.1:9/mcp"_s);
        auto tab = makeTab();
        QTRY_COMPARE_WITH_TIMEOUT(m_live->serverState(), u"Live \u00B7 partial"_s, 10000);
        // The state text alone does not mean that the cards are filled, so the tool settings and
        // the external tools are awaited before the picture is taken.
        QTRY_VERIFY(!m_live->registry()->toolSettings().isEmpty());
        QTRY_VERIFY(!tab->externalCard()->shownTools().isEmpty());
        QVERIFY(tab->diagnostics()->isVisible());
        SettingsTabDriver::saveScreenshot(tab.get(), u"mcp-tools"_s);
        if (!Screenshots::enabled())
            return;
        // The whole column, down to the external card, laid out at that size.
        QWidget *column = tab->page()->widget();
        // The page scrolls, so a picture of the window would cut it off. Giving the inner widget
        // its full preferred height brings all of it into one image, once the layout has settled
        // at that size.
        column->resize(900, column->sizeHint().height());
        SettingsTabDriver::settleLayout(column);
        QVERIFY(Screenshots::save(column, QStringLiteral("mcp-tools-column")));
    }

private:
    // Turns the status rows into one line that a test can compare at once, such as "alpha up;
    // beta-fail down connect". An unreachable server without an error stage shows "-" in its
    // place.
    QString describeRows() const
    {
        QStringList parts;
        for (const MCPRemoteServerStatus &row : m_live->remoteServerStatuses())
            parts << row.name + (row.reachable ? u" up"_s : u" down "_s + row.errorStage.value_or(u"-"_s));
        return parts.join(u"; "_s);
    }
};

// Supplies main() with an application object for the widgets. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestMCPToolsTab)
#include "tst_MCPToolsTab.moc"
