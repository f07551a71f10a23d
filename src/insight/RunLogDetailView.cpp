/*
 * Turns one chat log into a scrolling page of nine sections and updates that page in place as the
 * log grows. RunLogDetailView switches between a placeholder and a RunLogRunView, which it
 * replaces when another run comes and otherwise just refills. The run view builds its sections
 * once, then showLog() sets the texts, hides what the log lacks and syncs the card lists by key,
 * calling set() on the cards. Since cards are reused, and their opened rows with them, a set() has
 * to overwrite or hide whatever an earlier value left behind.
 */
#include "insight/RunLogDetailView.h"

#include "chat/LongMessageText.h"
#include "insight/RunLogText.h"
#include "insight/RunLogWidgets.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ScrollingColumn.h"
#include "ui/UIComponents.h"
#include "ui/WrappingRow.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <functional>

using TextStyle = AppFont::TextStyle;
using RunLogWidgets::label;
using RunLogWidgets::setLabel;

namespace {

// A short backend text (a status word, a date) for a label: whole, unless
// it is too long to lay out at once; free texts go in RunLogLineText.
QString whole(const QString &text)
{
    return LongMessageText::beginning(text);
}

// These are functions and not constants because Qt does not support making a QFont before the
// application object exists.
QFont caption(QFont::Weight weight = QFont::Normal) { return AppFont::style(TextStyle::Caption, weight); }
QFont caption2(QFont::Weight weight = QFont::Normal) { return AppFont::style(TextStyle::Caption2, weight); }
QFont body() { return AppFont::style(TextStyle::Body); }
QFont monoBody(QFont::Weight weight = QFont::Normal) { return AppFont::monospaced(AppFont::textStyleSize(TextStyle::Body), weight); }
QFont monoCaption() { return AppFont::monospaced(AppFont::textStyleSize(TextStyle::Caption)); }

// The fills of the Part's two system colours: text cells on white, controls on the muted surface.
const QColor &textBackground() { return AppTheme::surface(); }
const QColor &controlBackground() { return AppTheme::surfaceMuted(); }

// The layout has no parent yet: the caller must add it to another layout or set it on a widget,
// which then owns it. Widgets put in the row are therefore created with an explicit parent of
// their own.
QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Gives back two things: the widget as the result and its layout through the reference, which
// overwrites whatever the caller passed in. The widget belongs to the parent but sits in no layout
// until the caller adds it. Having a widget around the column lets a whole group be hidden with
// one call.
QWidget *column(int spacing, QVBoxLayout *&layout, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// Shown or hidden for good (a widget made under a shown parent is neither
// until it is told; setVisible does nothing when the state is already so).
void showIf(QWidget *widget, bool visible)
{
    widget->setVisible(visible);
}

// A label of the header row: as wide as its text on one line while the row
// has room, wrapping when the row is narrower than the text.
class HeaderLabel final : public QLabel
{
public:
    HeaderLabel(const QFont &font, bool selectable, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
        setPalette(palette);
        setWordWrap(true);
        if (selectable) {
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            setCursor(Qt::IBeamCursor);
        }
    }
    // A wrapping QLabel would by itself suggest a narrower, taller shape. This asks for the full
    // single line: a text 180 wide without margins gives a width of 181, and the height that goes
    // with it. The one extra unit is slack, so that the last word does not wrap at exactly the
    // text's own width.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + margins.left() + margins.right() + 1;
        return {width, heightForWidth(width)};
    }
};

// A text in a capsule of the accent at 8%: a request's counters beside a note.
class CapsuleLabel final : public QLabel
{
public:
    explicit CapsuleLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(AppFont::style(TextStyle::Caption));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
        setPalette(palette);
        setContentsMargins(8, 5, 8, 5);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Maximum makes the size hint the upper limit, so the capsule never stretches past its
        // text but can still shrink in a narrow pane.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own, since a
            // widget can have only one active painter at a time. The fill has to come first, or it
            // would cover the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF shape = QRectF(rect());
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::withOpacity(AppTheme::accent(), 0.08));
            // A radius of half the height turns both ends into half circles: a capsule 24 high
            // gets a radius of 12.
            painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

// `usageMetric` and `trimMetric`: a title in capitals over a monospaced value.
class MetricCell final : public RunLogBox
{
public:
    MetricCell(const QColor &fill, qreal radius, const QMargins &inset, int spacing, QWidget *parent)
        : RunLogBox(fill, radius, inset, spacing, parent)
    {
        m_title = label(QString(), caption2(QFont::DemiBold), AppTheme::secondaryText(), false, this);
        m_title->setWordWrap(false);
        m_value = label(QString(), monoCaption(), AppTheme::text(), true, this);
        m_value->setWordWrap(false);
        contentLayout()->addWidget(m_title);
        contentLayout()->addWidget(m_value);
        // With both labels kept on one line, the cell is as wide as the longer of them and no
        // wider, so a wrapping row moves cells down whole.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void set(const QString &title, const QString &value)
    {
        // Capitals are made only on the way to the label. TrimCard looks its cells up by the title
        // as it was given, so the displayed text must not be used as a key.
        setLabel(m_title, title.toUpper());
        setLabel(m_value, value);
    }

private:
    QLabel *m_title;
    QLabel *m_value;
};

MetricCell *usageMetric(QWidget *parent)
{
    return new MetricCell(textBackground(), 8, QMargins(9, 9, 9, 9), 3, parent);
}

MetricCell *trimMetric(QWidget *parent)
{
    return new MetricCell(controlBackground(), 6, QMargins(7, 5, 7, 5), 2, parent);
}

// `trimDetailBlock`: a bold caption title over the value in a box.
class DetailBlock final : public QWidget
{
public:
    DetailBlock(const QString &title, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        layout->addWidget(label(title, caption(QFont::Bold), AppTheme::secondaryText(), false, this));
        auto *box = new RunLogBox(controlBackground(), 6, QMargins(8, 8, 8, 8), 0, this);
        m_value = new RunLogTextView(monoCaption(), AppTheme::text(), box);
        box->contentLayout()->addWidget(m_value);
        layout->addWidget(box);
    }
    // Replaces the text only; the title and the box stay even for an empty value. Hiding is left
    // to the owner, as TrimCard does with its whole summary row.
    void set(const QString &value) { m_value->setText(value); }

private:
    RunLogTextView *m_value;
};

// The status word of a trim or a part, orange for a fallback or a cleared result.
void setStatusWord(QLabel *label, const QString &status)
{
    setLabel(label, whole(RunLogText::statusWord(status)));
    const QColor color = RunLogText::isWarningStatus(status) ? AppTheme::systemOrange() : AppTheme::secondaryText();
    QPalette palette = label->palette();
    // This runs on every refresh of a card, so the colours are compared first to spare a palette
    // change and the repaint it brings. Both colours pass through here, which lets a label that
    // was orange go back to the secondary colour when the status changes.
    if (palette.color(QPalette::WindowText) != color) {
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

// ---- cards ----------------------------------------------------------------------------------

class RequestCard final : public RunLogBox
{
public:
    explicit RequestCard(QWidget *parent) : RunLogBox(textBackground(), 8, QMargins(10, 10, 10, 10), 7, parent)
    {
        auto *top = row(8);
        m_round = label(QString(), caption(QFont::Bold), AppTheme::secondaryText(), false, this);
        m_round->setWordWrap(false);
        // Aligned to the top so that the round stays level with the first line of a summary that
        // takes several.
        top->addWidget(m_round, 0, Qt::AlignTop);
        // The summary takes the rest of the row, at its trailing end.
        m_summary = label(QString(), caption2(), AppTheme::secondaryText(), true, this);
        m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top->addWidget(m_summary, 1);
        contentLayout()->addLayout(top);
        m_prompt = new RunLogTextView(monoBody(), AppTheme::text(), this);
        contentLayout()->addWidget(m_prompt);
    }
    // The round shown comes from the request itself, not from its place in the list, although the
    // card is keyed by that place. Whether a summary exists is passed to setLabel() apart from the
    // text, so an absent summary stays distinct from an empty one.
    void set(const ChatLogModelRequest &request)
    {
        setLabel(m_round, QStringLiteral("Round ") + QString::number(request.round));
        const std::optional<QString> summary = request.toolUsageSummary();
        setLabel(m_summary, whole(summary.value_or(QString())), summary.has_value());
        m_prompt->setText(request.systemPrompt);
    }

private:
    QLabel *m_round;
    QLabel *m_summary;
    RunLogTextView *m_prompt;
};

class PartCard final : public RunLogBox
{
public:
    explicit PartCard(QWidget *parent)
        : RunLogBox(AppTheme::withOpacity(textBackground(), 0.65), 8, QMargins(9, 9, 9, 9), 0, parent)
    {
        m_row = new RunLogDisclosure(QString(), AppFont::style(TextStyle::Subheadline, QFont::Medium), 7, this);
        m_status = label(QString(), caption2(QFont::DemiBold), AppTheme::secondaryText(), false, m_row->header());
        m_row->trailingLayout()->addWidget(m_status);
        QVBoxLayout *blocks = nullptr;
        // Both blocks share one column inside the disclosure's body, so they fold and unfold
        // together, while the status sits in the header and can be read with the row closed.
        m_row->bodyLayout()->addWidget(column(9, blocks, m_row));
        m_input = new DetailBlock(QStringLiteral("Input"), m_row);
        m_output = new DetailBlock(QStringLiteral("Output"), m_row);
        blocks->addWidget(m_input);
        blocks->addWidget(m_output);
        contentLayout()->addWidget(m_row);
    }
    RunLogDisclosure *disclosure() const { return m_row; }
    // Does not touch whether the row is open, so a part that is being read stays open while its
    // texts are refreshed.
    void set(const ChatLogToolTrimPart &part)
    {
        const QString title = RunLogText::partLabel(part);
        setLabel(m_row->titleLabel(), title);
        // The disclosure was built with an empty title, and a new label text does not reach the
        // header's accessible name, so the name has to be set separately or a screen reader would
        // have none to read.
        m_row->header()->setAccessibleName(title);
        setStatusWord(m_status, part.status);
        m_input->set(RunLogText::partInput(part));
        m_output->set(RunLogText::partOutput(part));
    }

private:
    RunLogDisclosure *m_row;
    QLabel *m_status;
    DetailBlock *m_input;
    DetailBlock *m_output;
};

class TrimCard final : public RunLogBox
{
public:
    explicit TrimCard(QWidget *parent) : RunLogBox(textBackground(), 9, QMargins(10, 10, 10, 10), 9, parent)
    {
        auto *header = row(8);
        QVBoxLayout *titles = nullptr;
        // The three title lines stand in a widget of their own that takes the spare width, which
        // pushes the status to the far end of the row. Each line can then be hidden without moving
        // the status.
        QWidget *titleColumn = column(2, titles, this);
        m_title = label(QString(), AppFont::style(TextStyle::Headline), AppTheme::text(), false, titleColumn);
        m_before = label(QString(), caption(), AppTheme::secondaryText(), false, titleColumn);
        m_model = new RunLogLineText(AppFont::monospaced(AppFont::textStyleSize(TextStyle::Caption)),
                                     AppTheme::secondaryText(), titleColumn);
        titles->addWidget(m_title);
        titles->addWidget(m_before);
        titles->addWidget(m_model);
        header->addWidget(titleColumn, 1, Qt::AlignTop);
        m_status = label(QString(), caption(QFont::DemiBold), AppTheme::secondaryText(), false, this);
        header->addWidget(m_status, 0, Qt::AlignTop);
        contentLayout()->addLayout(header);

        // The figures wrap onto a second line in a narrow pane; a figure that
        // is missing leaves no gap.
        auto *figuresRow = new QWidget(this);
        auto *figures = new WrappingRow(8, 8, figuresRow);
        // One cell for each possible title is made up front and hidden; set() later only fills and
        // shows them. The order on screen is therefore fixed by trimFigureTitles(), whatever order
        // a trim's figures come in: with only the first and third titles present, those two cells
        // stand side by side in that order.
        for (const QString &title : RunLogText::trimFigureTitles()) {
            MetricCell *cell = trimMetric(figuresRow);
            cell->set(title, QString());
            cell->hide();
            figures->addWidget(cell);
            m_figures.insert(title, cell);
        }
        contentLayout()->addWidget(figuresRow);

        m_message = new RunLogLineText(caption(), AppTheme::secondaryText(), this);
        contentLayout()->addWidget(m_message);
        m_noParts = label(QStringLiteral("No parts were sent to the trimmer for this round."), caption(),
                          AppTheme::secondaryText(), false, this);
        contentLayout()->addWidget(m_noParts);
        QVBoxLayout *partsLayout = nullptr;
        m_partsColumn = column(9, partsLayout, this);
        m_parts = std::make_unique<KeyedWidgets<PartCard>>(partsLayout);
        contentLayout()->addWidget(m_partsColumn);

        m_summary = new RunLogDisclosure(QStringLiteral("Combined summary passed to chat model"),
                                         AppFont::style(TextStyle::Subheadline, QFont::Medium), 6, this);
        m_summaryBlock = new DetailBlock(QStringLiteral("Combined tool-result summary"), m_summary);
        m_summary->bodyLayout()->addWidget(m_summaryBlock);
        contentLayout()->addWidget(m_summary);
    }

    // May run many times on one card as the log grows, so each optional piece gets its visibility
    // set in both directions.
    void set(const ChatLogToolTrim &trim)
    {
        setLabel(m_title, RunLogText::trimTitle(trim));
        const auto before = RunLogText::trimBeforeText(trim);
        setLabel(m_before, before.value_or(QString()), before.has_value());
        const auto model = RunLogText::trimModelText(trim);
        m_model->setText(model.value_or(QString()));
        showIf(m_model, model.has_value());
        setStatusWord(m_status, trim.status);

        const QList<RunLogText::Figure> figures = RunLogText::trimFigures(trim);
        // Walks the cells and not the figures, so that a cell whose figure is gone gets hidden.
        // The hash's own order does not matter, because the positions were settled in the
        // constructor. A figure with a title that has no cell is simply not shown. The value is
        // written before the cell is revealed, so an old number does not appear for a moment.
        for (auto cell = m_figures.cbegin(); cell != m_figures.cend(); ++cell) {
            const auto figure = std::find_if(figures.cbegin(), figures.cend(),
                                             [&](const RunLogText::Figure &f) { return f.title == cell.key(); });
            if (figure != figures.cend())
                cell.value()->set(figure->title, figure->value);
            showIf(cell.value(), figure != figures.cend());
        }

        // An absent message and an empty one are treated alike, as both would otherwise leave a
        // blank line. The combined summary below gets the same test.
        const bool message = trim.message && !trim.message->isEmpty();
        m_message->setText(message ? *trim.message : QString());
        showIf(m_message, message);
        showIf(m_noParts, trim.parts.isEmpty());
        showIf(m_partsColumn, !trim.parts.isEmpty());
        // Parts are keyed by position: three parts give "0", "1" and "2". A part keeps its card
        // while the list grows at its end. If one were inserted earlier, the cards would keep
        // their open or closed state but take on the text of the part now at their index.
        QStringList partKeys;
        for (qsizetype i = 0; i < trim.parts.size(); ++i)
            partKeys.append(QString::number(i));
        // The first callback only makes an empty card and the second fills it, so new and reused
        // cards go through the same set(). The trim is captured by reference and lives only as
        // long as the caller's log, so these callbacks must not be kept after the call.
        m_parts->sync(
            partKeys, [this](qsizetype) { return new PartCard(m_partsColumn); },
            [&trim](PartCard *card, qsizetype i) { card->set(trim.parts.at(i)); });
        // Kept because partRows() asks for the cards by key, in the order they are shown.
        m_partKeys = partKeys;

        const bool summary = trim.combinedSummary && !trim.combinedSummary->isEmpty();
        // A missing summary leaves the old text in the block, which is not seen because the whole
        // row around it is hidden. The row's open state is left alone here too.
        showIf(m_summary, summary);
        if (summary)
            m_summaryBlock->set(*trim.combinedSummary);
    }

    QList<RunLogDisclosure *> partRows() const
    {
        QList<RunLogDisclosure *> rows;
        for (PartCard *card : m_parts->widgets(m_partKeys))
            rows.append(card->disclosure());
        return rows;
    }
    RunLogDisclosure *summaryRow() const { return m_summary; }

private:
    QLabel *m_title;
    QLabel *m_before;
    RunLogLineText *m_model;
    QLabel *m_status;
    QHash<QString, MetricCell *> m_figures; // by title
    RunLogLineText *m_message;
    QLabel *m_noParts;
    QWidget *m_partsColumn;
    // Held by pointer because it needs the column's layout, which exists only once the constructor
    // body has made it.
    std::unique_ptr<KeyedWidgets<PartCard>> m_parts;
    QStringList m_partKeys;
    RunLogDisclosure *m_summary;
    DetailBlock *m_summaryBlock;
};

class NoteCard final : public RunLogBox
{
public:
    explicit NoteCard(QWidget *parent) : RunLogBox(textBackground(), 8, QMargins(10, 10, 10, 10), 7, parent)
    {
        auto *top = row(7);
        m_round = label(QString(), caption(QFont::Bold), AppTheme::secondaryText(), false, this);
        m_round->setWordWrap(false);
        top->addWidget(m_round, 0, Qt::AlignVCenter);
        top->addStretch(1);
        m_kind = label(QString(), caption2(QFont::DemiBold), AppTheme::secondaryText(), false, this);
        m_kind->setWordWrap(false);
        top->addWidget(m_kind, 0, Qt::AlignVCenter);
        contentLayout()->addLayout(top);
        m_capsule = new CapsuleLabel(this);
        m_capsule->setWordWrap(true);
        // Left alignment lets the capsule keep its own width; without it the item would be given
        // the full width of the card.
        contentLayout()->addWidget(m_capsule, 0, Qt::AlignLeft);
        m_text = new RunLogTextView(body(), AppTheme::text(), this);
        contentLayout()->addWidget(m_text);
        QVBoxLayout *tools = nullptr;
        // The title and the names share one widget, so a note without tools hides both at once and
        // no heading is left standing over nothing.
        m_tools = column(4, tools, this);
        tools->addWidget(label(QStringLiteral("Selected tools"), caption(QFont::Bold), AppTheme::secondaryText(),
                               false, m_tools));
        m_toolNames = label(QString(), monoCaption(), AppTheme::text(), true, m_tools);
        tools->addWidget(m_toolNames);
        contentLayout()->addWidget(m_tools);
    }
    // The counters live in the requests, not in the note, so the capsule is looked up by the
    // note's round. A note card thus depends on two lists and needs refreshing even when only the
    // requests have changed. Round 3 of the note is matched with round 3 of the requests, not with
    // the third entry.
    void set(const ChatLogModelNote &note, const QList<ChatLogModelRequest> &requests)
    {
        setLabel(m_round, QStringLiteral("Round ") + QString::number(note.round));
        setLabel(m_kind, RunLogText::noteKindBadge(note.kind));
        const std::optional<QString> capsule = RunLogText::noteCapsule(requests, note.round);
        setLabel(m_capsule, whole(capsule.value_or(QString())), capsule.has_value());
        m_text->setText(note.text);
        // A note may carry only tool names; its empty text view is then hidden so that the card
        // shows no blank area.
        showIf(m_text, !note.text.isEmpty());
        setLabel(m_toolNames, whole(note.toolNames.join(QStringLiteral(", "))));
        showIf(m_tools, !note.toolNames.isEmpty());
    }

private:
    QLabel *m_round;
    QLabel *m_kind;
    QLabel *m_capsule;
    RunLogTextView *m_text;
    QWidget *m_tools;
    QLabel *m_toolNames;
};

class ToolCard final : public RunLogBox
{
public:
    explicit ToolCard(QWidget *parent) : RunLogBox(controlBackground(), 9, QMargins(10, 10, 10, 10), 7, parent)
    {
        auto *top = row(7);
        const QFont callout = AppFont::monospaced(AppFont::textStyleSize(TextStyle::Callout), QFont::DemiBold);
        // Both symbols take the height of the name's font as their size, so they grow and shrink
        // with the line of text beside them.
        const qreal glyph = QFontMetrics(callout).height();
        top->addWidget(new SymbolView(QStringLiteral("wrench.and.screwdriver"), AppTheme::secondaryText(), glyph, this),
                       0, Qt::AlignVCenter);
        m_name = new RunLogLineText(callout, AppTheme::text(), this);
        top->addWidget(m_name, 1, Qt::AlignVCenter);
        m_state = new SymbolView(QStringLiteral("clock"), AppTheme::secondaryText(), glyph, this);
        top->addWidget(m_state, 0, Qt::AlignVCenter);
        contentLayout()->addLayout(top);
        contentLayout()->addWidget(
            label(QStringLiteral("Arguments"), caption(QFont::Bold), AppTheme::secondaryText(), false, this));
        m_arguments = new RunLogTextView(monoCaption(), AppTheme::text(), this);
        contentLayout()->addWidget(m_arguments);
        m_resultTitle = label(QStringLiteral("Result"), caption(QFont::Bold), AppTheme::secondaryText(), false, this);
        contentLayout()->addWidget(m_resultTitle);
        m_result = new RunLogTextView(monoCaption(), AppTheme::text(), this);
        contentLayout()->addWidget(m_result);
    }
    void set(const ChatLogTool &tool)
    {
        m_name->setText(tool.name);
        // Each case sets the symbol, the tint and the accessible name together, because the card
        // is reused while a call goes from running to finished. Leaving one out would keep that
        // part of the previous state. There is no default case, so a compiler can warn when a
        // state is added and not handled here.
        switch (RunLogText::toolState(tool)) {
        case RunLogText::ToolState::running:
            m_state->setSymbol(QStringLiteral("clock"));
            m_state->setTint(AppTheme::secondaryText());
            m_state->setAccessibleName(QStringLiteral("Running"));
            break;
        case RunLogText::ToolState::failed:
            m_state->setSymbol(QStringLiteral("xmark.circle.fill"));
            m_state->setTint(AppTheme::systemRed());
            m_state->setAccessibleName(QStringLiteral("Failed"));
            break;
        case RunLogText::ToolState::succeeded:
            m_state->setSymbol(QStringLiteral("checkmark.circle.fill"));
            m_state->setTint(AppTheme::secondaryText());
            m_state->setAccessibleName(QStringLiteral("Finished"));
            break;
        }
        // A JSON value is formatted only when it is not the one shown.
        if (!m_shownArguments || !(*m_shownArguments == tool.arguments)) {
            m_arguments->setText(tool.arguments.prettyCapped(RunLogText::toolValueLimit));
            // The value itself is remembered and not its text, so the next refresh can compare
            // without formatting anything. Being unset at first, it forces the first fill even for
            // an empty value.
            m_shownArguments = tool.arguments;
        }
        showIf(m_resultTitle, tool.result.has_value());
        showIf(m_result, tool.result.has_value());
        // If a result goes away, its view is only hidden: the text and the remembered value stay
        // and still match each other. The same result coming back is then shown again without
        // formatting, while a different one replaces both.
        if (tool.result && (!m_shownResult || !(*m_shownResult == *tool.result))) {
            m_result->setText(tool.result->prettyCapped(RunLogText::toolValueLimit));
            m_shownResult = tool.result;
        }
    }
    SymbolView *stateSymbol() const { return m_state; }

private:
    RunLogLineText *m_name;
    SymbolView *m_state;
    RunLogTextView *m_arguments;
    QLabel *m_resultTitle;
    RunLogTextView *m_result;
    // The values whose text the two views now hold, unset until a first one is shown. Each must
    // change together with its view's text, or a later refresh would be wrongly skipped.
    std::optional<JSONValue> m_shownArguments;
    std::optional<JSONValue> m_shownResult;
};

// A card holding one long text (the prompt, the context, the answer).
class TextCard final : public SurfaceCard
{
public:
    TextCard(const QFont &font, const QColor &color, QWidget *parent) : SurfaceCard(parent)
    {
        m_text = new RunLogTextView(font, color, this);
        contentLayout()->addWidget(m_text);
    }
    // Gives out the view and not just a text setter, because the context card also changes its
    // colour and font.
    RunLogTextView *text() const { return m_text; }

private:
    RunLogTextView *m_text;
};

} // namespace

// ---- the run view ------------------------------------------------------------------------

struct RunLogRunView::Parts
{
    // Header row.
    SymbolView *statusSymbol = nullptr;
    // The plain pointers in this struct are widgets that the Qt parent tree owns and deletes; they
    // are kept only to be found again. The unique_ptr members are bookkeeping objects owned here.
    QLabel *status = nullptr;
    QLabel *date = nullptr;
    QLabel *request = nullptr;
    QLabel *flowModelLine = nullptr;
    QLabel *metrics = nullptr;

    // In page order, with hidden sections included, so readers of the list have to test for
    // visibility themselves.
    QList<RunLogSection *> sections;

    TextCard *prompt = nullptr;
    TextCard *context = nullptr;
    // Tells which style the context card has now. It starts false to match the secondary colour
    // and body font the constructor gives that card; if the two disagreed, the first showLog()
    // could skip a needed change of style.
    bool contextShown = false;

    RunLogSection *flow = nullptr;
    RunLogLineText *flowName = nullptr;
    QLabel *flowStatus = nullptr;
    QList<RunLogLineText *> flowLines; // action, flow, reason
    RunLogLineText *flowError = nullptr;

    RunLogSection *usage = nullptr;
    QWidget *usageCells = nullptr;
    MetricCell *callsCell = nullptr;
    MetricCell *roundsCell = nullptr;
    RunLogTextView *usageBlock = nullptr;
    QLabel *noCounters = nullptr;

    RunLogSection *requests = nullptr;
    std::unique_ptr<KeyedWidgets<RequestCard>> requestCards;

    RunLogSection *trims = nullptr;
    std::unique_ptr<KeyedWidgets<TrimCard>> trimCards;
    // The keys of the latest trim sync, in log order. The row getters need them to list the cards,
    // and they are empty before the first showLog().
    QStringList trimKeys;

    QLabel *noNotes = nullptr;
    QWidget *notesColumn = nullptr;
    std::unique_ptr<KeyedWidgets<NoteCard>> noteCards;

    QLabel *noTools = nullptr;
    QWidget *toolsColumn = nullptr;
    std::unique_ptr<KeyedWidgets<ToolCard>> toolCards;

    TextCard *answer = nullptr;
};

// Only lays out the page. showLog() must follow before the view is shown, because until then the
// optional sections, and both a list's column and its "none" sentence, are all unhidden. The run
// id is fixed for the life of the view, so another run needs another view.
RunLogRunView::RunLogRunView(const QString &runId, QWidget *parent)
    : QWidget(parent), m_runId(runId), d(std::make_unique<Parts>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *title = new HeadingLabel(QStringLiteral("Run Log"), this);
    title->setFont(AppFont::style(TextStyle::Title2, QFont::DemiBold));
    layout->addWidget(title);

    // The run header row: one line when it fits (the Flow model and the
    // metrics at its trailing end), wrapping in a narrow pane.
    auto *headerRow = new QWidget(this);
    auto *header = new WrappingRow(10, 4, headerRow);
    // The symbol and the status word share one widget, so that wrapping treats them as a single
    // item and cannot part them.
    auto *statusItem = new QWidget(headerRow);
    auto *status = row(4);
    statusItem->setLayout(status);
    d->statusSymbol = new SymbolView(QStringLiteral("circle.dotted"), AppTheme::text(),
                                     Icons::glyphSize(AppFont::textStyleSize(TextStyle::Caption)), statusItem);
    status->addWidget(d->statusSymbol, 0, Qt::AlignVCenter);
    d->status = label(QString(), caption(), AppTheme::text(), false, statusItem);
    d->status->setWordWrap(false);
    status->addWidget(d->status, 0, Qt::AlignVCenter);
    header->addWidget(statusItem);
    d->date = new HeaderLabel(caption(), false, headerRow);
    header->addWidget(d->date);
    d->request = new HeaderLabel(monoCaption(), true, headerRow);
    header->addWidget(d->request);
    // Three items have been added by now (status, date, request), so the trailing group begins
    // with the next one, the Flow model line, and takes in the metrics after it. The split depends
    // on the order of these calls: an item added above this line would stay in the leading group.
    header->setTrailingFrom(header->count());
    d->flowModelLine = new HeaderLabel(caption(), false, headerRow);
    header->addWidget(d->flowModelLine);
    d->metrics = label(QString(), caption(), AppTheme::secondaryText(), false, headerRow);
    d->metrics->setWordWrap(false);
    header->addWidget(d->metrics);
    layout->addWidget(headerRow);

    // Each call appends to the page and to the section list alike, so the order of the calls below
    // is both the order on screen and the order sectionTitles() reports.
    auto addSection = [&](const QString &title, const QString &icon) {
        auto *section = new RunLogSection(title, icon, this);
        d->sections.append(section);
        layout->addWidget(section);
        return section;
    };
    auto sectionCaption = [](RunLogSection *section, const QString &text) {
        section->contentLayout()->addWidget(label(text, caption(), AppTheme::secondaryText(), false, section));
    };

    // 1. Complete input prompt.
    RunLogSection *prompt = addSection(QStringLiteral("Complete input prompt"), QStringLiteral("text.quote"));
    d->prompt = new TextCard(monoBody(), AppTheme::text(), prompt);
    prompt->contentLayout()->addWidget(d->prompt);

    // 2. Episodic Context.
    RunLogSection *context = addSection(QStringLiteral("Episodic Context"), QStringLiteral("clock.arrow.circlepath"));
    d->context = new TextCard(body(), AppTheme::secondaryText(), context);
    context->contentLayout()->addWidget(d->context);

    // 3. Flow Model.
    d->flow = addSection(QStringLiteral("Flow Model"), QStringLiteral("arrow.triangle.branch"));
    d->flow->contentLayout()->setSpacing(7);
    auto *flowTop = row(8);
    d->flowName = new RunLogLineText(monoBody(QFont::DemiBold), AppTheme::text(), d->flow);
    flowTop->addWidget(d->flowName, 1);
    d->flowStatus = label(QString(), caption(QFont::DemiBold), AppTheme::secondaryText(), false, d->flow);
    flowTop->addWidget(d->flowStatus, 0, Qt::AlignTop);
    d->flow->contentLayout()->addLayout(flowTop);
    // Makes the action, flow and reason lines, with only the last in the secondary colour.
    // showLog() reaches them by index, so their number and order must match the list it builds
    // there.
    for (const bool secondary : {false, false, true}) {
        auto *line = new RunLogLineText(caption(), secondary ? AppTheme::secondaryText() : AppTheme::text(), d->flow);
        d->flowLines.append(line);
        d->flow->contentLayout()->addWidget(line);
    }
    d->flowError = new RunLogLineText(caption(), AppTheme::systemRed(), d->flow);
    d->flow->contentLayout()->addWidget(d->flowError);

    // 4. TOOL USAGE.
    d->usage = addSection(QStringLiteral("TOOL USAGE"), QStringLiteral("hammer.fill"));
    d->usage->contentLayout()->setSpacing(8);
    sectionCaption(d->usage, QStringLiteral("Counters captured for the exact model request shown below."));
    d->usageCells = new QWidget(d->usage);
    auto *cells = new WrappingRow(12, 12, d->usageCells);
    d->callsCell = usageMetric(d->usageCells);
    d->roundsCell = usageMetric(d->usageCells);
    cells->addWidget(d->callsCell);
    cells->addWidget(d->roundsCell);
    d->usage->contentLayout()->addWidget(d->usageCells);
    d->usageBlock = new RunLogTextView(monoCaption(), AppTheme::text(), d->usage);
    d->usage->contentLayout()->addWidget(d->usageBlock);
    d->noCounters = label(QStringLiteral("No structured tool-usage counters were recorded for this run."), caption(),
                          AppTheme::secondaryText(), false, d->usage);
    d->usage->contentLayout()->addWidget(d->noCounters);

    // 5. Model request prompts.
    d->requests = addSection(QStringLiteral("Model request prompts"), QStringLiteral("arrow.right.doc.on.clipboard"));
    sectionCaption(d->requests, QStringLiteral("Each model round receives the request context (USER REQUEST and, when "
                                               "non-empty, CURRENT PROGRESS). Tool rounds additionally receive TOOL "
                                               "USAGE."));
    // The caption added above already takes the first place in this layout, so the cards are given
    // a start of 1 to come after it. The trim cards need the same, while the note and tool cards
    // have a column to themselves and pass no start.
    d->requestCards = std::make_unique<KeyedWidgets<RequestCard>>(d->requests->contentLayout(), 1);

    // 6. Tool Trims.
    d->trims = addSection(QStringLiteral("Tool Trims"), QStringLiteral("scissors"));
    sectionCaption(d->trims, QStringLiteral("Entries are grouped under the round that produced the tool results. The "
                                            "trim check runs before the next chat-model request."));
    d->trimCards = std::make_unique<KeyedWidgets<TrimCard>>(d->trims->contentLayout(), 1);

    // 7. Agent reasoning summary.
    RunLogSection *notes = addSection(QStringLiteral("Agent reasoning summary"), QStringLiteral("brain.head.profile"));
    sectionCaption(notes, QStringLiteral("Shows the model's explicit reasoning notes and observable decisions. Private "
                                         "hidden chain-of-thought is not exposed."));
    // This sentence and the column after it both stay in the layout, and showLog() shows exactly
    // one of them. The tool calls below work the same way.
    d->noNotes = label(QStringLiteral("No explicit reasoning notes were emitted for this run."), body(),
                       AppTheme::secondaryText(), false, notes);
    notes->contentLayout()->addWidget(d->noNotes);
    QVBoxLayout *noteLayout = nullptr;
    d->notesColumn = column(10, noteLayout, notes);
    notes->contentLayout()->addWidget(d->notesColumn);
    d->noteCards = std::make_unique<KeyedWidgets<NoteCard>>(noteLayout);

    // 8. Tool calls.
    RunLogSection *tools = addSection(QStringLiteral("Tool calls"), QStringLiteral("wrench.and.screwdriver"));
    d->noTools = label(QStringLiteral("No tools were called."), body(), AppTheme::secondaryText(), false, tools);
    tools->contentLayout()->addWidget(d->noTools);
    QVBoxLayout *toolLayout = nullptr;
    d->toolsColumn = column(10, toolLayout, tools);
    tools->contentLayout()->addWidget(d->toolsColumn);
    d->toolCards = std::make_unique<KeyedWidgets<ToolCard>>(toolLayout);

    // 9. Final answer.
    RunLogSection *answer = addSection(QStringLiteral("Final answer"), QStringLiteral("checkmark.bubble"));
    d->answer = new TextCard(body(), AppTheme::text(), answer);
    answer->contentLayout()->addWidget(d->answer);

    // Takes up the spare height, so that a short run keeps its sections together at the top and
    // does not spread them over the pane.
    layout->addStretch(1);
}

// Defined here because deleting the unique_ptr needs the full definition of Parts. The member is
// destroyed before the QWidget base deletes its children, so the keyed lists go while their cards
// still exist.
RunLogRunView::~RunLogRunView() = default;

// Serves both the first fill and each later refresh of the same run, so it cannot assume that
// anything is empty or visible on entry.
void RunLogRunView::showLog(const ChatLog &log)
{
    // The header row.
    const RunLogText::StatusInfo status = RunLogText::statusInfo(log.status);
    d->statusSymbol->setSymbol(status.symbol);
    setLabel(d->status, status.word);
    setLabel(d->date, whole(log.dateLabel()));
    const auto request = RunLogText::requestText(log.requestId);
    setLabel(d->request, whole(request.value_or(QString())), request.has_value());
    const auto flowHeader = RunLogText::flowModelHeaderText(log.flowModel);
    setLabel(d->flowModelLine, whole(flowHeader.value_or(QString())), flowHeader.has_value());
    setLabel(d->metrics,
             log.metrics ? RunLogText::metricsText(log.metrics->elapsedSeconds, log.metrics->totalTokens) : QString(),
             log.metrics.has_value());

    // 1, 2.
    d->prompt->text()->setText(log.prompt);
    const bool context = RunLogText::hasEpisodicContext(log.episodicContext);
    // Restyles the card only when the context appears or disappears, not at each refresh. Real
    // context gets the text colour and the monospaced font; the sentence shown in its absence gets
    // the secondary colour and the body font.
    if (context != d->contextShown) {
        d->contextShown = context;
        d->context->text()->setTextColor(context ? AppTheme::text() : AppTheme::secondaryText(),
                                         context ? monoBody() : body());
    }
    d->context->text()->setText(RunLogText::episodicContextText(log.episodicContext));

    // 3.
    showIf(d->flow, log.flowModel.has_value());
    // Without a flow model the section is hidden and its old texts are left as they are, since
    // they are written again before it is next shown.
    if (log.flowModel) {
        const ChatLogFlowModel &flow = *log.flowModel;
        d->flowName->setText(RunLogText::flowModelName(flow));
        setLabel(d->flowStatus, whole(RunLogText::capitalized(flow.status)));
        auto nonEmpty = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
        // An empty string counts as absent: an action "open", no flow and an empty reason leave
        // one line, "Action: open". The label is joined on only for a line that is shown, so no
        // bare "Flow: " can remain.
        const QList<std::pair<QString, std::optional<QString>>> lines{
            {QStringLiteral("Action: "), flow.action},
            {QStringLiteral("Flow: "), flow.flowName},
            {QStringLiteral("Reason: "), flow.reason}};
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool shown = nonEmpty(lines.at(i).second);
            d->flowLines.at(i)->setText(shown ? lines.at(i).first + *lines.at(i).second : QString());
            showIf(d->flowLines.at(i), shown);
        }
        const auto error = RunLogText::flowModelError(flow);
        d->flowError->setText(error.value_or(QString()));
        showIf(d->flowError, error.has_value());
    }

    // 4, 5.
    const bool requests = !log.modelRequests.isEmpty();
    showIf(d->usage, requests);
    showIf(d->requests, requests);
    if (requests) {
        // Only the last request feeds this section: with three requests, the counters shown are
        // the third's, while each request's own summary stands on its card. The check for an empty
        // list is needed because last() must not be called on one.
        const RunLogText::ToolUsage usage = RunLogText::toolUsage(log.modelRequests.last());
        showIf(d->usageCells, usage.callsText.has_value());
        if (usage.callsText) {
            d->callsCell->set(QStringLiteral("Tool calls"), *usage.callsText);
            d->roundsCell->set(QStringLiteral("Tool rounds"), usage.roundsText.value_or(QString()));
        }
        // The raw block is judged apart from the cells above, so either can be shown without the
        // other.
        showIf(d->usageBlock, usage.block.has_value());
        if (usage.block)
            d->usageBlock->setText(*usage.block);
        // Depends on counterView alone, not on whether the cells or the block had something to
        // show.
        showIf(d->noCounters, !usage.counterView);
    }
    // Stands outside the check above so that an empty list reaches sync() as well. Otherwise cards
    // made for earlier requests would still be held when the log no longer has any.
    QStringList requestKeys;
    for (qsizetype i = 0; i < log.modelRequests.size(); ++i)
        requestKeys.append(QString::number(i));
    d->requestCards->sync(
        requestKeys, [this](qsizetype) { return new RequestCard(d->requests); },
        [&log](RequestCard *card, qsizetype i) { card->set(log.modelRequests.at(i)); });

    // 6. Trims are kept by round (and their order within it): a round's
    // check that is logged again keeps its card and its opened rows.
    showIf(d->trims, !log.toolTrims.isEmpty());
    QStringList trimKeys;
    // Counts the trims met so far in each round, which keeps the keys unique: rounds 1, 2, 2 give
    // "1.0", "2.0" and "2.1". A round not yet in the hash starts at 0, and the count is used
    // before it is raised. Plain positions would not do here, because a trim inserted for an
    // earlier round would shift the cards of all later ones.
    QHash<qint64, int> seen;
    for (const ChatLogToolTrim &trim : log.toolTrims)
        trimKeys.append(QString::number(trim.round) + QLatin1Char('.') + QString::number(seen[trim.round]++));
    d->trimCards->sync(
        trimKeys, [this](qsizetype) { return new TrimCard(d->trims); },
        [&log](TrimCard *card, qsizetype i) { card->set(log.toolTrims.at(i)); });
    d->trimKeys = trimKeys;

    // 7.
    showIf(d->noNotes, log.modelNotes.isEmpty());
    showIf(d->notesColumn, !log.modelNotes.isEmpty());
    QStringList noteKeys;
    for (qsizetype i = 0; i < log.modelNotes.size(); ++i)
        noteKeys.append(QString::number(i));
    d->noteCards->sync(
        noteKeys, [this](qsizetype) { return new NoteCard(d->notesColumn); },
        [&log](NoteCard *card, qsizetype i) { card->set(log.modelNotes.at(i), log.modelRequests); });

    // 8.
    showIf(d->noTools, log.tools.isEmpty());
    showIf(d->toolsColumn, !log.tools.isEmpty());
    // A call that finishes at the same index keeps its card, so its symbol changes in place and
    // its unchanged arguments are not formatted again.
    QStringList toolKeys;
    for (qsizetype i = 0; i < log.tools.size(); ++i)
        toolKeys.append(QString::number(i));
    d->toolCards->sync(
        toolKeys, [this](qsizetype) { return new ToolCard(d->toolsColumn); },
        [&log](ToolCard *card, qsizetype i) { card->set(log.tools.at(i)); });

    // 9.
    d->answer->text()->setText(log.finalAnswer.isEmpty() ? QStringLiteral("No final answer yet.") : log.finalAnswer);
}

QLabel *RunLogRunView::statusLabel() const { return d->status; }
QLabel *RunLogRunView::dateLabel() const { return d->date; }
QLabel *RunLogRunView::requestLabel() const { return d->request; }
QLabel *RunLogRunView::flowModelLabel() const { return d->flowModelLine; }
QLabel *RunLogRunView::metricsLabel() const { return d->metrics; }

QStringList RunLogRunView::sectionTitles() const
{
    QStringList titles;
    for (RunLogSection *section : d->sections) {
        // Asks isHidden() and not isVisible(), which would be false for all sections whenever the
        // pane itself is off screen. Only sections that showLog() has hidden are left out.
        if (!section->isHidden())
            titles.append(section->titleLabel()->text());
    }
    return titles;
}

// Finds hidden sections too, and returns null when no title is exactly the same. The first match
// wins, so the titles have to stay distinct.
RunLogSection *RunLogRunView::section(const QString &title) const
{
    for (RunLogSection *section : d->sections) {
        if (section->titleLabel()->text() == title)
            return section;
    }
    return nullptr;
}

// Flattens the trims in log order and each trim's parts in their own order: trims with two parts
// and one part give three rows. The pointers should not be kept across a showLog(), which may drop
// cards.
QList<RunLogDisclosure *> RunLogRunView::partRows() const
{
    QList<RunLogDisclosure *> rows;
    for (TrimCard *card : d->trimCards->widgets(d->trimKeys))
        rows.append(card->partRows());
    return rows;
}

// Gives one row for each trim, including a hidden one where the trim has no summary, so the index
// of a row is also the index of its trim. Callers that want only real summaries must skip the
// hidden rows.
QList<RunLogDisclosure *> RunLogRunView::summaryRows() const
{
    QList<RunLogDisclosure *> rows;
    for (TrimCard *card : d->trimCards->widgets(d->trimKeys))
        rows.append(card->summaryRow());
    return rows;
}

// ---- the pane ------------------------------------------------------------------------------

RunLogDetailView::RunLogDetailView(QWidget *parent) : QWidget(parent), m_pages(new QStackedLayout(this))
{
    m_placeholder = new EmptyStateCard(QStringLiteral("list.bullet.rectangle"), QStringLiteral("No Logs"),
                                       QStringLiteral("Run a chat turn to create a detailed log."), std::nullopt, {},
                                       this);
    m_pages->addWidget(m_placeholder);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Sections wrap to the pane's width; whatever cannot get narrower
    // still stays reachable.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own: it would show no focus; its texts and rows take it.
    scrollToFocus(m_scroll);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(m_scroll);
    paintCanvas(content);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *columnWidget = new QWidget(content);
    // The padding lies inside this widget, so it is added for both sides; the text itself can then
    // reach the full maximumContentWidth.
    columnWidget->setMaximumWidth(maximumContentWidth + 2 * contentPadding);
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    m_column->setSpacing(0);
    row->addWidget(columnWidget, 1);
    // With a factor of 0 beside the column's 1, this takes no width until the column has reached
    // its maximum. From then on it absorbs the rest, which keeps the column at the left edge of a
    // wide pane.
    row->addStretch(0);
    m_scroll->setWidget(content);
    m_pages->addWidget(m_scroll);
    m_pages->setCurrentWidget(m_placeholder);
}

void RunLogDetailView::dropRun()
{
    if (!m_run)
        return;
    // Deletion waits for the event loop, so the old view has to leave the layout and be hidden
    // now, or it would share the column with its successor for a while. Waiting also lets a call
    // that began in one of the old view's own widgets return before they are destroyed.
    m_column->removeWidget(m_run);
    m_run->hide();
    m_run->deleteLater();
    // Cleared at once, so that showLog() does not compare its next id with a view that is about to
    // go.
    m_run = nullptr;
}

void RunLogDetailView::showLog(const ChatLog *log)
{
    // Dropping the view here, and not just covering it, means that a run shown again after the
    // placeholder is built anew, with its rows closed.
    if (!log) {
        dropRun();
        m_pages->setCurrentWidget(m_placeholder);
        return;
    }
    m_pages->setCurrentWidget(m_scroll);
    // The same run is refilled in its existing view, which keeps opened rows; the scroll bar is
    // not reset on this path either.
    if (m_run && m_run->runId() == log->id) {
        m_run->showLog(*log);
        return;
    }
    // Another run: every row of it is new (and closed), read from the top.
    dropRun();
    m_run = new RunLogRunView(log->id, m_column->parentWidget());
    m_column->addWidget(m_run);
    // Filled before it is shown, so the sections this run lacks are already hidden when the view
    // first appears.
    m_run->showLog(*log);
    m_run->show();
    // The scroll bar belongs to the pane and outlives the run, so without this the new run would
    // open at the previous one's position.
    m_scroll->verticalScrollBar()->setValue(0);
    // Sent last, when m_run is already the new, filled view. Neither a refresh of the same run nor
    // a switch to the placeholder sends it, so a receiver holding pointers into the old view
    // cannot rely on it for the latter.
    emit runReplaced();
}
