/*
 * Shows the prompt library as a searchable column of cards and turns clicks on them into edits,
 * deletions or text for the chat. The screen holds no library of its own: edits go to the store,
 * whose change signal leads back to a rebuild of the cards. What a rebuild would lose, namely
 * which cards are open and how far the list is scrolled, is kept outside the cards. A card only
 * reports clicks, and the screen decides what they do. The editor and the delete question are each
 * opened once at a time.
 */
#include "chat/PromptLibraryView.h"

#include "chat/PromptEditorSheet.h"
#include "chat/PromptLibraryStore.h"
#include "chat/PromptLibraryWidgets.h"
#include "client/BoundedText.h"
#include "client/Graphemes.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// The banner, the search field, the list and the empty state share this side margin, which keeps
// their edges in line.
constexpr int screenInset = 18;

const QString showMoreTitle = QStringLiteral("Show full prompt");
const QString showLessTitle = QStringLiteral("Show less");

// A plain button as wide as its text, so the text lines up with the card's.
void fitToText(AppButton *button)
{
    // The size is fixed from the current font and text, so this has to run after both are set and
    // again after every change of the text.
    button->setFixedSize(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 4, 22);
}

} // namespace

// ---- Card ------------------------------------------------------------------------

bool PromptCard::isLongText(const QString &text)
{
    // A line break makes even a very short text count as long, because line count matters to a
    // collapsed card as much as length.
    if (text.contains(QLatin1Char('\n')))
        return true;
    // A text exactly at the limit is still short, and this cheap test settles it without counting
    // characters.
    if (text.size() <= longTextLimit)
        return false; // never more characters than code units
    // Counting the characters of a prompt of megabytes would stall the
    // screen: the start settles it, unless its characters are huge clusters.
    const qsizetype window = qsizetype(longTextLimit) * 64;
    // With 64 code units examined for each allowed character, an ordinary long text passes the
    // limit inside the window and the rest is never counted. If the window holds too few
    // characters to decide, the full count below follows.
    if (text.size() > window && Graphemes::count(text.left(window)) > longTextLimit)
        return true;
    // Code units can overstate the length: an emoji family of three joined people is one character
    // but eight code units.
    return Graphemes::count(text) > longTextLimit;
}

PromptCard::PromptCard(const PromptLibraryItem &item, bool expanded, QWidget *parent)
    : QWidget(parent), m_item(item), m_expanded(expanded)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *block = new QVBoxLayout;
    block->setSpacing(5);
    m_title = plainLabel(BoundedText::title(item.title), AppFont::system(15, QFont::DemiBold), AppTheme::text(), this);
    m_title->setWordWrap(true);
    block->addWidget(m_title);
    // A line limit of 0 stands for the expanded state, where the whole text is shown;
    // setExpanded() uses the same two values.
    m_text = new PromptTextLabel(item.text, expanded ? 0 : collapsedLines, this);
    m_text->setFont(AppFont::system(13));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
    m_text->setPalette(palette);
    // Lets the user select part of a prompt with the mouse without opening the editor.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->addWidget(m_text);
    // The button exists only for long texts, so m_showMore has to be tested before use. The choice
    // is made once, as a card's text does not change during its life.
    if (isLongText(item.text)) {
        m_showMore = new AppButton(expanded ? showLessTitle : showMoreTitle, AppButton::Kind::Plain, this);
        m_showMore->setFont(AppFont::system(12, QFont::Medium));
        fitToText(m_showMore);
        // The card does not expand itself. It asks the screen, which records the state and then
        // calls setExpanded().
        connect(m_showMore, &QAbstractButton::clicked, this, &PromptCard::toggleRequested);
        block->addWidget(m_showMore, 0, Qt::AlignLeft);
    }
    column->addLayout(block);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_use = new AppButton(QStringLiteral("Use in Chat"), AppButton::Kind::Prominent, this);
    m_use->setSymbol(QStringLiteral("bubble.left.and.bubble.right"));
    m_use->setToolTip(plainToolTip(QStringLiteral("Insert this prompt into the chat composer without sending it")));
    actions->addWidget(m_use);
    actions->addStretch(1);
    m_edit = new AppButton(QStringLiteral("Edit"), AppButton::Kind::Bordered, this);
    actions->addWidget(m_edit);
    m_delete = new AppButton(QString(), AppButton::Kind::Bordered, this);
    m_delete->setSymbol(QStringLiteral("trash"));
    m_delete->setToolTip(plainToolTip(QStringLiteral("Delete prompt")));
    // The button shows a symbol without text, so a screen reader needs the name given here.
    m_delete->setAccessibleName(QStringLiteral("Delete prompt"));
    actions->addWidget(m_delete);
    column->addLayout(actions);

    connect(m_use, &QAbstractButton::clicked, this, &PromptCard::useRequested);
    connect(m_edit, &QAbstractButton::clicked, this, &PromptCard::editRequested);
    connect(m_delete, &QAbstractButton::clicked, this, &PromptCard::deleteRequested);
}

void PromptCard::setExpanded(bool expanded)
{
    // Repeated calls with the same state cost no new layout.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_text->setMaxLines(expanded ? 0 : collapsedLines);
    if (m_showMore) {
        m_showMore->setText(expanded ? showLessTitle : showMoreTitle);
        // "Show less" is narrower than "Show full prompt", and the fixed width does not follow the
        // text by itself.
        fitToText(m_showMore);
    }
}

void PromptCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted before the child widgets, so the surface lies behind the texts and buttons.
    hairlineSurface(painter, QRectF(rect()), 14, AppTheme::surface());
}

// ---- Screen ----------------------------------------------------------------------

PromptLibraryView::PromptLibraryView(UseInChat onUseInChat, PromptLibraryStore *store, QWidget *parent)
    : QWidget(parent), m_onUseInChat(std::move(onUseInChat)), m_store(store ? store : &PromptLibraryStore::shared())
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new WorkspaceHeader(title, QStringLiteral("text.quote"), subtitle, this);
    m_newPrompt = new AppButton(QStringLiteral("New Prompt"), AppButton::Kind::Prominent, m_header);
    m_newPrompt->setSymbol(QStringLiteral("plus"));
    m_header->addAction(m_newPrompt);
    column->addWidget(m_header);
    column->addWidget(new HairlineDivider(this));

    // The banner sits in a row of its own, so hiding the row also removes the margin above it. The
    // search row below works the same way.
    m_bannerRow = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(screenInset, 14, screenInset, 0);
    m_banner = new ErrorBanner(QString(), m_bannerRow);
    bannerLayout->addWidget(m_banner);
    column->addWidget(m_bannerRow);

    m_searchRow = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(screenInset, 14, screenInset, 0);
    m_search = new PromptSearchField(PromptSearchField::libraryStyle(), m_searchRow);
    searchLayout->addWidget(m_search);
    column->addWidget(m_searchRow);

    m_list = new PromptList(QMargins(screenInset, 14, screenInset, 12), 10, this);
    // List and empty state both take the stretch, and rebuild() shows one and hides the other, so
    // whichever is visible fills the rest of the screen.
    column->addWidget(m_list, 1);

    m_empty = new PromptEmptyState({30, AppFont::style(TextStyle::Headline), AppFont::style(TextStyle::Callout), 10,
                                    QMargins(screenInset, screenInset, screenInset, screenInset)},
                                   this);
    column->addWidget(m_empty, 1);

    connect(m_newPrompt, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    // Every keystroke rebuilds from the store's list in memory; the library file is not read for a
    // search.
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, &PromptLibraryView::rebuild);
    connect(m_store, &PromptLibraryStore::promptsChanged, this, &PromptLibraryView::rebuild);
    connect(m_store, &PromptLibraryStore::lastWriteErrorChanged, this, &PromptLibraryView::refreshError);
    // The store may have loaded, or failed to write, before these connections existed, so the
    // present state is fetched once by hand.
    refreshError();
    rebuild();
}

PromptLibraryView::~PromptLibraryView() = default;

QLineEdit *PromptLibraryView::searchField() const
{
    return m_search->lineEdit();
}

PromptEditorSheet *PromptLibraryView::editor() const
{
    return m_editor;
}

QMessageBox *PromptLibraryView::deleteConfirmation() const
{
    return m_confirmation;
}

QString PromptLibraryView::searchText() const
{
    return m_search->text();
}

QList<PromptLibraryItem> PromptLibraryView::visiblePrompts() const
{
    // Without a store the screen behaves as if the library were empty.
    if (!m_store)
        return {};
    return PromptLibraryStore::matching(m_store->prompts(), searchText());
}

QList<PromptCard *> PromptLibraryView::cards() const
{
    return m_list->rows<PromptCard>();
}

QScrollArea *PromptLibraryView::list() const
{
    return m_list;
}

void PromptLibraryView::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not cause a read. The reload announces the list, which brings rebuild()
    // into play.
    QWidget::showEvent(event);
    // A library changed while the screen was away shows when it comes back.
    if (!event->spontaneous() && m_store)
        m_store->reload();
}

void PromptLibraryView::refreshError()
{
    const QString error = m_store ? m_store->lastWriteError() : QString();
    // With no error the banner holds just the prefix, which nobody sees because its row is hidden.
    m_banner->setMessage(PromptLibraryStore::saveFailurePrefix + error);
    m_bannerRow->setVisible(!error.isEmpty());
}

void PromptLibraryView::rebuild()
{
    // The store announces every read of the library, also of an unchanged
    // one: the cards are made again only when what they show changed.
    const QList<PromptLibraryItem> prompts = m_store ? m_store->prompts() : QList<PromptLibraryItem>();
    // Both inputs are compared, so typing in the search field rebuilds although the prompts are
    // equal. Before the first build m_built is empty, which lets the constructor's call through
    // even for an empty library.
    if (m_built && m_built->prompts == prompts && m_built->search == searchText())
        return;
    m_built = Built{prompts, searchText()};

    // Judged by the whole library, not by the matches: a search that finds nothing must keep its
    // field, or the user could not change it.
    const bool hasPrompts = !prompts.isEmpty();
    m_searchRow->setVisible(hasPrompts);

    // The list stays where the user scrolled to while its cards are made anew.
    const int scrolled = m_list->verticalScrollBar()->value();
    // The scroll position has to be read before this, since an emptied list has nothing left to
    // scroll.
    m_list->clear();

    const QList<PromptLibraryItem> visible = visiblePrompts();
    if (visible.isEmpty()) {
        m_list->hide();
        // Tells an empty library apart from a search without result, as the two call for different
        // advice.
        if (searchText().isEmpty())
            m_empty->setContent(QStringLiteral("text.quote"), QStringLiteral("No saved prompts yet"),
                                QStringLiteral("Create a prompt to reuse it in your chats."));
        else
            m_empty->setContent(QStringLiteral("magnifyingglass"), QStringLiteral("No matching prompts"),
                                QStringLiteral("Try another search term."));
        m_empty->show();
        return;
    }

    m_empty->hide();
    // A card is a row of widgets: past the cap, the first prompts and a note.
    for (const PromptLibraryItem &item : visible.mid(0, RowCap::shownCount(visible.size()))) {
        // The expanded state is looked up by id, so an open card stays open when an edit or a
        // search makes it anew.
        auto *card = new PromptCard(item, m_expanded.contains(item.id), m_list->content());
        const QUuid id = item.id;
        connect(card, &PromptCard::toggleRequested, this, [this, id] { toggle(id); });
        // The handlers hold copies of the id, the text or the item, so they do not depend on the
        // store's list, which may be replaced while the card lives.
        connect(card, &PromptCard::useRequested, this, [this, text = item.text] {
            if (m_onUseInChat)
                m_onUseInChat(text);
        });
        connect(card, &PromptCard::editRequested, this, [this, item] { openEditor(item); });
        connect(card, &PromptCard::deleteRequested, this, [this, item] { confirmDelete(item); });
        m_list->append(card);
    }
    // An empty note means there is nothing to say about the cap. The number given is that of all
    // matches, not of the cards made.
    if (!RowCap::note(visible.size()).isEmpty()) {
        QLabel *note = RowCap::makeNoteLabel(m_list->content());
        RowCap::updateNoteLabel(note, visible.size());
        m_list->append(note);
    }
    m_list->show();
    // Comes last, because the old position can be reached only once the new cards are in the list.
    m_list->keepScrolled(scrolled);
}

void PromptLibraryView::toggle(const QUuid &id)
{
    // The set outlives the cards. An id stays in it while a search hides its prompt, so the card
    // comes back expanded.
    if (m_expanded.contains(id))
        m_expanded.remove(id);
    else
        m_expanded.insert(id);
    // Changes the cards in place, without a rebuild. The loop does not stop at the first hit
    // because a library file may hold an id twice, and both cards then share one state.
    for (PromptCard *card : cards()) {
        if (card->item().id == id)
            card->setExpanded(m_expanded.contains(id));
    }
}

void PromptLibraryView::openEditor(const std::optional<PromptLibraryItem> &prompt)
{
    // A second request is ignored while an editor is there, so text being typed is not lost to a
    // new sheet.
    if (m_editor)
        return;
    // No prompt means a new one is being written; otherwise the sheet gets a copy of the prompt to
    // edit.
    m_editingPrompt = prompt;
    // The guarded pointer becomes null if the store is destroyed while the sheet is open, and
    // saving then does nothing.
    QPointer<PromptLibraryStore> store = m_store;
    auto *sheet = new PromptEditorSheet(m_editingPrompt,
                                        [store](const PromptLibraryItem &item) {
                                            if (store)
                                                store->save(item);
                                        },
                                        this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = sheet;
    // open() returns at once instead of waiting for the sheet; the result arrives later through
    // the save callback.
    sheet->open();
}

void PromptLibraryView::confirmDelete(const PromptLibraryItem &prompt)
{
    if (m_confirmation)
        return;
    // Remembered until the answer comes. The removal goes by id, so it finds the prompt even if
    // the list was reordered meanwhile.
    m_promptToDelete = prompt;
    m_confirmation = openConfirmation(this, QStringLiteral("Delete ") + prompt.title + QStringLiteral("?"),
                                      QStringLiteral("This action cannot be undone."), QStringLiteral("Delete"),
                                      [this](bool confirmed) {
                                          // Takes the remembered prompt out in the same step, so
                                          // it is forgotten after a refusal as well and cannot be
                                          // removed by a later answer.
                                          const auto prompt = std::exchange(m_promptToDelete, std::nullopt);
                                          if (confirmed && prompt && m_store)
                                              m_store->remove(prompt->id);
                                      });
}
