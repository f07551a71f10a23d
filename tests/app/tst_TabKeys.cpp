/*
 * Presses Tab, Shift+Tab and their Ctrl forms in the application's editors and tables, and checks
 * where the focus goes and that the keys leave the text alone. A data row carries a factory
 * function instead of a widget: the test function creates a Host, hands it to the factory, and
 * gets back the widget to press keys on, already shown in an active window. The Host owns what was
 * shown, so a row leaves no window behind for the next one. The table tests also start the Host's
 * HTTP backend and install its answers before they call the factory, because the client takes its
 * address from that backend. Focus is then brought in with tabInto(), which uses a real key press.
 */
#include "automation/CronJobsModel.h"
#include "automation/CronJobsView.h"
#include "automation/PlaysModel.h"
#include "automation/PlaysView.h"
#include "automation/ScriptEditorView.h"
#include "automation/ScriptsModel.h"
#include "automation/ScriptsTable.h"
#include "automation/ScriptsView.h"
#include "blocks/BlockEditorView.h"
#include "chat/ChatModel.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/PromptEditorSheet.h"
#include "client/AppSettings.h"
#include "memory/AddMemorySheet.h"
#include "memory/FlowEditorView.h"
#include "memory/FlowsView.h"
#include "memory/StackSavedResultsView.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewState.h"
#include "settings/SystemPromptTab.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"

#include "chat/PromptLibraryFixture.h"
#include "settings/SettingsFixture.h"
#include "support/HttpResponder.h"
#include "support/Screenshots.h"
#include "support/TabChain.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Everything the views under test are built from, and the window they are
// shown in: a line field before the view and a button after it, so the
// keyboard always has somewhere to go on either side.
struct Host
{
    // The order of these members matters. They are built from top to bottom, and composer's
    // initialiser needs both the chat and the settings. They are destroyed from bottom to top, so
    // window, and the view inside it, goes before the settings, models and state that the view was
    // given pointers to.
    SettingsFixture settingsFixture;
    PromptLibraryFixture prompts;
    ChatModel chat;
    ComposerState composer{&chat, settingsFixture.settings()};
    SettingsViewState settingsState;
    HttpResponder backend;
    std::unique_ptr<QWidget> window;
    // Both belong to window. They stay null when the view is a dialog, which is shown without
    // neighbours.
    QLineEdit *before = nullptr;
    QPushButton *after = nullptr;

    AppSettings *settings() { return settingsFixture.settings(); }
    // The address is read at the time of the call, so the backend has to be listening before a
    // factory asks for a client.
    APIClient client() const { return APIClient(backend.baseUrl(), u"token"_s); }

    // Shows `view`: a sheet as the window it is, anything else between the
    // field and the button of a window of its own.
    void show(QWidget *view)
    {
        // Either way the Host ends up owning the view: a dialog directly through window, any other
        // widget as a child of the window it is laid out in. A factory must therefore pass a heap
        // object and must not delete it.
        if (qobject_cast<QDialog *>(view)) {
            window.reset(view);
        } else {
            window = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(window.get());
            before = new QLineEdit(window.get());
            before->setAccessibleName(u"before"_s);
            layout->addWidget(before);
            layout->addWidget(view, 1);
            // Created only after the view has joined the window. Qt appends widgets to a window's
            // focus chain as they join it, so this order gives field, view, button.
            after = new QPushButton(u"after"_s, window.get());
            layout->addWidget(after);
            window->resize(1000, 760);
        }
        window->show();
        window->activateWindow();
        // Key presses and focus checks depend on an active window. QVERIFY returns only from the
        // function it stands in, so after a failure here the factory still runs to its end, with
        // the failure already recorded.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

// Null while no widget of the application has the focus, which is why the tests check it before
// using it.
QWidget *focused()
{
    return QApplication::focusWidget();
}

// Gives `widget` the keyboard as a user does: from the stop before it, with Tab.
void tabInto(QWidget *widget)
{
    // Walks the focus chain backwards to the nearest widget that Tab could stop at now: one with
    // Tab focus, visible and enabled. Stops inside the widget itself, such as a switch in a table
    // cell, are passed over, as they do not come before it. The chain is a ring, so the search
    // ends at the widget itself when there is no other stop.
    QWidget *previous = widget->previousInFocusChain();
    while (previous != widget && !((previous->focusPolicy() & Qt::TabFocus) && previous->isVisible()
                                   && previous->isEnabled() && !widget->isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    // A neutral reason for the neighbour; the widget under test then gets its focus from the key
    // press itself, with the reason Qt gives for Tab.
    previous->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(previous, Qt::Key_Tab);
}

// The point is in the widget's own coordinates, while the grabbed image is in device pixels. At a
// ratio of 2, the point (2, 10) is read from pixel (4, 20).
QColor pixelAt(QWidget *widget, const QPoint &point)
{
    return widget->grab().toImage().pixelColor(point * widget->devicePixelRatioF());
}

// Adds up the differences of the three channels and ignores alpha. Differences of 10, 15 and 14
// make 39 and still count as near; one more step in any channel makes 40 and does not.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

// One key press as a data column. Going backwards is usually written as Key_Backtab with Shift,
// since that is how Qt delivers Shift+Tab.
struct Keys
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

using MakeEditor = std::function<QPlainTextEdit *(Host &)>;
// The control Tab is expected to reach from the editor; none: any other one.
using NextStop = std::function<QWidget *(Host &, QPlainTextEdit *)>;

// The factory must show the view as well as return the editor, because tabInto() needs it visible
// in a window with other stops around it.
struct ProseEditor
{
    MakeEditor make;
    NextStop next;
};

// The factory returns the table and not the screen around it, so the tests can press keys on it
// and read its model, viewport and scroll bar directly.
struct TableCase
{
    std::function<QAbstractItemView *(Host &)> make;
};

// The five prompts of Settings → System Prompt, by card.
QPlainTextEdit *promptEditor(Host &host, SystemPromptTab::Prompt prompt)
{
    // The page gets a pointer to the Host's settingsState, so it may not outlive the Host; show()
    // makes sure of that by taking the page over.
    auto *tab = new SystemPromptTab(host.settings(), &host.settingsState);
    host.show(tab);
    return tab->editor(prompt);
}

// A backend answering the four lists with three rows each.
// Serves `count` rows to every table: Flows, Scripts, cron jobs and a
// stack's saved results.
void serveRowsOfEverything(HttpResponder &backend, int count)
{
    // Builds one list. The id is the first letter of the key and the row number, the name is the
    // whole key and the number: "Flow" with a count of 3 gives F1 to F3, named "Flow 1" to "Flow
    // 3". The extra fields are copied into each row first.
    const auto rows = [count](const QString &key, const QString &idKey, const QString &nameKey,
                              const QJsonObject &extra) {
        QJsonArray list;
        for (int i = 1; i <= count; ++i) {
            QJsonObject row = extra;
            row.insert(idKey, key.left(1) + QString::number(i));
            row.insert(nameKey, key + u' ' + QString::number(i));
            list.append(row);
        }
        return list;
    };
    const auto reply = [](const QJsonObject &body) {
        return HttpResponder::Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    const QJsonObject enabled{{u"enabled"_s, true}};
    const QJsonArray flows = rows(u"Flow"_s, u"flow_id"_s, u"name"_s, enabled);
    const QJsonArray scripts = rows(u"Script"_s, u"script_id"_s, u"name"_s, enabled);
    const QJsonArray jobs = rows(u"Job"_s, u"job_id"_s, u"name"_s, {});
    const QJsonArray summaries = rows(u"thread"_s, u"id"_s, u"thread"_s, {{u"summary"_s, u"Roses"_s}});
    // The handler runs long after this function has returned, so it captures the lists and the
    // reply helper by value.
    backend.setHandler([=](const HttpResponder::Request &request) {
        const QByteArray path = request.path();
        if (path == "/tool") {
            // Tool calls share one path and differ only in the name in the request body. A tool
            // other than the two lists gets an empty object.
            const QString tool = QJsonDocument::fromJson(request.body).object().value(u"name"_s).toString();
            if (tool == u"list_flows"_s)
                return reply({{u"flows"_s, flows}});
            if (tool == u"list_scripts"_s)
                return reply({{u"scripts"_s, scripts}});
            return HttpResponder::Response::json(200, "{}");
        }
        // The known paths are tested before the method. Otherwise a GET for the jobs or the saved
        // results would fall into the general answer for GET requests and come back as an empty
        // list of runs.
        if (path == "/cron/jobs")
            return reply({{u"jobs"_s, jobs}});
        if (path == "/stacks/data")
            return reply({{u"summaries"_s, summaries}, {u"clusters"_s, QJsonArray{}}});
        if (request.method == "GET")
            return HttpResponder::Response::json(200, R"({"runs": []})");
        return HttpResponder::Response::json(200, "{}");
    });
}

} // namespace

// QTest::addColumn and QFETCH find a column's type through Qt's meta-type system. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ProseEditor)
Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(MakeEditor)
Q_DECLARE_METATYPE(TableCase)

// Tab in the message box, the prose and code editors and the tables, pressed
// as a user presses it, on the real views offscreen.
class TestTabKeys : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any view is built. The theme has to be in place by then:
    // tablesLeaveOnTab() compares drawn pixels with the theme's accent colour.
    void initTestCase()
    {
        PromptLibraryFixture::prepareApplication();
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    // From the first stop of the System Prompt page to the first one after
    // it, with Tab alone: every prompt editor is on the way, and nothing is
    // written to the stored prompts.
    void tabThroughTheSystemPromptPage()
    {
        SettingsFixture fixture;
        AppSettings *settings = fixture.settings();
        // A known text, so that a tab character typed into the prompt by mistake would show in the
        // comparisons at the end.
        settings->setSystemPrompt(u"Answer briefly."_s);
        const QStringList keys = {u"systemPrompt"_s, u"toolUsagePrompt"_s, u"flowLLMPrompt"_s,
                                  u"contextLLMPrompt"_s, u"trimmerLLMPrompt"_s};
        // Taken after the prompt is set and before the view exists, so a write made while the page
        // is built or while focus passes through it is caught too.
        QVariantList storedBefore;
        for (const QString &key : keys)
            storedBefore.append(fixture.stored(key));

        SettingsView view(settings, nullptr, SettingsSection::systemPrompt);
        view.resize(1000, 760);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        SystemPromptTab *tab = view.systemPromptTab();
        QVERIFY(tab);

        // Searches forwards from the page for the first stop inside it. Coming round to the page
        // itself means that it has none.
        QWidget *first = tab->nextInFocusChain();
        while (first != tab && !(tab->isAncestorOf(first) && (first->focusPolicy() & Qt::TabFocus)
                                 && first->isVisible() && first->isEnabled()))
            first = first->nextInFocusChain();
        QVERIFY(first != tab);
        first->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), first);

        QList<QWidget *> stops{first};
        constexpr int limit = 100;
        // Goes on until the focus is outside the page or lost. The widget outside is appended too,
        // as the last entry. On a page that Tab never leaves, the list grows to 101 entries, which
        // ends the loop and fails the check after it.
        while (focused() && tab->isAncestorOf(focused()) && stops.size() <= limit) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            stops.append(focused());
        }
        QVERIFY2(stops.size() <= limit, "Tab never left the System Prompt page");
        // The loop also ends when no widget has the focus, so that case is ruled out separately
        // from having left the page.
        QVERIFY(focused() && !tab->isAncestorOf(focused()));
        for (SystemPromptTab::Prompt prompt : SystemPromptTab::prompts())
            QVERIFY2(stops.contains(tab->editor(prompt)), qPrintable(tab->editor(prompt)->accessibleName()));
        // Each editor shows that it has the keyboard, by more than its caret.
        for (SystemPromptTab::Prompt prompt : SystemPromptTab::prompts()) {
            // The focus is set directly here, since the walk has already shown that Tab reaches
            // each editor. An empty string from markFault() means that no fault was found.
            tab->editor(prompt)->setFocus(Qt::TabFocusReason);
            const QString fault = TabChain::markFault(tab->editor(prompt));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // The loop above left the focus in the last prompt; the screenshot is meant to show the
        // first.
        tab->editor(SystemPromptTab::Prompt::system)->setFocus(Qt::TabFocusReason);
        QVERIFY(Screenshots::saveSettled(&view, u"system-prompt-editor-focused"_s));
        QVERIFY(stops.indexOf(tab->editor(SystemPromptTab::Prompt::system))
                < stops.indexOf(tab->editor(SystemPromptTab::Prompt::toolUsage)));

        // Three places are compared: the stored values, the settings object and the text in the
        // editor. A change that had reached only one of them would still be found.
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(fixture.stored(keys.at(i)), storedBefore.at(i));
        QCOMPARE(settings->systemPrompt(), u"Answer briefly."_s);
        QCOMPARE(SystemPromptTab::editorText(tab->editor(SystemPromptTab::Prompt::system)), u"Answer briefly."_s);
    }

    // Twelve editors with two ways out each, 24 rows in all. "on" leaves the editor forwards and
    // "back" leaves it backwards.
    void proseEditorsGiveTabAway_data()
    {
        QTest::addColumn<ProseEditor>("editor");
        QTest::addColumn<Keys>("on");
        QTest::addColumn<Keys>("back");

        using Prompt = SystemPromptTab::Prompt;
        const QList<std::pair<const char *, ProseEditor>> editors = {
            {"message box",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *box = new ComposerBox(&host.composer, host.prompts.store());
                  host.show(box);
                  return box->editor();
              },
              [](Host &, QPlainTextEdit *editor) -> QWidget * {
                  // Relies on the editor being a direct child of the ComposerBox. If a container
                  // were put between them, the cast would give null, and this function would have
                  // to look further up.
                  return qobject_cast<ComposerBox *>(editor->parentWidget())->promptPicker();
              }}},
            {"system prompt", {[](Host &host) { return promptEditor(host, Prompt::system); }, {}}},
            {"tool usage prompt", {[](Host &host) { return promptEditor(host, Prompt::toolUsage); }, {}}},
            {"Flow Model prompt", {[](Host &host) { return promptEditor(host, Prompt::flow); }, {}}},
            {"Context Model prompt", {[](Host &host) { return promptEditor(host, Prompt::context); }, {}}},
            {"Trimmer Model prompt", {[](Host &host) { return promptEditor(host, Prompt::trimmer); }, {}}},
            {"memory content",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new AddMemorySheet(std::nullopt, host.settings(), {});
                  host.show(sheet);
                  return sheet->contentEditor();
              },
              {}}},
            {"Flow procedure",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new FlowEditorView(FlowsContext{}, std::nullopt, {});
                  host.show(sheet);
                  return sheet->procedureEditor();
              },
              {}}},
            {"Flow note",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new FlowEditorView(FlowsContext{}, std::nullopt, {});
                  host.show(sheet);
                  return sheet->noteEditor();
              },
              {}}},
            {"Block scope",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new BlockEditorView(std::nullopt, u"main"_s, {}, {});
                  host.show(sheet);
                  return sheet->scopeEditor();
              },
              {}}},
            {"Block summary",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new BlockEditorView(std::nullopt, u"main"_s, {}, {});
                  host.show(sheet);
                  return sheet->summaryEditor();
              },
              {}}},
            {"saved prompt",
             {[](Host &host) -> QPlainTextEdit * {
                  auto *sheet = new PromptEditorSheet(std::nullopt, {});
                  host.show(sheet);
                  return sheet->textField();
              },
              {}}},
        };
        for (const auto &[name, editor] : editors) {
            // The name is completed from the editor and the keys, for example "message box,
            // Ctrl+Tab".
            QTest::addRow("%s, Tab", name) << editor << Keys{Qt::Key_Tab, Qt::NoModifier}
                                           << Keys{Qt::Key_Backtab, Qt::ShiftModifier};
            QTest::addRow("%s, Ctrl+Tab", name) << editor << Keys{Qt::Key_Tab, Qt::ControlModifier}
                                                << Keys{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier};
        }
    }

    // Tab moves on to the next control and Shift+Tab comes back, and neither
    // types into the text.
    void proseEditorsGiveTabAway()
    {
        QFETCH(ProseEditor, editor);
        QFETCH(Keys, on);
        QFETCH(Keys, back);
        Host host;
        QPlainTextEdit *edit = editor.make(host);
        QVERIFY(edit && edit->isVisible());
        tabInto(edit);
        QCOMPARE(focused(), edit);
        // Some editors may already hold text. With the caret at the end, the typed words finish
        // the text whatever stood there, so the check asks for an ending and not for equality.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, u"Water the roses"_s);
        const QString typed = TextFields::plainText(edit);
        QVERIFY(typed.endsWith(u"Water the roses"_s));

        QTest::keyClick(edit, on.key, on.modifiers);
        QVERIFY(focused() && focused() != edit);
        // Focus that jumped to another window would also differ from the editor, so the window is
        // compared as well.
        QCOMPARE(focused()->window(), edit->window());
        if (editor.next)
            QCOMPARE(focused(), editor.next(host, edit));
        QCOMPARE(TextFields::plainText(edit), typed);

        // This press goes to the neighbouring control and not to the editor. Plain Shift+Tab is
        // enough here, whichever keys the row tries on the editor; the same holds for the plain
        // Tab further down.
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), edit);
        // Now out of the other side. Together with the first half this shows that the editor can
        // be left, and entered again, in both directions.
        QTest::keyClick(edit, back.key, back.modifiers);
        QVERIFY(focused() && focused() != edit);
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), edit);
        QCOMPARE(TextFields::plainText(edit), typed);
    }

    // Two editors with two spellings of Ctrl+Shift+Tab, four rows in all. The forward key is the
    // same for all of them and is written in the test itself.
    void codeEditorsKeepTab_data()
    {
        QTest::addColumn<MakeEditor>("make");
        QTest::addColumn<Keys>("back");

        const QList<std::pair<const char *, MakeEditor>> editors = {
            {"Script code",
             [](Host &host) -> QPlainTextEdit * {
                 auto *model = new ScriptsModel(host.settings(), &host.chat);
                 auto *sheet = new ScriptEditorView(ScriptEditor{}, model);
                 host.show(sheet);
                 return sheet->codeField();
             }},
            {"Play source",
             [](Host &host) -> QPlainTextEdit * {
                 auto *model = new PlaysModel(host.settings(), &host.chat);
                 auto *view = new PlaysView(model);
                 host.show(view);
                 return view->editor();
             }},
        };
        for (const auto &[name, make] : editors) {
            // Ctrl+Shift+Tab as X11 reports it, and as it reads when sent with the Tab key.
            QTest::addRow("%s, Backtab", name) << make << Keys{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier};
            QTest::addRow("%s, Shift+Tab", name) << make << Keys{Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier};
        }
    }

    // Tab types a tab; Ctrl+Tab moves on to the next control and
    // Ctrl+Shift+Tab back to the one before, leaving the code as it was.
    void codeEditorsKeepTab()
    {
        QFETCH(MakeEditor, make);
        QFETCH(Keys, back);
        Host host;
        QPlainTextEdit *edit = make(host);
        QVERIFY(edit && edit->isVisible());
        // The editor tells the way out where a user looks and a screen reader reads.
        QVERIFY2(edit->toolTip().contains(u"Ctrl+Tab"_s), qPrintable(edit->toolTip()));
        QVERIFY2(edit->accessibleDescription().contains(u"Ctrl+Tab"_s), qPrintable(edit->accessibleDescription()));
        tabInto(edit);
        QCOMPARE(focused(), edit);
        // Typing replaces the selection, so whatever the editor showed at first is gone and the
        // whole text can be compared exactly.
        edit->selectAll();
        QTest::keyClicks(edit, u"if x:"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Tab);
        QTest::keyClicks(edit, u"go()"_s);
        QCOMPARE(focused(), edit);
        const QString code = TextFields::plainText(edit);
        // Return gives the line break and Tab exactly one tab character. An editor that indented
        // the new line by itself, or put spaces in place of the tab, would fail here.
        QCOMPARE(code, u"if x:\n\tgo()"_s);

        QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
        QWidget *next = focused();
        QVERIFY(next && next != edit);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), edit);

        QTest::keyClick(edit, back.key, back.modifiers);
        QWidget *previous = focused();
        // Comparing with next shows that the key went backwards. A press that moved forwards again
        // would also have left the editor.
        QVERIFY(previous && previous != edit && previous != next);
        QTest::keyClick(previous, Qt::Key_Tab);
        QCOMPARE(focused(), edit);
        QCOMPARE(TextFields::plainText(edit), code);
    }

    // Four tables, used by both table tests. The factories ask the Host for a client, so they may
    // run only once its backend is listening.
    void tablesLeaveOnTab_data()
    {
        QTest::addColumn<TableCase>("table");
        QTest::newRow("Flows") << TableCase{[](Host &host) -> QAbstractItemView * {
            FlowsContext context;
            // The client is made now and copied into the function, which therefore holds no
            // reference to the Host.
            context.client = [client = host.client()] { return std::optional<APIClient>(client); };
            context.group = [] { return u"main"_s; };
            auto *view = new FlowsView(context, &host.chat);
            host.show(view);
            return view->table();
        }};
        QTest::newRow("Scripts") << TableCase{[](Host &host) -> QAbstractItemView * {
            auto *model = new ScriptsModel(host.settings(), &host.chat);
            model->setClient(host.client());
            auto *view = new ScriptsView(model);
            host.show(view);
            return view->table();
        }};
        QTest::newRow("Cron Jobs") << TableCase{[](Host &host) -> QAbstractItemView * {
            CronContext context;
            context.client = [client = host.client()] { return std::optional<APIClient>(client); };
            context.group = [] { return u"main"_s; };
            auto *view = new CronJobsView(context);
            // Long intervals, set before the view is shown, so that polling does not reload the
            // table between two checks.
            view->model()->setPollIntervalsForTesting(600000, 600000);
            host.show(view);
            return view->table();
        }};
        QTest::newRow("saved results") << TableCase{[](Host &host) -> QAbstractItemView * {
            auto *view = new StackSavedResultsView(u"main"_s, 0, host.client());
            host.show(view);
            return view->table();
        }};
    }

    // The arrow keys move the current row, a ring marks it while the keyboard
    // is in the table, and Tab and Shift+Tab leave the table at once.
    void tablesLeaveOnTab()
    {
        QFETCH(TableCase, table);
        Host host;
        // The order counts: first listen, so that there is an address, then install the answers,
        // then build the view that asks for them. The rows arrive later, hence the waiting checks
        // below.
        QVERIFY(host.backend.listen());
        serveRowsOfEverything(host.backend, 3);
        QAbstractItemView *view = table.make(host);
        QTRY_COMPARE(view->model()->rowCount(), 3);
        QTRY_VERIFY(view->isVisible());

        tabInto(view);
        QCOMPARE(focused(), view);
        QTRY_VERIFY(view->currentIndex().isValid());
        // The starting row is read and not assumed. The step down needs a row below it: from row 0
        // of 3, Down leads to row 1.
        const int row = view->currentIndex().row();
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), row + 1);

        // The ring: the accent colour just inside the row's leading edge, and
        // the row drawn otherwise than once the keyboard has left.
        const QModelIndex current = view->currentIndex();
        // The union of the row's cells over all columns, in viewport coordinates. It starts as a
        // null rectangle, which adds nothing to the union.
        QRect rowRect;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            rowRect |= view->visualRect(current.siblingAtColumn(column));
        // Two pixels in from the left edge, at half the row's height. A row that starts at x 0 and
        // fills y 30 to 59 is read at (2, 44).
        const QPoint edge(rowRect.left() + 2, rowRect.center().y());
        QTRY_VERIFY2(near(pixelAt(view->viewport(), edge), AppTheme::accent()),
                     qPrintable(pixelAt(view->viewport(), edge).name()));
        // The row as drawn with the keyboard in the table. It is compared with the same area after
        // Tab, when it must look different.
        const QImage inside = view->viewport()->grab(rowRect).toImage();
        Screenshots::save(view->window(), u"table-row-ring-"_s + QString::fromLatin1(QTest::currentDataTag()));

        QTest::keyClick(view, Qt::Key_Tab);
        QWidget *next = focused();
        // Out of the table, or on to the first row's own control (a switch),
        // which follows the table; never to another cell.
        const auto rowControl = [view](QWidget *widget) {
            // Looks only at the first row's cells, and only at those that hold a widget. A control
            // further down the table would not be accepted as the next stop.
            const QAbstractItemModel *model = view->model();
            for (int column = 0; column < model->columnCount(); ++column)
                if (QWidget *cell = view->indexWidget(model->index(0, column)); cell && cell->isAncestorOf(widget))
                    return true;
            return false;
        };
        QVERIFY(next && next != view && (!view->isAncestorOf(next) || rowControl(next)));
        QTRY_VERIFY(view->viewport()->grab(rowRect).toImage() != inside);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), view);
        // Leaving and coming back must not reset the current row to the first one.
        QCOMPARE(view->currentIndex().row(), row + 1);
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focused() && focused() != view && !view->isAncestorOf(focused()));
    }

    void tableMarkedWithItsRowScrolledAway_data() { tablesLeaveOnTab_data(); }

    // With more rows than it shows, a table scrolled away from its current
    // row still shows that it has the keyboard.
    void tableMarkedWithItsRowScrolledAway()
    {
        QFETCH(TableCase, table);
        Host host;
        QVERIFY(host.backend.listen());
        // Enough rows to give the table a scrolling range. The check on the scroll bar below makes
        // sure of it, as without a range the row could not be scrolled away.
        serveRowsOfEverything(host.backend, 200);
        QAbstractItemView *view = table.make(host);
        QTRY_COMPARE(view->model()->rowCount(), 200);
        QTRY_VERIFY(view->isVisible());

        tabInto(view);
        QCOMPARE(focused(), view);
        QTRY_VERIFY(view->currentIndex().isValid());
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > bar->minimum());
        bar->setValue(bar->maximum());
        // visualRect() is relative to the viewport, so a row scrolled off the top lies at negative
        // y and no longer meets the viewport's rectangle.
        QTRY_VERIFY(!view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
        const QString fault = TabChain::markFault(view);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        Screenshots::save(view->window(), u"table-scrolled-away-"_s + QString::fromLatin1(QTest::currentDataTag()));
    }
};

// The class with Q_OBJECT stands in a source file, so the moc output has to be included at the
// end, once the class is complete.
QTEST_MAIN(TestTabKeys)
#include "tst_TabKeys.moc"
