/*
 * Builds one card per prompt from a description of its look, and keeps the card's editor in step
 * with one string setting. The constructor walks prompts(); for each prompt buildCard() takes the
 * look from lookOf(), lays out header, captions and editor, and hands the editor to bindPrompt().
 * From there an edit goes to the setting's setter, and the change signal comes back to the editor.
 * The restore button writes the default text through the same setter, so the editor follows by the
 * signal and not directly. The accessors find a finished card by its prompt.
 */
#include "settings/SystemPromptTab.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"

#include "client/AppSettings.h"
#include "client/DefaultPrompts.h"
#include "settings/PromptVariablesCard.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

using TextStyle = AppFont::TextStyle;

namespace {

// How each card looks and which setting it edits.
struct CardLook
{
    QString title;
    QString symbol;        // empty: no symbol before the title
    QString headerCaption; // empty: a one-line header
    QString restoreTitle;
    int minimumHeight;
    int maximumHeight;     // 0: grows with the page
    QString captionAbove;  // between the header and the editor
    QString captionBelow;
    int spacing;
    bool plainSurface;     // the Trimmer editor's lighter look
    // The setting is reached through member pointers, so one binding routine serves every prompt.
    // Getter, setter and signal must belong to the same setting: bindPrompt() compares what the
    // getter returns with the text it has just stored.
    QString (AppSettings::*get)() const;
    void (AppSettings::*set)(const QString &);
    void (AppSettings::*changed)();
    QString (*defaultText)();
};

// The initialisers are positional and must follow the field order of CardLook; two neighbouring
// strings or heights that swap places still compile. Leaving out a default label lets the compiler
// warn when a new enumerator has no case here.
CardLook lookOf(SystemPromptTab::Prompt prompt)
{
    using Prompt = SystemPromptTab::Prompt;
    const QString restore = QStringLiteral("Restore default");
    switch (prompt) {
    case Prompt::system:
        // With an empty symbol and a header caption, this card gets a plain title over its
        // caption, and its well stays between 220 and 420 pixels high.
        return {QStringLiteral("System prompt"), QString(),
                QStringLiteral("Everything sent with each user message. Variables are expanded at request time."),
                restore, 220, 420, QString(), QString(), 12, false, &AppSettings::systemPrompt,
                &AppSettings::setSystemPrompt, &AppSettings::systemPromptChanged, &DefaultPrompts::system};
    case Prompt::toolUsage:
        return {QStringLiteral("Tool usage prompt"), QString(),
                QStringLiteral("Sent as a separate user message after tool execution. Variables are expanded for "
                               "each follow-up model request; the base system prompt is added only once on the "
                               "first request."),
                restore, 120, 240, QString(),
                QStringLiteral("This block is omitted before the first model request in a turn. After tools run, it "
                               "is sent as a separate user message on each follow-up tool round; the base system "
                               "prompt is not re-added."),
                12, false, &AppSettings::toolUsagePrompt, &AppSettings::setToolUsagePrompt,
                &AppSettings::toolUsagePromptChanged, &DefaultPrompts::toolUsage};
    case Prompt::flow:
        // The 0 after 280 sets no upper limit, so the well starts at 280 pixels and can take up
        // spare height.
        return {QStringLiteral("Flow Model prompt"), QStringLiteral("arrow.triangle.branch"),
                QStringLiteral("Configure the dedicated Flow Model system prompt here with the other prompt settings. "
                               "This prompt is used by the Flow Model, not inserted into the Chat Model "
                               "conversation."),
                restore, 280, 0, QString(),
                QStringLiteral("This setting is exported as RAG_FLOW_LLM_PROMPT and applies to the dedicated Flow "
                               "Model after the backend restarts."),
                12, false, &AppSettings::flowLLMPrompt, &AppSettings::setFlowLLMPrompt,
                &AppSettings::flowLLMPromptChanged, &DefaultPrompts::flow};
    case Prompt::context:
        return {QStringLiteral("Context Model prompt"), QStringLiteral("text.bubble"), QString(), restore, 260, 0,
                QString(),
                QStringLiteral("Controls the dedicated Context Model system prompt. It receives the compact existing "
                               "context plus one completed user/assistant event and its tool trace, then returns "
                               "only the structured turn-memory update. Request progress/status are finalized "
                               "separately after the final assistant response."),
                10, false, &AppSettings::contextLLMPrompt, &AppSettings::setContextLLMPrompt,
                &AppSettings::contextLLMPromptChanged, &DefaultPrompts::context};
    case Prompt::trimmer:
        // The empty third value keeps the header to one line; the explanation goes between the
        // header and the editor instead of below it.
        return {QStringLiteral("Trimmer Model prompt"), QStringLiteral("text.alignleft"), QString(),
                QStringLiteral("Reset to Default"), 150, 0,
                QStringLiteral("This is the dedicated system prompt for the Trimmer Model. On every part call, the "
                               "current USER REQUEST is appended to the user input along with one bounded part of "
                               "tool results. Parts are planned before summarization, processed sequentially, and "
                               "combined within the chat model's overall target. {trimlimit} is replaced with that "
                               "part's token target."),
                QString(), 12, true, &AppSettings::trimmerLLMPrompt, &AppSettings::setTrimmerLLMPrompt,
                &AppSettings::trimmerLLMPromptChanged, &DefaultPrompts::trimmer};
    }
    // Each enumerator has returned by now; this only gives a result for a value outside the
    // enumeration, with every member pointer null.
    return {};
}

// The rounded well a prompt editor sits in: a faint fill and outline, or, for
// the Trimmer card, the text background at 55 % with no outline.
class EditorWell : public QWidget
{
public:
    EditorWell(bool plainSurface, QWidget *parent) : QWidget(parent), m_plain(plainSurface) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side centres the one-pixel outline on whole pixels and keeps it
        // inside the widget: a width of 100 gives a shape from 0.5 to 99.5.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = continuousRoundedRect(area, 8);
        // Returning before a pen is set is what leaves this look without an outline.
        if (m_plain) {
            painter.fillPath(shape, AppTheme::withOpacity(palette().color(QPalette::Base), 0.55));
            return;
        }
        // Black at an alpha of 26 out of 255, about 10 %. The outline uses it as it stands, the
        // fill goes through withOpacity() first.
        const QColor quaternary(0, 0, 0, 26);
        painter.fillPath(shape, AppTheme::withOpacity(quaternary, 0.35));
        painter.setPen(QPen(quaternary, 1));
        painter.drawPath(shape);
    }

private:
    bool m_plain;
};

// Gives back two widgets: the editor as the result, for binding, and the frame around it through
// `well`, for the card's layout. `well` is written unconditionally, so it must not be null. The
// editor is a child of the frame and is destroyed with it.
QPlainTextEdit *promptEditor(const CardLook &look, QWidget *parent, QWidget **well)
{
    auto *frame = new EditorWell(look.plainSurface, parent);
    auto *layout = new QVBoxLayout(frame);
    const int inset = look.plainSurface ? 6 : 8;
    layout->setContentsMargins(inset, inset, inset, inset);
    auto *editor = new QPlainTextEdit(frame);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(AppFont::monospaced(AppFont::textStyleSize(TextStyle::Body)));
    // The visible title is a separate label, so the editor carries the name itself for screen
    // readers.
    editor->setAccessibleName(look.title);
    // Tab moves on to the next control; it never types into the stored prompt.
    TabKeys::movesFocus(editor);
    // Lines wrap at the editor's width, so only the vertical bar is needed.
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The well paints the background; the editor's own stays clear.
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(editor);

    frame->setMinimumHeight(look.minimumHeight);
    // Zero must not be passed on: as a real maximum it would squash the well to nothing, while
    // leaving Qt's default in place means no limit.
    if (look.maximumHeight > 0)
        frame->setMaximumHeight(look.maximumHeight);
    // Works together with the stretch of 1 that buildCard() gives the well, so the card's spare
    // height goes to the editor and not to the captions.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    *well = frame;
    return editor;
}

// Binds an editor both ways: each edit is stored at once; a change from
// elsewhere (a restore) replaces the text, while the echo of the editor's own
// edit matches it and leaves the editor (and its cursor) alone.
void bindPrompt(QPlainTextEdit *editor, AppSettings *settings, const CardLook &look)
{
    // Filled before anything is connected, so showing the stored text does not store it again.
    editor->setPlainText((settings->*look.get)());
    // Shared by both handlers, which keep it alive after this function returns. It is true while a
    // value from the settings is being put into the editor: setPlainText() emits textChanged, and
    // the first handler would otherwise write that text back.
    auto showing = std::make_shared<bool>(false);
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, settings, set = look.set, showing] {
        if (!*showing)
            (settings->*set)(SystemPromptTab::editorText(editor));
    });
    // Typing "c" after "ab" stores "abc"; when the signal arrives, both sides read "abc" and
    // nothing happens. A restore brings a different value and goes on to replace the text. The
    // editor is the context of both connections, so they end with it.
    QObject::connect(settings, look.changed, editor, [editor, settings, get = look.get, showing] {
        const QString value = (settings->*get)();
        if (SystemPromptTab::editorText(editor) == value)
            return;
        *showing = true;
        // This also clears the editor's undo history, so a restore cannot be undone from the
        // keyboard.
        editor->setPlainText(value);
        *showing = false;
    });
}

} // namespace

// The order here is the order of the cards on the page. A new prompt needs an entry in this list
// as well as a case in lookOf(), or no card is built for it.
const QList<SystemPromptTab::Prompt> &SystemPromptTab::prompts()
{
    static const QList<Prompt> all = {Prompt::system, Prompt::toolUsage, Prompt::flow, Prompt::context,
                                      Prompt::trimmer};
    return all;
}

SystemPromptTab::SystemPromptTab(AppSettings *settings, SettingsViewState *state, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    m_page = SettingsPage::filling(this);
    for (Prompt prompt : prompts()) {
        Card card = buildCard(prompt);
        m_page->addBlock(card.card);
        m_cards.append(card);
    }
    // Added after the loop, so the variables come below the last prompt.
    m_variables = new PromptVariablesCard(settings, state);
    m_page->addBlock(m_variables);
}

// Fills the card from top to bottom, then connects it if there are settings. The returned Card
// only points at the widgets and does not own them.
SystemPromptTab::Card SystemPromptTab::buildCard(Prompt prompt)
{
    const CardLook look = lookOf(prompt);
    Card made;
    made.prompt = prompt;
    made.card = RoleTabRows::card(look.spacing);
    SurfaceCard *card = made.card;

    // Header: the title (with its symbol, and over its caption where it has
    // one), then the restore button at the trailing end.
    auto *header = new QWidget(card);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    // The outermost widget of the header's leading side: the bare label, the headline with its
    // symbol, or the column that wraps either one with a caption.
    QWidget *titleBlock = nullptr;
    if (look.symbol.isEmpty()) {
        made.title = plainLabel(look.title, AppFont::style(TextStyle::Headline), AppTheme::text(), header);
        titleBlock = made.title;
    } else {
        titleBlock = RoleTabRows::headline(look.title, look.symbol, header);
        // The headline comes back as one widget, so the label is looked up inside it; titleLabel()
        // hands out whichever QLabel findChild() returns here.
        made.title = titleBlock->findChild<QLabel *>();
    }
    const bool twoLines = !look.headerCaption.isEmpty();
    if (twoLines) {
        auto *column = new QWidget(header);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        // The title was made as a child of the header and now has to belong to the column whose
        // layout places it.
        titleBlock->setParent(column);
        stack->addWidget(titleBlock);
        stack->addWidget(RoleTabRows::caption(look.headerCaption, column));
        titleBlock = column;
    }
    // Next to two lines of text the button lines up with the title at the top; next to one line
    // both are centred.
    const Qt::Alignment alignment = twoLines ? Qt::AlignTop : Qt::AlignVCenter;
    // Stretch 1 against the button's 0 gives the title all the spare width and pushes the button
    // to the trailing end.
    row->addWidget(titleBlock, 1, alignment);
    made.restore = new AppButton(look.restoreTitle, AppButton::Kind::Bordered, header);
    row->addWidget(made.restore, 0, alignment);
    card->contentLayout()->addWidget(header);

    if (!look.captionAbove.isEmpty())
        card->contentLayout()->addWidget(RoleTabRows::caption(look.captionAbove, card));
    QWidget *well = nullptr;
    made.editor = promptEditor(look, card, &well);
    card->contentLayout()->addWidget(well, 1);
    if (!look.captionBelow.isEmpty())
        card->contentLayout()->addWidget(RoleTabRows::caption(look.captionBelow, card));

    // Without settings the card is still built, but its editor stays empty and its button does
    // nothing.
    if (m_settings) {
        bindPrompt(made.editor, m_settings, look);
        // The handler holds its own guarded pointer, which turns null if the settings are
        // destroyed before the tab; a click then has no effect.
        QPointer<AppSettings> settings = m_settings;
        // The default text is captured as a function and fetched at the click. Only the setting is
        // written here; the handler from bindPrompt() brings the text into the editor.
        connect(made.restore, &QPushButton::clicked, this, [settings, set = look.set, text = look.defaultText] {
            if (settings)
                (settings->*set)(text());
        });
    }
    return made;
}

// Returns a pointer into m_cards, which holds as long as the list is not changed; it grows only in
// the constructor. A prompt without a card gives null, and the accessors pass that on.
const SystemPromptTab::Card *SystemPromptTab::find(Prompt prompt) const
{
    for (const Card &card : m_cards) {
        if (card.prompt == prompt)
            return &card;
    }
    return nullptr;
}

SurfaceCard *SystemPromptTab::card(Prompt prompt) const
{
    const Card *found = find(prompt);
    return found ? found->card : nullptr;
}

QPlainTextEdit *SystemPromptTab::editor(Prompt prompt) const
{
    const Card *found = find(prompt);
    return found ? found->editor : nullptr;
}

AppButton *SystemPromptTab::restoreButton(Prompt prompt) const
{
    const Card *found = find(prompt);
    return found ? found->restore : nullptr;
}

QLabel *SystemPromptTab::titleLabel(Prompt prompt) const
{
    const Card *found = find(prompt);
    return found ? found->title : nullptr;
}

// Storing and comparing both go through here, so they treat non-breaking spaces alike. If the
// comparison used toPlainText(), a stored text with such a space would never match its own echo,
// and each edit would reset the editor.
QString SystemPromptTab::editorText(const QPlainTextEdit *editor)
{
    return TextFields::plainText(editor);
}
