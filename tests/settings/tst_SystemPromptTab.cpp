/*
 * Drives the prompt settings tab and its variables card through their real widgets and checks what
 * reaches AppSettings. A test builds its own SettingsFixture and a tab on its settings, then
 * types, pastes, clicks or writes a setting directly, and compares widget texts with stored texts
 * in both directions. The table in promptSettings() ties a Prompt to its getter and setter, so
 * loops can also check the prompts that should have stayed untouched. Input that depends on focus
 * needs a shown, active window, which ShownTab provides. The fixture is declared ahead of the tab
 * in each test, so the tab is destroyed while the settings still exist.
 */
#include "SettingsFixture.h"
#include "SettingsTabDriver.h"

#include "client/DefaultPrompts.h"
#include "settings/PromptVariablesCard.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsViewState.h"
#include "settings/SystemPromptTab.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using Prompt = SystemPromptTab::Prompt;
// Test data columns store their cells by meta type, so Prompt has to be known to that system. The
// macro specialises a Qt template and therefore stands at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(SystemPromptTab::Prompt)

namespace {

using Getter = QString (AppSettings::*)() const;
using Setter = void (AppSettings::*)(const QString &);

// Pairs a prompt with the AppSettings member functions that read and write it. The pointers are
// bound to no object, so a caller applies them to its own fixture's settings, as in
// (s->*setting.get)().
struct PromptSetting
{
    Prompt prompt;
    Getter get;
    Setter set;
};

// The order of the entries matters: restoreTextsAreTheDefaults() pairs index i here with index i
// of its own list of defaults, so flow at index 2 has to meet DefaultPrompts::flow().
const QList<PromptSetting> &promptSettings()
{
    // Built on the first call and kept until the program ends, so references to the list and its
    // entries stay valid across calls.
    static const QList<PromptSetting> all = {
        {Prompt::system, &AppSettings::systemPrompt, &AppSettings::setSystemPrompt},
        {Prompt::toolUsage, &AppSettings::toolUsagePrompt, &AppSettings::setToolUsagePrompt},
        {Prompt::flow, &AppSettings::flowLLMPrompt, &AppSettings::setFlowLLMPrompt},
        {Prompt::context, &AppSettings::contextLLMPrompt, &AppSettings::setContextLLMPrompt},
        {Prompt::trimmer, &AppSettings::trimmerLLMPrompt, &AppSettings::setTrimmerLLMPrompt},
    };
    return all;
}

// Searches the table for the prompt's getter. A prompt without an entry gives a null string, which
// compares equal to an empty one, so a new Prompt needs its table entry before a test can tell it
// from a cleared prompt.
QString storedPrompt(AppSettings *s, Prompt prompt)
{
    for (const PromptSetting &setting : promptSettings()) {
        if (setting.prompt == prompt)
            return (s->*setting.get)();
    }
    return {};
}

// Empties the editor by keyboard, so the change takes the same path to the settings as a user's
// edit. Qt maps ControlModifier to the Command key on macOS, which keeps the select-all shortcut
// right there too.
void clearEditor(QPlainTextEdit *editor)
{
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
}

// A tab in a window of its own, active, so that fields take the keyboard focus.
struct ShownTab
{
    explicit ShownTab(AppSettings *settings) : tab(settings, &state)
    {
        tab.resize(1000, 900);
        tab.show();
        // This only asks the window system for activation, which may come later. A test that
        // checks hasFocus() has to wait for it, as rowValueEditing() does.
        tab.activateWindow();
    }
    PromptVariablesCard *card() { return tab.variablesCard(); }

    // Members are built in declaration order and destroyed in reverse. The tab receives the
    // address of this state, so the state has to stay above it to outlive it.
    SettingsViewState state;
    SystemPromptTab tab;
};

// Goes through the clipboard and the platform's paste shortcut, so line breaks reach the field's
// own paste handling. Whatever the clipboard held before is lost.
void paste(QLineEdit *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
}

// Replaces the field's text as a user would. The old text is deleted first, so a field bound to a
// setting passes through an empty value before the new one arrives. An empty text with pasted
// false simply leaves the field empty.
void enter(QLineEdit *field, const QString &text, bool pasted)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    if (pasted)
        paste(field, text);
    else
        QTest::keyClicks(field, text);
}

// Collects nested labels too, in the order findChildren() returns them. rows() depends on that
// order: it takes the first text as the placeholder, the second as the description and the last as
// the tag.
QStringList labelTexts(QWidget *row)
{
    QStringList texts;
    for (QLabel *label : row->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. A failed check returns from the test function at once,
// so fixtures and tabs live on the stack and are torn down on that path as well.
class TestSystemPromptTab : public QObject
{
    Q_OBJECT

private slots:
    // Size and line count pin a built-in text without repeating it, so an edit to a default prompt
    // must be matched here. Characters are UTF-16 units, as QString::size() counts them. The
    // trimmer's button has a label of its own.
    void restore_data()
    {
        QTest::addColumn<Prompt>("prompt");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("button");
        QTest::newRow("system") << Prompt::system << 408 << 1 << u"Restore default"_s;
        QTest::newRow("tool usage") << Prompt::toolUsage << 202 << 3 << u"Restore default"_s;
        QTest::newRow("trimmer") << Prompt::trimmer << 311 << 3 << u"Reset to Default"_s;
        QTest::newRow("context") << Prompt::context << 1207 << 29 << u"Restore default"_s;
        QTest::newRow("flow") << Prompt::flow << 3853 << 66 << u"Restore default"_s;
    }

    // Clearing an editor stores an empty text; its restore button writes the
    // built-in text back, to its own setting only.
    void restore()
    {
        QFETCH(Prompt, prompt);
        QFETCH(int, characters);
        QFETCH(int, lines);
        QFETCH(QString, button);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Each prompt gets a different text, ending in its enum number, so a restore that wrote to
        // the wrong setting would show in the loop at the end.
        for (const PromptSetting &setting : promptSettings())
            (s->*setting.set)(u"custom text of "_s + QString::number(int(setting.prompt)));
        s->setSystemPromptVariable(u"topic"_s, u"cooking"_s);
        const QString variablesBefore = s->systemPromptVariables();

        ShownTab shown(s);
        SystemPromptTab &tab = shown.tab;
        QPlainTextEdit *editor = tab.editor(prompt);
        clearEditor(editor);
        // An emptied editor has to leave an empty setting. If the getter answered an empty text
        // with the default, the restore below would prove nothing.
        QCOMPARE(storedPrompt(s, prompt), QString());
        QCOMPARE(SystemPromptTab::editorText(editor), QString());

        AppButton *restore = tab.restoreButton(prompt);
        QCOMPARE(restore->text(), button);
        QVERIFY(restore->isEnabled());
        QTest::mouseClick(restore, Qt::LeftButton);

        const QString restored = storedPrompt(s, prompt);
        QCOMPARE(restored.size(), characters);
        // The text must not end in a line feed, so n lines hold n - 1 of them: the tool usage
        // prompt has 2 and counts as 3 lines.
        QCOMPARE(restored.count(u'\n') + 1, lines);
        QVERIFY(!restored.endsWith(u'\n'));
        QCOMPARE(SystemPromptTab::editorText(editor), restored);
        for (const PromptSetting &setting : promptSettings()) {
            if (setting.prompt != prompt)
                QCOMPARE((s->*setting.get)(), u"custom text of "_s + QString::number(int(setting.prompt)));
        }
        QCOMPARE(s->systemPromptVariables(), variablesBefore);
    }

    // The restore texts are the settings' own defaults.
    void restoreTextsAreTheDefaults()
    {
        // No prompt is written in this test, so the getters and the editors show what a user sees
        // who has changed nothing.
        SettingsFixture f;
        const QList<QString> defaults = {DefaultPrompts::system(), DefaultPrompts::toolUsage(), DefaultPrompts::flow(),
                                         DefaultPrompts::context(), DefaultPrompts::trimmer()};
        ShownTab shown(f.settings());
        for (int i = 0; i < promptSettings().size(); ++i) {
            const PromptSetting &setting = promptSettings().at(i);
            QCOMPARE((f.settings()->*setting.get)(), defaults.at(i));
            QCOMPARE(SystemPromptTab::editorText(shown.tab.editor(setting.prompt)), defaults.at(i));
        }
    }

    // Typing stores at once and the cursor stays where the user typed; a
    // change made elsewhere replaces the editor's text.
    void editorsBoundBothWays()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setSystemPrompt(u"Hello world"_s);
        ShownTab shown(s);
        QPlainTextEdit *editor = shown.tab.editor(Prompt::system);
        editor->setFocus();
        // textCursor() returns a copy, so the moved cursor has to be set on the editor again to
        // take effect. Position 5 lies right behind "Hello".
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(5);
        editor->setTextCursor(cursor);
        QTest::keyClicks(editor, u", dear"_s);
        QCOMPARE(s->systemPrompt(), u"Hello, dear world"_s);
        QCOMPARE(f.stored(u"systemPrompt"_s).toString(), u"Hello, dear world"_s);
        // The six characters of ", dear" move the cursor from 5 to 11. Writing the stored text
        // back with setPlainText() would send it to the start, and the next key would land in the
        // wrong place.
        QCOMPARE(editor->textCursor().position(), 11);

        // Line breaks and non-breaking spaces are stored as typed.
        QTest::keyClick(editor, Qt::Key_Return);
        // QPlainTextEdit::toPlainText() returns U+00A0 as an ordinary space, so the check below
        // fails if that result is stored as it is.
        QTest::keyClicks(editor, u"a\u00a0b"_s);
        QCOMPARE(s->systemPrompt(), u"Hello, dear\na\u00a0b world"_s);

        s->setSystemPrompt(u"From elsewhere"_s);
        QCOMPARE(SystemPromptTab::editorText(editor), u"From elsewhere"_s);
        QCOMPARE(s->toolUsagePrompt(), DefaultPrompts::toolUsage());
    }

    // The limits apply to the widget around the editor, not to the editor itself. A maximum of 0
    // makes editorHeights() skip its upper check.
    void editorHeights_data()
    {
        QTest::addColumn<Prompt>("prompt");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum"); // 0: none
        QTest::newRow("system") << Prompt::system << 220 << 420;
        QTest::newRow("tool usage") << Prompt::toolUsage << 120 << 240;
        QTest::newRow("flow") << Prompt::flow << 280 << 0;
        QTest::newRow("context") << Prompt::context << 260 << 0;
        QTest::newRow("trimmer") << Prompt::trimmer << 150 << 0;
    }

    // Every editor keeps its minimum; on a very tall page the capped ones
    // stop at their maximum.
    void editorHeights()
    {
        QFETCH(Prompt, prompt);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        SettingsFixture f;
        SystemPromptTab tab(f.settings(), nullptr);
        // The five minimums add up to 1030, so 6000 leaves plenty of height to share out and puts
        // the caps to the test. The 700 used further down is less than that sum, so the page then
        // has to scroll.
        tab.resize(1000, 6000);
        tab.show();
        QWidget *well = tab.editor(prompt)->parentWidget();
        QTRY_VERIFY(well->height() >= minimum);
        if (maximum > 0)
            QVERIFY2(well->height() <= maximum, qPrintable(QString::number(well->height())));

        // In a window shorter than the page, the page scrolls; nothing is squeezed.
        tab.resize(900, 700);
        // The scroll range turns positive only once the smaller size has been laid out. Without
        // this wait, the heights below could still be those of the tall page.
        QTRY_VERIFY(tab.page()->verticalScrollBar()->maximum() > 0);
        QVERIFY2(well->height() >= minimum, qPrintable(QString::number(well->height())));
        for (QWidget *row : tab.variablesCard()->builtInRows())
            QVERIFY(row->height() >= row->sizeHint().height());

    }

    // Long texts scroll inside their editors.
    void longTextsScroll()
    {
        SettingsFixture f;
        SystemPromptTab tab(f.settings(), nullptr);
        tab.resize(1000, 900);
        tab.show();
        // A scroll bar maximum above 0 means that the text is taller than the viewport. The flow
        // prompt is the longest default, with 66 lines in restore_data().
        QTRY_VERIFY(tab.editor(Prompt::flow)->verticalScrollBar()->maximum() > 0);
    }

    void cardTexts()
    {
        SettingsFixture f;
        ShownTab shown(f.settings());
        const QStringList titles = {u"System prompt"_s, u"Tool usage prompt"_s, u"Flow Model prompt"_s,
                                    u"Context Model prompt"_s, u"Trimmer Model prompt"_s};
        // Index i pairs a title with SystemPromptTab::prompts(), a list separate from
        // promptSettings(), so that list has to keep this order as well.
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(shown.tab.titleLabel(SystemPromptTab::prompts().at(i))->text(), titles.at(i));
        const QStringList flow = labelTexts(shown.tab.card(Prompt::flow));
        QVERIFY(flow.contains(u"This setting is exported as RAG_FLOW_LLM_PROMPT and applies to the dedicated Flow "
                              "Model after the backend restarts."_s));
        // The variables card comes last.
        QWidget *column = shown.tab.page()->column();
        // y() counts from the top of the parent widget, so the variables card is first shown to
        // sit directly in the page's column before its position is compared.
        QVERIFY(shown.card()->parentWidget() == column);
        QVERIFY(shown.card()->y() > shown.tab.card(Prompt::trimmer)->y());
    }

    // The button depends only on whether the name has something besides blanks, not on whether it
    // will be accepted: "a b" enables it although add() shows that name being refused.
    void addButtonEnabled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << u"   "_s << false;
        QTest::newRow("refused name") << u"a b"_s << true;
        QTest::newRow("blanks round a name") << u" topic "_s << true;
    }

    void addButtonEnabled()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        SettingsFixture f;
        ShownTab shown(f.settings());
        enter(shown.card()->nameField(), name, false);
        QCOMPARE(shown.card()->addButton()->isEnabled(), enabled);
    }

    // Each row stands for one click on Add. The stored column is the whole text, one name=value
    // per line, so changes to other variables would show as well. A false in the cleared column
    // means that both fields must keep what they held.
    void add_data()
    {
        QTest::addColumn<QString>("seed");   // stored before
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("pasted");    // the value pasted rather than typed
        QTest::addColumn<QString>("stored"); // the stored text after Add
        QTest::addColumn<bool>("cleared");   // both fields empty after Add
        QTest::addColumn<QString>("count");

        QTest::newRow("blanks round the name") << "" << " topic " << "cooking" << false << "topic=cooking" << true
                                               << "1 custom";
        // Names of built-in placeholders are refused, as are names with a dot, a blank or braces.
        // Nothing is stored, and the fields stay filled so the name can be corrected.
        for (const char *refused : {"datetime", "group", "contextremain", "a.b", "a b", "{x}"})
            QTest::newRow(refused) << "" << refused << "v" << false << "" << false << "0 custom";
        // "Datetime" passes where "datetime" does not, so the reserved names are compared with
        // case.
        for (const char *accepted : {"Datetime", "my_var", "my-var", "item2"})
            QTest::newRow(accepted) << "" << accepted << "v" << false << QString::fromUtf8(accepted) + u"=v"_s
                                    << true << "1 custom";
        // The variable is stored with its blanks but read back without them. "spaced out" differs
        // from the field's "  spaced out  ", so the fields stay filled even though the count has
        // gone up to 1.
        QTest::newRow("blanks round the value") << "" << "topic" << "  spaced out  " << false
                                                << "topic=  spaced out  " << false << "1 custom";
        QTest::newRow("empty value") << "" << "topic" << "" << false << "topic=" << true << "1 custom";
        // Only the first equals sign separates name from value, so "topic=b=c" reads back as "b=c"
        // and matches the field.
        QTest::newRow("equals sign in the value") << "" << "topic" << "b=c" << false << "topic=b=c" << true
                                                  << "1 custom";
        QTest::newRow("existing name") << "alpha=1\ntopic=old" << "topic" << "new" << false << "alpha=1\ntopic=new"
                                       << true << "2 custom";
        // The field takes the break out, so "a\nx=y" becomes "ax=y". Had the break reached the
        // stored text, "x=y" would have become a line and so a variable of its own.
        QTest::newRow("pasted line feed") << "" << "v" << "a\nx=y" << true << "v=ax=y" << true << "1 custom";
        QTest::newRow("pasted line separator") << "" << "v" << u"a\u2028x=y"_s << true << "v=ax=y" << true
                                               << "1 custom";
        QTest::newRow("pasted carriage return") << "" << "v" << "a\r\nx=y\r" << true << "v=ax=y" << true
                                                << "1 custom";
        // Add rewrites the whole text from the parsed variables. The note, the line without an
        // equals sign and the name with a blank yield no variable and vanish; the other two are
        // sorted in with alpha.
        QTest::newRow("sorted, skipped lines dropped")
            << "zeta=1\n# note\nno equals\nbad name=2\nbeta=3" << "alpha" << "0" << false << "alpha=0\nbeta=3\nzeta=1"
            << true << "3 custom";
    }

    // Add stores through the settings and clears the fields only when the
    // value read back is exactly the field's text.
    void add()
    {
        QFETCH(QString, seed);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, pasted);
        QFETCH(QString, stored);
        QFETCH(bool, cleared);
        QFETCH(QString, count);
        SettingsFixture f;
        AppSettings *s = f.settings();
        if (!seed.isEmpty())
            s->setSystemPromptVariables(seed);
        ShownTab shown(s);
        PromptVariablesCard *card = shown.card();
        enter(card->nameField(), name, false);
        enter(card->valueField(), value, pasted);
        // Read before the click, since Add may clear the field. It can differ from the value
        // column, because a pasted "a\r\nx=y\r" shows as "ax=y".
        const QString valueShown = card->valueField()->text();
        QVERIFY(!valueShown.contains(u'\n') && !valueShown.contains(u'\r') && !valueShown.contains(QChar(0x2028)));

        QTest::mouseClick(card->addButton(), Qt::LeftButton);
        QCOMPARE(s->systemPromptVariables(), stored);
        QVERIFY(!s->parsedSystemPromptVariables().contains(u"x"_s));
        QCOMPARE(card->countLabel()->text(), count);
        QCOMPARE(card->nameField()->text(), cleared ? QString() : name);
        QCOMPARE(card->valueField()->text(), cleared ? QString() : valueShown);
        // The view state has to follow the name field in both outcomes, cleared or kept; otherwise
        // a tab built later on the same state would bring back an old name.
        QCOMPARE(shown.state.newSystemPromptVariableName(), card->nameField()->text());
        QCOMPARE(card->rowNames(), s->parsedSystemPromptVariables().keys());
        // A refused name leaves no row to look up, so the row's field is compared only when the
        // variable exists.
        if (s->parsedSystemPromptVariables().contains(u"topic"_s))
            QCOMPARE(card->rowValueField(u"topic"_s)->text(), s->parsedSystemPromptVariables().value(u"topic"_s));
    }

    // Return in either field adds nothing.
    void returnDoesNothing()
    {
        SettingsFixture f;
        ShownTab shown(f.settings());
        PromptVariablesCard *card = shown.card();
        enter(card->nameField(), u"topic"_s, false);
        // The name alone already enables Add, so this Return would store "topic=" if it triggered
        // the button. The second one tries the same with both fields filled.
        QTest::keyClick(card->nameField(), Qt::Key_Return);
        enter(card->valueField(), u"cooking"_s, false);
        QTest::keyClick(card->valueField(), Qt::Key_Return);
        QCOMPARE(f.settings()->systemPromptVariables(), QString());
        QCOMPARE(card->nameField()->text(), u"topic"_s);
        QCOMPARE(card->valueField()->text(), u"cooking"_s);
    }

    // The add row's texts are the view's state: they survive the page.
    void addRowKeptInViewState()
    {
        SettingsFixture f;
        SettingsViewState state;
        {
            // The block destroys this tab before the next one is built, so the texts can reach the
            // second tab only through the state, which outlives both.
            SystemPromptTab tab(f.settings(), &state);
            // This tab is not shown. QTest sends the keys straight to the widget it is given, so
            // typing works here without focus.
            QTest::keyClicks(tab.variablesCard()->nameField(), u"draft"_s);
            QTest::keyClicks(tab.variablesCard()->valueField(), u"text"_s);
        }
        SystemPromptTab again(f.settings(), &state);
        QCOMPARE(again.variablesCard()->nameField()->text(), u"draft"_s);
        QCOMPARE(again.variablesCard()->valueField()->text(), u"text"_s);
        // The button's state has to be worked out from the restored name when the card is built,
        // not only when the user types.
        QVERIFY(again.variablesCard()->addButton()->isEnabled());
    }

    // The built-in rows in their order, each tagged; custom rows by code
    // point, each with its placeholder and remove button.
    void rows()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        ShownTab shown(s);
        PromptVariablesCard *card = shown.card();
        QCOMPARE(card->countLabel()->text(), u"0 custom"_s);
        // isVisible() is true only while the parents are shown too, so this check needs the shown
        // tab.
        QVERIFY(card->emptyNote()->isVisible());
        QCOMPARE(card->emptyNote()->text(), u"No custom variables have been added yet."_s);

        const QStringList placeholders = {u"{datetime}"_s, u"{group}"_s, u"{contextremain}"_s,
                                          u"{max_tool_rounds}"_s, u"{max_tool_calls}"_s, u"{tool_calls_used}"_s,
                                          u"{tool_calls_remaining}"_s, u"{tool_rounds_used}"_s,
                                          u"{tool_rounds_remaining}"_s};
        QCOMPARE(card->builtInRows().size(), placeholders.size());
        for (int i = 0; i < placeholders.size(); ++i) {
            const QStringList texts = labelTexts(card->builtInRows().at(i));
            QCOMPARE(texts.first(), placeholders.at(i));
            QCOMPARE(texts.last(), u"Automatic"_s);
        }
        QCOMPARE(labelTexts(card->builtInRows().at(2)).at(1), u"Estimated remaining chat-context tokens"_s);

        // U+FF46 sorts before U+1D538 by code point, after it by UTF-16 unit.
        s->setSystemPromptVariables(u"b=1\n\U0001D538=2\n\uFF46=3\nZ=4\na=5"_s);
        // By code point Z (0x5A) comes before a (0x61). U+1D538 is held as a surrogate pair
        // starting with 0xD835, which is less than 0xFF46, so QString's own comparison would swap
        // the last two names.
        QCOMPARE(card->rowNames(), (QStringList{u"Z"_s, u"a"_s, u"b"_s, u"\uFF46"_s, u"\U0001D538"_s}));
        QVERIFY(!card->emptyNote()->isVisible());
        QCOMPARE(card->countLabel()->text(), u"5 custom"_s);
        QLabel *placeholder = card->rowPlaceholder(u"b"_s);
        QCOMPARE(placeholder->text(), u"{b}"_s);
        // The width does not follow the text: even the three characters of "{b}" take 130 pixels.
        QCOMPARE(placeholder->width(), 130);
        QCOMPARE(card->rowValueField(u"b"_s)->text(), u"1"_s);
        QCOMPARE(card->rowRemoveButton(u"b"_s)->toolTip(), plainToolTip(u"Remove b"_s));

        // A change elsewhere shows in the row.
        s->setSystemPromptVariable(u"b"_s, u"changed"_s);
        QCOMPARE(card->rowValueField(u"b"_s)->text(), u"changed"_s);
    }

    // Removing rows, down to the last, which leaves the stored text empty.
    void remove()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setSystemPromptVariables(u"a=1\nb=2"_s);
        ShownTab shown(s);
        PromptVariablesCard *card = shown.card();
        QTest::mouseClick(card->rowRemoveButton(u"a"_s), Qt::LeftButton);
        QCOMPARE(s->systemPromptVariables(), u"b=2"_s);
        QCOMPARE(card->rowNames(), QStringList{u"b"_s});
        QCOMPARE(card->countLabel()->text(), u"1 custom"_s);
        // The wait lets the event loop run until the remaining row is visible. The button is
        // looked up again for each use, so no pointer is kept across a removal that may have
        // replaced the widgets.
        QTRY_VERIFY(card->rowRemoveButton(u"b"_s)->isVisible());
        QTest::mouseClick(card->rowRemoveButton(u"b"_s), Qt::LeftButton);
        QCOMPARE(s->systemPromptVariables(), QString());
        QCOMPARE(f.stored(u"systemPromptVariables"_s).toString(), QString());
        QVERIFY(card->rowNames().isEmpty());
        QVERIFY(card->emptyNote()->isVisible());
        QCOMPARE(card->countLabel()->text(), u"0 custom"_s);
    }

    // A row's field stores each edit but keeps its own text while it has the
    // focus; it shows the stored, trimmed value once editing ends.
    void rowValueEditing()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setSystemPromptVariables(u"greeting=x\nother=y"_s);
        ShownTab shown(s);
        // hasFocus() holds only in the active window, and this test turns on focus entering and
        // leaving a field, so activation has to be complete first.
        QVERIFY(QTest::qWaitForWindowActive(&shown.tab));
        PromptVariablesCard *card = shown.card();
        QLineEdit *field = card->rowValueField(u"greeting"_s);
        enter(field, u"hello world"_s, false);
        QVERIFY(field->hasFocus());
        QCOMPARE(s->parsedSystemPromptVariables().value(u"greeting"_s), u"hello world"_s);
        QCOMPARE(field->text(), u"hello world"_s);
        // Each key changed the settings and so notified the card. The row has to keep the same
        // widget through that, or the focus and the cursor would be lost in the middle of a word.
        QCOMPARE(card->rowValueField(u"greeting"_s), field);

        QTest::keyClicks(field, u"  "_s);
        // While focused, the field runs ahead of the parsed value by the two trailing blanks. If
        // the trimmed text were written back at once, nobody could type a space between two words.
        QCOMPARE(field->text(), u"hello world  "_s);
        QCOMPARE(s->parsedSystemPromptVariables().value(u"greeting"_s), u"hello world"_s);
        // Moving the focus to another row ends the editing, and the first field then takes over
        // the trimmed value.
        card->rowValueField(u"other"_s)->setFocus();
        QCOMPARE(field->text(), u"hello world"_s);

        // A pasted line break is taken out; no second variable appears.
        enter(field, u"a\nx=y"_s, true);
        QCOMPARE(field->text(), u"ax=y"_s);
        QCOMPARE(s->systemPromptVariables(), u"greeting=ax=y\nother=y"_s);
    }

    // With VANTREL_SCREENSHOT_DIR set: the page in a window, and the whole column.
    void screenshot()
    {
        if (!Screenshots::enabled())
            QSKIP("VANTREL_SCREENSHOT_DIR not set");
        SettingsFixture f;
        f.settings()->setSystemPromptVariables(u"project=Vantrel Studio\ntone=friendly and concise"_s);
        SettingsViewState state;
        SystemPromptTab tab(f.settings(), &state);
        tab.resize(900, 1500);
        tab.show();
        // Even at 1500 pixels the page is taller than the window. Waiting for the scroll range
        // also makes sure that the maximum used for the second picture comes from a finished
        // layout.
        QTRY_VERIFY(tab.page()->verticalScrollBar()->maximum() > 0);
        QVERIFY(Screenshots::save(&tab, QStringLiteral("system-prompt")));
        tab.page()->verticalScrollBar()->setValue(tab.page()->verticalScrollBar()->maximum());
        QVERIFY(Screenshots::save(&tab, QStringLiteral("system-prompt-end")));
    }
};

// The widgets need the application object that QTEST_MAIN creates. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestSystemPromptTab)
#include "tst_SystemPromptTab.moc"
