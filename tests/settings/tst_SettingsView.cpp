#include "SettingsFixture.h"
#include "blocks/BlockModelProfilesView.h"
#include "runtime/BackendFixture.h"

#include "client/APIClient.h"
#include "client/HttpTransport.h"
#include "settings/ChatModelTab.h"
#include "settings/ConfigurationTest.h"
#include "settings/ContextModelTab.h"
#include "settings/EmbeddingModelTab.h"
#include "settings/FlowModelTab.h"
#include "settings/MCPLiveApply.h"
#include "settings/MCPToolsTab.h"
#include "settings/RerankingModelTab.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewState.h"
#include "settings/SettingsWindow.h"
#include "settings/TrimmerModelTab.h"
#include "settings/TunnelSettingsView.h"
#include "support/AsyncTest.h"
#include "ui/AppTheme.h"
#include "ui/PlaceholderScreen.h"
#include "ui/UIComponents.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using Phase = BackendManager::Phase;
Q_DECLARE_METATYPE(SettingsSection)

namespace {

// Provider keys that must never reach a log, a reply or a message. Checks
// that involve them print no values.
const QString chatMarker = u"sk-marker-chat-41d7"_s;
const QString embedMarker = u"sk-marker-embed-92c1"_s;

// Yields only a bool, so a failing QVERIFY around it prints the expression and not the text that
// held the key.
bool showsMarker(const QString &text)
{
    return text.contains(chatMarker) || text.contains(embedMarker);
}

// The reply's message is the informative text of the box; a null box gives a null string.
QString alertText(QMessageBox *box)
{
    return box ? box->informativeText() : QString();
}

} // namespace

// The settings screen against the stand-in backend, run by a backend manager
// whose environment is the settings' export.
class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_settings;
    std::unique_ptr<BackendFixture> m_fixture;
    std::unique_ptr<BackendManager> m_backend;

    AppSettings *settings() const { return m_settings->settings(); }

    // The scripting variable has to be in the environment before make() and start(), as the hooks
    // rely on it. start() may finish before the phase is Running, hence the wait of up to 20
    // seconds. A failed wait returns from this helper only; the calling test goes on.
    void startBackend()
    {
        m_fixture->useStandIn();
        m_fixture->environment.insert(u"VANTREL_STANDIN_SCRIPTING"_s, u"1"_s);
        m_backend = m_fixture->make();
        QCoro::waitFor(m_backend->start());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->state().phase, Phase::Running, 20000);
    }

    // Sends a request through the backend's own client and waits for its outcome. A failure gives
    // a warning and a default JSONValue, so the test notices it only in a later comparison. It
    // needs a started backend, since it uses client() unchecked.
    JSONValue hook(const QString &method, const QString &path, std::optional<JSONValue> body = {})
    {
        auto outcome = AsyncTest::settle(m_backend->client()->send(path, method, body));
        if (!outcome.value)
            qWarning("stand-in hook %s failed", qPrintable(path));
        return outcome.value.value_or(JSONValue());
    }

    void fault(const JSONValue::Object &fault)
    {
        JSONValue::Object entry = fault;
        entry.insert(u"method"_s, JSONValue(u"POST"_s));
        entry.insert(u"path"_s, JSONValue(ConfigurationTest::path));
        hook(u"POST"_s, u"/_standin/faults"_s, JSONValue(JSONValue::Object{{u"faults"_s, JSONValue::Array{entry}}}));
    }

    // The QVERIFY checks return from this helper alone, so after a failure there is no click but
    // the caller continues.
    static void clickTest(SettingsView &view)
    {
        AppButton *button = view.statusStrip()->testButton();
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Waits for the alert and dismisses it; returns its message.
    static QString takeAlert(SettingsView &view)
    {
        // On failure the QTRY macro executes a plain return, which does not compile in a function
        // returning QString. The lambda takes that return, so the code below still runs after a
        // timeout and must expect a null box.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view.testResultAlert() && view.testResultAlert()->isVisible(), 10000); }();
        QMessageBox *box = view.testResultAlert();
        // This text differs from each message the tests expect, so a missing alert also fails the
        // caller's comparison.
        if (!box)
            return u"<no alert>"_s;
        const QString text = alertText(box);
        box->button(QMessageBox::Ok)->click();
        return text;
    }

private slots:
    // Keeps number formatting independent of the machine's locale; the embedding test expects the
    // text "180.0".
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Runs before each test function and each data row, so settings changed by one row do not
    // reach the next. The manager is not made here, because some tests need none and others want
    // it unstarted.
    void init()
    {
        m_settings = std::make_unique<SettingsFixture>();
        m_fixture = std::make_unique<BackendFixture>();
        QVERIFY(m_fixture->root.isValid());
        AppSettings *s = settings();
        m_fixture->exported.clear();
        s->setLlmAPIKey(chatMarker);
        // The embedding test reads this provider back from the request as RAG_EMBED_PROVIDER.
        s->applyEmbeddingProviderPreset(u"openai"_s);
        s->setEmbedAPIKey(embedMarker);
    }

    // The manager goes first, as it was made by the fixture, and the settings go last. Views are
    // locals of the test functions and are already gone, so their pointers to manager and settings
    // do not dangle.
    void cleanup()
    {
        m_backend.reset();
        m_fixture.reset();
        m_settings.reset();
    }

    // The Embedding section's test sends its stage and every exported variable
    // as strings; the alert shows the stand-in's message; no key shows in the
    // backend's log, the stand-in's request log or the alert.
    void embeddingTestAgainstStandIn()
    {
        startBackend();
        SettingsView view(settings(), m_backend.get(), SettingsSection::embedding);
        view.resize(900, 640);
        view.show();
        QCOMPARE(view.statusStrip()->pill()->title(), u"Backend running"_s);
        clickTest(view);
        // No event loop has run on purpose since the click: the label, the disabled button and the
        // flag must change within the click itself.
        QCOMPARE(view.statusStrip()->testButton()->text(), u"Testing…"_s);
        QVERIFY(!view.statusStrip()->testButton()->isEnabled());
        QVERIFY(view.state()->testingConfiguration());

        QTRY_VERIFY_WITH_TIMEOUT(view.testResultAlert(), 10000);
        QMessageBox *box = view.testResultAlert();
        QCOMPARE(box->windowTitle(), u"Configuration test"_s);
        // Plain text keeps a backend message containing tags from being rendered as rich text.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        const QString message = alertText(box);
        QVERIFY(!showsMarker(message));
        QVERIFY(message.contains(u"embedding"_s));
        QVERIFY(!view.state()->testingConfiguration());
        QCOMPARE(view.statusStrip()->testButton()->text(), u"Test configuration"_s);

        const JSONValue requests = hook(u"GET"_s, u"/_standin/requests"_s);
        const JSONValue::Array log = requests[u"requests"_s].value_or(JSONValue()).array().value_or(JSONValue::Array());
        // The search covers the whole log as one JSON text, so a key in an unexpected field is
        // found as well.
        QVERIFY(!showsMarker(QString::fromUtf8(requests.compact())));
        // The last matching entry wins. The pointer stays valid because log is const and outlives
        // it.
        const JSONValue *sent = nullptr;
        for (const JSONValue &entry : log) {
            if (entry[u"path"_s] == JSONValue(ConfigurationTest::path))
                sent = &entry;
        }
        QVERIFY(sent);
        const JSONValue body = (*sent)[u"body"_s].value_or(JSONValue());
        QCOMPARE(body[u"stage"_s], std::optional(JSONValue(u"embedding"_s)));
        const JSONValue environment = body[u"environment"_s].value_or(JSONValue());
        // The value is compared as a JSON string, so sending the number 180.0 would fail here.
        QCOMPARE(environment[u"RAG_LLM_TIMEOUT"_s], std::optional(JSONValue(u"180.0"_s)));
        QCOMPARE(environment[u"RAG_EMBED_PROVIDER"_s], std::optional(JSONValue(u"openai"_s)));
        // QVERIFY instead of QCOMPARE: on a mismatch QCOMPARE would print the actual value, which
        // could be the key.
        QVERIFY(environment[u"RAG_LLM_API_KEY"_s] == std::optional(JSONValue(u"<redacted>"_s)));
        // A lookup of an absent member gives an empty optional, so this demands that the member is
        // not sent at all.
        QVERIFY(!body[u"group_id"_s]);

        box->button(QMessageBox::Ok)->click();
        // Dismissing the box also resets the flag in the view's state.
        QVERIFY(!view.state()->showConfigurationTestResult());
        QVERIFY(!showsMarker(m_backend->log()));
    }

    // An empty string is still a message and is shown as it is. A message that is not a string, or
    // none, gives the fallback text, and a reply with status 500 shows its error text.
    void replies_data()
    {
        QTest::addColumn<QVariantMap>("scripted");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty message") << QVariantMap{{"reply", QVariantMap{{"message", ""}}}} << "";
        QTest::newRow("number message") << QVariantMap{{"reply", QVariantMap{{"message", 3}}}}
                                        << "No test result was returned.";
        QTest::newRow("no message") << QVariantMap{{"reply", QVariantMap{}}} << "No test result was returned.";
        QTest::newRow("error reply") << QVariantMap{{"status", 500}, {"error", "Model endpoint unreachable"}}
                                     << "Model endpoint unreachable";
    }

    // What the alert shows for each kind of reply.
    void replies()
    {
        QFETCH(QVariantMap, scripted);
        QFETCH(QString, message);
        startBackend();
        JSONValue::Object entry;
        for (auto it = scripted.cbegin(); it != scripted.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QVariantMap) {
                JSONValue::Object reply;
                const QVariantMap map = it.value().toMap();
                for (auto m = map.cbegin(); m != map.cend(); ++m)
                    reply.insert(m.key(), m.value().typeId() == QMetaType::Int ? JSONValue(m.value().toInt())
                                                                              : JSONValue(m.value().toString()));
                entry.insert(it.key(), JSONValue(reply));
            } else if (it.value().typeId() == QMetaType::Int) {
                entry.insert(it.key(), JSONValue(it.value().toInt()));
            } else {
                entry.insert(it.key(), JSONValue(it.value().toString()));
            }
        }
        fault(entry);
        SettingsView view(settings(), m_backend.get(), SettingsSection::chat);
        view.show();
        clickTest(view);
        const QString shown = takeAlert(view);
        QVERIFY(!showsMarker(shown));
        QCOMPARE(shown, message);
        QVERIFY(!showsMarker(m_backend->log()));
    }

    // One testing flag for the whole view: other testable sections show
    // "Testing…"; the alert still comes after the section changed.
    void alertAfterSectionChange()
    {
        startBackend();
        // The delay holds the reply back long enough to change sections while the test is still
        // running.
        fault({{u"delay"_s, JSONValue(0.4)}, {u"times"_s, JSONValue(1)}});
        SettingsView view(settings(), m_backend.get(), SettingsSection::chat);
        view.resize(900, 640);
        view.show();
        clickTest(view);
        view.setSection(SettingsSection::flowModel);
        QCOMPARE(view.statusStrip()->testButton()->text(), u"Testing…"_s);
        QVERIFY(!view.statusStrip()->testButton()->isEnabled());
        // This section has no test button, so the alert below cannot depend on one being visible.
        view.setSection(SettingsSection::mcp);
        QVERIFY(!view.statusStrip()->testButton()->isVisible());
        const QString shown = takeAlert(view);
        QVERIFY(!showsMarker(shown));
        QVERIFY(shown.contains(u"chat"_s)); // the stage of the section shown when it started
        // The single flag is cleared by the reply, so a section not shown during the test is back
        // to its idle button as well.
        view.setSection(SettingsSection::trimmerModel);
        QCOMPARE(view.statusStrip()->testButton()->text(), u"Test configuration"_s);
        QVERIFY(view.statusStrip()->testButton()->isEnabled());
    }

    // The test outlives the view: its reply arrives after the view is gone
    // and is dropped without touching it.
    void viewGoneMidTest()
    {
        startBackend();
        fault({{u"delay"_s, JSONValue(0.3)}, {u"times"_s, JSONValue(1)}});
        // Held by pointer so that it can be destroyed between the click and the delayed reply.
        auto view = std::make_unique<SettingsView>(settings(), m_backend.get(), SettingsSection::contextModel);
        view->show();
        // Watches the shared session, which outlives the view, and is set up before the click so
        // that the end of the transfer cannot be missed.
        QSignalSpy replies(APIClient::session(), &HttpTransport::transferEnded);
        clickTest(*view);
        view.reset();
        QVERIFY(replies.wait(10000));
        // Gives work queued by the finished transfer a chance to run; a use of the destroyed view
        // would come out here.
        QCoreApplication::processEvents();
        QVERIFY(!showsMarker(m_backend->log()));
    }

    // Without a backend client the test cannot start; a restart can.
    void withoutBackend()
    {
        m_fixture->useStandIn();
        // Made but not started: the manager exists and has no client yet, which is what disables
        // the test button.
        m_backend = m_fixture->make();
        SettingsView view(settings(), m_backend.get(), SettingsSection::chat);
        view.show();
        QCOMPARE(view.statusStrip()->pill()->title(), u"Restart required"_s);
        QCOMPARE(view.statusStrip()->pill()->tint(), AppTheme::systemOrange());
        QVERIFY(view.statusStrip()->testButton()->isVisible());
        QVERIFY(!view.statusStrip()->testButton()->isEnabled());
        view.testConfiguration(); // even when called, nothing starts
        QVERIFY(!view.state()->testingConfiguration());
        QVERIFY(view.statusStrip()->applyButton()->isEnabled());
        QCOMPARE(view.statusStrip()->note()->text(), u"Provider changes apply after restart."_s);

        // The strip follows the backend as it starts.
        QCoro::waitFor(m_backend->start());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->state().phase, Phase::Running, 20000);
        QCOMPARE(view.statusStrip()->pill()->title(), u"Backend running"_s);
        QVERIFY(view.statusStrip()->testButton()->isEnabled());
    }

    // The MCP page applies the list when the backend turns running; its
    // status is the view's and survives a change of section.
    void mcpAppliesWhenBackendRuns()
    {
        m_fixture->useStandIn();
        m_backend = m_fixture->make();
        // Added before the backend runs, so the list is waiting when the phase turns to Running.
        settings()->addMCPServer(u"files"_s, u"files-mcp"_s, u"stdio"_s, QString());
        SettingsView view(settings(), m_backend.get(), SettingsSection::mcp);
        view.resize(900, 700);
        view.show();
        MCPLiveApply *live = view.mcpLiveApply();
        QCOMPARE(live->serverState(), u"Backend offline"_s);
        QVERIFY(!view.statusStrip()->applyButton()->isVisible());
        QCOMPARE(view.statusStrip()->note()->text(), u"MCP changes apply live."_s);

        QCoro::waitFor(m_backend->start());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->state().phase, Phase::Running, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(live->serverState(), u"Live \u00B7 connected"_s, 10000);
        QCOMPARE(live->remoteServerStatuses().size(), 1);
        view.setSection(SettingsSection::chat);
        // The same object before and after the change of section: the apply does not belong to the
        // page, which may be rebuilt.
        QCOMPARE(view.mcpLiveApply(), live);
        QCOMPARE(live->serverState(), u"Live \u00B7 connected"_s);
        view.setSection(SettingsSection::mcp);
        QVERIFY(view.mcpToolsTab());
        QVERIFY(view.mcpToolsTab()->diagnostics()->isVisible());
    }

    // "METHOD path" of the MCP applies' requests the stand-in served so far.
    QStringList mcpRequests()
    {
        QStringList lines;
        const JSONValue::Array requests =
            hook(u"GET"_s, u"/_standin/requests"_s)[u"requests"_s].value_or(JSONValue()).array().value_or(JSONValue::Array());
        for (const JSONValue &request : requests) {
            const QString path = request[u"path"_s].value_or(JSONValue()).string().value_or(QString());
            if (path == "/tools"_L1 || path == "/mcp/config"_L1)
                lines << request[u"method"_s].value_or(JSONValue()).string().value_or(QString()) + u' ' + path;
        }
        return lines;
    }

    // The lists sent with POST "/mcp/config", as the stand-in applied them.
    QString appliedLists()
    {
        // This GET uses a path that mcpRequests() keeps, so the test compares the request list
        // first and calls this afterwards.
        return hook(u"GET"_s, u"/mcp/config"_s)[u"applied"_s].value_or(JSONValue()).compact();
    }

    // The MCP pages of the main window and of the Settings window share one
    // live apply: an edit with both on screen makes one request; a closed
    // window sends nothing after an edit or a restart, and reopening it
    // applies the changed list.
    void mcpPagesShareOneApplyAndRestWhenClosed()
    {
        // One apply is three requests: the tools are read, the list is posted and the tools are
        // read again. Two applies would give six lines.
        const QStringList oneApply{u"GET /tools"_s, u"POST /mcp/config"_s, u"GET /tools"_s};
        startBackend();
        settings()->addMCPServer(u"alpha"_s, u"alpha-mcp"_s, u"stdio"_s, QString());
        SettingsWindow window(settings(), m_backend.get(), nullptr);
        window.resize(980, 680);
        window.selectSection(SettingsSection::mcp);
        window.show();
        MCPLiveApply *live = window.view()->mcpLiveApply();
        QTRY_COMPARE_WITH_TIMEOUT(mcpRequests(), oneApply, 10000);
        QTRY_COMPARE(live->serverState(), u"Live \u00B7 connected"_s);

        // The main window's page comes on screen: the backend has this list already.
        SettingsView page(settings(), m_backend.get(), SettingsSection::mcp);
        page.resize(900, 700);
        page.show();
        QCOMPARE(page.mcpLiveApply(), live);
        QCOMPARE(live->shownPages(), 2);
        QVERIFY(page.mcpToolsTab()->diagnostics()->isVisible()); // the answer already given
        // Empties the request log, so the next comparison counts only what the edit causes.
        hook(u"POST"_s, u"/_standin/requests/clear"_s, JSONValue(JSONValue::Object()));

        // One edit, two pages on screen: one apply.
        settings()->addMCPServer(u"beta"_s, u"beta-mcp"_s, u"stdio"_s, QString());
        // The edit only schedules the apply; nothing has been sent at this point.
        QVERIFY(live->hasPendingApply());
        QTRY_COMPARE_WITH_TIMEOUT(mcpRequests(), oneApply, 10000);
        // The list may match while a second apply is still on its way. Waiting for the session to
        // go idle and comparing once more below catches it.
        QTRY_COMPARE(APIClient::session()->activeCount(), 0);
        QVERIFY(!live->hasPendingApply());
        QCOMPARE(mcpRequests(), oneApply);
        // One inner list per apply. Had the second page applied on coming into view, ["alpha"]
        // would appear twice.
        QCOMPARE(appliedLists(), QByteArray(R"([["alpha"],["alpha","beta"]])"));

        // Both closed: an edit is stored but not sent, nor after a restart.
        page.hide();
        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(live->shownPages(), 0);
        settings()->addMCPServer(u"gamma"_s, u"gamma-mcp"_s, u"stdio"_s, QString());
        QVERIFY(settings()->mcpRuntimeJSON().contains(u"gamma"_s));
        QVERIFY(!live->hasPendingApply());
        QCoro::waitFor(m_backend->restart());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->state().phase, Phase::Running, 20000);
        QCOMPARE(APIClient::session()->activeCount(), 0);
        QCOMPARE(mcpRequests(), QStringList());

        // Reopened: the changed list goes to the new backend.
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(mcpRequests(), oneApply, 10000);
        // A single list, since the new process has no memory of the earlier two; the edit made
        // while closed is part of it.
        QCOMPARE(appliedLists(), QByteArray(R"([["alpha","beta","gamma"]])"));
        QTRY_COMPARE(live->remoteServerStatuses().size(), 3);
    }

    // The rows come from the section list itself, so a newly added section is covered without a
    // change here.
    void sections_data()
    {
        QTest::addColumn<SettingsSection>("section");
        for (SettingsSection section : SettingsSections::all())
            QTest::newRow(qPrintable(SettingsSections::rawValue(section))) << section;
    }

    // Each section's page and strip as shown; unbuilt pages are placeholders
    // named after their section.
    void sections()
    {
        QFETCH(SettingsSection, section);
        // Starts on Advanced so that setSection() has to switch pages in every other row. A null
        // manager is accepted: without a backend the view still builds its pages.
        SettingsView view(settings(), nullptr, SettingsSection::advanced);
        view.resize(900, 640);
        view.show();
        view.setSection(section);
        QCOMPARE(view.header()->title(), u"Settings"_s);
        QVERIFY(view.page() && view.page()->isVisible());
        QCOMPARE(view.statusStrip()->note()->text(), SettingsSections::note(section));
        QCOMPARE(view.statusStrip()->testButton()->isVisible(), SettingsSections::testStage(section).has_value());
        QCOMPARE(view.statusStrip()->applyButton()->isVisible(), SettingsSections::offersRestart(section));
        if (section == SettingsSection::chat) {
            QVERIFY(view.chatModelTab());
        } else if (section == SettingsSection::flowModel) {
            QVERIFY(qobject_cast<FlowModelTab *>(view.page()));
        } else if (section == SettingsSection::contextModel) {
            QVERIFY(qobject_cast<ContextModelTab *>(view.page()));
        } else if (section == SettingsSection::trimmerModel) {
            QVERIFY(qobject_cast<TrimmerModelTab *>(view.page()));
        } else if (section == SettingsSection::embedding) {
            QVERIFY(qobject_cast<EmbeddingModelTab *>(view.page()));
        } else if (section == SettingsSection::reranking) {
            QVERIFY(qobject_cast<RerankingModelTab *>(view.page()));
        } else if (section == SettingsSection::tunnel) {
            QVERIFY(qobject_cast<TunnelSettingsView *>(view.page()));
        } else if (section == SettingsSection::systemPrompt) {
            QVERIFY(view.systemPromptTab());
        } else if (section == SettingsSection::advanced) {
            QVERIFY(view.advancedTab());
            QVERIFY(view.updatesView());
        } else if (section == SettingsSection::blockModels) {
            QVERIFY(view.blockModelProfilesView());
            QVERIFY(view.blockModelProfilesView()->isVisible());
        } else if (section == SettingsSection::mcp) {
            QVERIFY(view.mcpToolsTab());
        } else {
            QVERIFY(view.placeholder());
            QCOMPARE(view.placeholder()->emptyState()->titleLabel()->text(), SettingsSections::title(section));
            QVERIFY(!view.placeholder()->header()->isVisible());
        }
    }

    // Block Models and Tunnel start afresh each time they are shown.
    void pagesBuiltAfresh()
    {
        SettingsView view(settings(), nullptr, SettingsSection::blockModels);
        view.show();
        // A QPointer turns null when its object is destroyed. The checks follow setSection()
        // directly, so the old page must be deleted within that call, not later through the event
        // loop.
        QPointer<QWidget> first = view.page();
        view.setSection(SettingsSection::tunnel);
        QVERIFY(!first);
        QPointer<QWidget> tunnel = view.page();
        view.setSection(SettingsSection::blockModels);
        QVERIFY(!tunnel);
        QVERIFY(view.blockModelProfilesView());
    }

    // The header pill follows the chat model and provider.
    void chatModelPill()
    {
        SettingsView view(settings(), nullptr, SettingsSection::chat);
        view.resize(900, 600);
        view.show();
        // Fetched once and reused: the header updates this pill in place, and right after each
        // setter, without an event loop run.
        StatusPill *pill = view.chatModelPill();
        QCOMPARE(pill->title(), u"Chat model required"_s);
        QCOMPARE(pill->tint(), AppTheme::systemOrange());
        settings()->applyProviderPreset(u"anthropic"_s);
        settings()->setLlmModel(u"claude"_s);
        QCOMPARE(pill->title(), u"Anthropic"_s);
        QCOMPARE(pill->icon(), u"bubble.left.and.bubble.right"_s);
        QCOMPARE(pill->tint(), AppTheme::accent());
        // The model is still "claude", so the pill shows the fallback preset's title and not the
        // "required" warning.
        settings()->setLlmProvider(u"custom"_s);
        QCOMPARE(pill->title(), u"OpenAI Compatible"_s);
        // Both positions are mapped to the view, as the widgets may have different parents.
        QVERIFY(pill->mapTo(&view, QPoint()).x() > view.header()->titleLabel()->mapTo(&view, QPoint()).x());
    }

    void strip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("wide") << 1000 << true;
        QTest::newRow("narrow") << 420 << false;
    }

    // One row when it fits, else the status above and the buttons at the
    // trailing edge below, at their natural size.
    void strip()
    {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        SettingsView view(settings(), nullptr, SettingsSection::chat);
        view.resize(width, 700);
        view.show();
        SettingsStatusStrip *strip = view.statusStrip();
        // The layout may settle only after show(), so the geometry is read once the strip has its
        // final width.
        QTRY_COMPARE(strip->width(), width);
        QCOMPARE(strip->isOneRow(), oneRow);
        AppButton *test = strip->testButton();
        AppButton *apply = strip->applyButton();
        // Read as written, "&" included (a lone one would be taken for a mnemonic and dropped).
        QCOMPARE(QAccessible::queryAccessibleInterface(apply)->text(QAccessible::Name),
                 QStringLiteral("Apply & Restart Backend"));
        // Equality with the size hint shows that a button is neither stretched in the wide strip
        // nor squeezed in the narrow one.
        QCOMPARE(test->width(), test->sizeHint().width());
        QCOMPARE(apply->width(), apply->sizeHint().width());
        // Both groups are mapped into the strip's coordinates, so their edges can be compared with
        // each other and with its contents rectangle.
        const QRect actions(strip->actions()->mapTo(strip, QPoint()), strip->actions()->size());
        const QRect status(strip->status()->mapTo(strip, QPoint()), strip->status()->size());
        QCOMPARE(actions.right(), strip->contentsRect().right());
        // The header's pill stays on screen, beside or under the heading.
        StatusPill *pill = view.chatModelPill();
        const QRect pillRect(pill->mapTo(view.header(), QPoint()), pill->size());
        QVERIFY(view.header()->rect().contains(pillRect));
        // The header must be exactly as tall as its layout asks for at this width, including when
        // the pill wraps under the heading.
        QCOMPARE(view.header()->height(), view.header()->heightForWidth(width));
        if (oneRow) {
            // In one row the two groups overlap vertically, so the buttons begin above the lower
            // edge of the status.
            QVERIFY(actions.top() < status.bottom());
        } else {
            QVERIFY(actions.top() > status.bottom());
            QVERIFY(strip->note()->isVisible());
        }
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates; the guiless variant provides only a
// QCoreApplication.
QTEST_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
