/*
 * Lays out the Play editor beside the output pane and keeps the widgets in step with a PlaysModel,
 * which holds the state. Edits, clicks and shortcuts call the model; its change signals come back
 * to the refresh methods, which read the model again instead of carrying values along. The model
 * must be in place before build, which connects to it and fills the widgets from it. Confirmation
 * boxes and the trigger popup follow the same path: a flag in the model opens or closes them, and
 * the user's answer goes back to the model.
 */
#include "automation/PlaysView.h"

#include "automation/PlaysModel.h"
#include "automation/PlaysOutputPane.h"
#include "automation/PlaysTriggerPicker.h"
#include "client/BoundedText.h"
#include "client/Graphemes.h"
#include "platform/Icons.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/WrappingRow.h"
#include "ui/UIComponents.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The 1-point rule between the editor and the output pane.
class VerticalRule : public QWidget
{
public:
    explicit VerticalRule(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The opacity asked for is 65 percent of the border colour's own alpha: an alpha of 0.5
        // gives 0.325.
        painter.fillRect(rect(), AppTheme::withOpacity(AppTheme::border(), AppTheme::border().alphaF() * 0.65));
    }
};

} // namespace

// The model is a child of the view here and is destroyed with it. Its visibility is set before
// build, so the first refresh already sees the right value.
PlaysView::PlaysView(BackendManager *backend, AppSettings *settings, bool isVisible, QWidget *parent)
    : QWidget(parent), m_model(new PlaysModel(settings, this))
{
    followClient(backend, m_model);
    m_model->setVisible(isVisible);
    build();
    m_model->appear();
}

// The model is not reparented, and its visibility stays as its owner set it.
PlaysView::PlaysView(PlaysModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    build();
    m_model->appear();
}

PlaysView::~PlaysView()
{
    // Child widgets are destroyed in the base destructor, after this class's members are gone, so
    // a box still open must not signal into the view by then. The pointers are null for boxes
    // already deleted.
    for (QMessageBox *box : {m_confirmation.data(), m_deleteConfirmation.data()}) {
        if (box)
            box->disconnect(this);
    }
}

QMessageBox *PlaysView::discardConfirmation() const
{
    return m_confirmation;
}

QMessageBox *PlaysView::deleteConfirmation() const
{
    return m_deleteConfirmation;
}

// No widget is hidden here: the flag lives in the model, where the shortcuts read it at each key
// press.
void PlaysView::setShown(bool shown)
{
    m_model->setVisible(shown);
}

// The order matters: both panes are built first, then the signals are connected, then the refresh
// methods run, since these use the widgets without checking for null.
void PlaysView::build()
{
    paintCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new WorkspaceHeader(title, QStringLiteral("chevron.left.forwardslash.chevron.right"), subtitle, this);
    column->addWidget(m_header);
    column->addWidget(new HairlineDivider(this));

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    QWidget *editorPane = buildEditorPane();
    editorPane->setMinimumWidth(420);
    // Width is shared 3 to 2 once the minimums are met: a row of 1001 pixels gives 600 to the
    // editor, 1 to the rule and 400 to the output. The minimums add up to 761.
    row->addWidget(editorPane, 3);
    row->addWidget(new VerticalRule(this));
    m_output = new PlaysOutputPane(m_model, this);
    m_output->setMinimumWidth(340);
    row->addWidget(m_output, 2);
    column->addLayout(row, 1);

    // Ctrl+Return runs while the section is shown and Run is on; a hidden
    // screen's shortcuts never fire.
    const auto runFromKeyboard = [this] {
        // A shortcut does not pass through the Run button, so the button being disabled would not
        // stop it; the model is asked instead.
        if (m_model->isVisible() && m_model->canRun())
            m_model->runProgram();
    };
    m_runShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    m_runShortcut->setContext(Qt::WindowShortcut);
    connect(m_runShortcut, &QShortcut::activated, this, runFromKeyboard);
    // Qt reports the keypad's Enter as a key of its own, so it needs a second shortcut.
    m_runShortcutEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    m_runShortcutEnter->setContext(Qt::WindowShortcut);
    connect(m_runShortcutEnter, &QShortcut::activated, this, runFromKeyboard);
    // Ctrl+S belongs to Save and is off with it.
    m_saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    m_saveShortcut->setContext(Qt::WindowShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, [this] {
        if (m_model->isVisible() && m_model->canSave())
            m_model->saveProgram();
    });

    connect(m_model, &PlaysModel::sourceChanged, this, &PlaysView::refreshEditorText);
    // While the user types, the model's change comes back here with the text already in the field.
    // Setting it again would throw the cursor to the end, hence the comparison.
    connect(m_model, &PlaysModel::programNameChanged, this, [this] {
        if (m_name->text() != m_model->programName())
            m_name->setText(m_model->programName());
    });
    // The badge and the toolbar depend on several parts of the model, so each of these signals
    // refreshes both. The list compiles only while the signals share one signature; one with other
    // parameters needs its own connect.
    for (auto signal : {&PlaysModel::sourceChanged, &PlaysModel::programNameChanged,
                        &PlaysModel::currentProgramIDChanged, &PlaysModel::savedProgramsChanged,
                        &PlaysModel::runStateChanged, &PlaysModel::visibleChanged})
        connect(m_model, signal, this, &PlaysView::refreshDraft);
    connect(m_model, &PlaysModel::savedProgramsChanged, this, &PlaysView::refreshOpenMenu);
    connect(m_model, &PlaysModel::currentProgramIDChanged, this, &PlaysView::refreshOpenMenu);
    connect(m_model, &PlaysModel::programMessageChanged, this, &PlaysView::refreshMessage);
    connect(m_model, &PlaysModel::confirmEditorChangeChanged, this, &PlaysView::showDiscardConfirmation);
    connect(m_model, &PlaysModel::showDeleteConfirmationChanged, this, &PlaysView::showDeleteConfirmation);

    // Signals report changes from now on, so what the model already holds is copied in once.
    m_name->setText(m_model->programName());
    refreshEditorText();
    refreshDraft();
    refreshOpenMenu();
    refreshMessage();
}

// Builds the left pane from top to bottom: title row, toolbar, message line, editor and footer. It
// fills the member pointers that the refresh methods use and connects the controls to the model;
// the texts and enabled states set here last only until build runs the refreshes.
QWidget *PlaysView::buildEditorPane()
{
    auto *pane = new QWidget(this);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(pane);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(12, 10, 12, 10);
    topLayout->setSpacing(9);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new SymbolView(QStringLiteral("doc.text"), AppTheme::secondaryText(), 14, top));
    m_name = new QLineEdit(top);
    m_name->setPlaceholderText(QStringLiteral("Play name"));
    m_name->setAccessibleName(QStringLiteral("Play program name"));
    m_name->setFont(AppFont::system(12, QFont::Medium));
    titleRow->addWidget(m_name, 1);
    m_badgeText = plainLabel(QString(), AppFont::monospaced(9, QFont::DemiBold), AppTheme::tertiaryText(), top);
    titleRow->addWidget(m_badgeText);
    m_savedMark = new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 14, top);
    m_savedMark->setToolTip(QStringLiteral("All changes saved"));
    m_savedMark->setAccessibleName(QStringLiteral("All changes saved"));
    titleRow->addWidget(m_savedMark);
    topLayout->addLayout(titleRow);

    // The controls wrap onto a second line when the pane is narrow.
    auto *toolbar = new WrappingRow(7, 7);
    // Makes a small button and appends it to the toolbar, so the order of the calls below is the
    // order on screen.
    const auto button = [top, toolbar](const QString &text, const QString &symbol, AppButton::Kind kind) {
        auto *made = new AppButton(text, kind, top);
        made->setSymbol(symbol);
        made->setControlSize(AppButton::ControlSize::Small);
        toolbar->addWidget(made);
        return made;
    };
    m_new = button(QStringLiteral("New"), QStringLiteral("plus"), AppButton::Kind::Bordered);
    m_open = button(QStringLiteral("Open (0)"), QStringLiteral("folder"), AppButton::Kind::Plain);
    // setMenu does not take ownership; the menu is freed with the button because the button is its
    // parent.
    m_openMenu = new QMenu(m_open);
    m_open->setMenu(m_openMenu);
    m_save = button(QStringLiteral("Save"), QStringLiteral("square.and.arrow.down"), AppButton::Kind::Prominent);
    m_run = button(QStringLiteral("Run"), QStringLiteral("play.fill"), AppButton::Kind::Prominent);
    m_stop = button(QStringLiteral("Stop"), QStringLiteral("stop.fill"), AppButton::Kind::Bordered);
    m_delete = button(QStringLiteral("Delete"), QStringLiteral("trash"), AppButton::Kind::Destructive);
    m_insertTrigger = button(QStringLiteral("Insert Trigger"), QString(), AppButton::Kind::Bordered);
    topLayout->addLayout(toolbar);

    m_message = plainLabel(QString(), AppFont::system(10.5), AppTheme::secondaryText(), top);
    m_message->setWordWrap(true);
    // Room for two wrapped lines and 2 spare pixels: a line spacing of 14 gives 30. Longer
    // messages are cut off rather than pushing the editor down.
    m_message->setMaximumHeight(QFontMetrics(m_message->font()).lineSpacing() * 2 + 2);
    topLayout->addWidget(m_message);
    column->addWidget(top);
    column->addWidget(new HairlineDivider(pane));

    auto *editorArea = new QWidget(pane);
    paintCanvas(editorArea);
    auto *editorLayout = new QVBoxLayout(editorArea);
    editorLayout->setContentsMargins(10, 8, 10, 8);
    m_editor = new QPlainTextEdit(editorArea);
    TextFields::typeLineFeeds(m_editor);
    TabKeys::typesTabs(m_editor);
    m_editor->setFont(AppFont::monospaced(13));
    m_editor->setAccessibleName(QStringLiteral("Play editor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->document()->setDocumentMargin(0);
    // A text edit fills its background with the Base role, so that is the colour to match with the
    // canvas around it.
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, AppTheme::canvas());
    m_editor->setPalette(editorPalette);
    editorLayout->addWidget(m_editor);
    column->addWidget(editorArea, 1);
    column->addWidget(new HairlineDivider(pane));

    auto *footer = new QWidget(pane);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(14, 9, 14, 9);
    footerLayout->setSpacing(8);
    footerLayout->addWidget(new SymbolView(QStringLiteral("info.circle"), AppTheme::tertiaryText(), 11, footer));
    m_hint = plainLabel(hint, AppFont::system(10.5), AppTheme::tertiaryText(), footer);
    m_hint->setWordWrap(true);
    footerLayout->addWidget(m_hint, 1);
    m_count = plainLabel(QString(), AppFont::system(10.5), AppTheme::tertiaryText(), footer);
    footerLayout->addWidget(m_count);
    column->addWidget(footer);

    // textEdited fires for the user's edits but not for setText, so a name coming from the model
    // is not sent back to it.
    connect(m_name, &QLineEdit::textEdited, m_model, &PlaysModel::setProgramName);
    // textChanged also fires when the program sets the text, unlike textEdited above, so the flag
    // from refreshEditorText tells the two apart.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingEditor)
            m_model->setSource(TextFields::plainText(m_editor));
    });
    connect(m_new, &QAbstractButton::clicked, m_model, &PlaysModel::newDraft);
    // The state is asked again at the click, so the call does not rest on the button's enabled
    // state being up to date. Stop, Save and Insert Trigger do the same.
    connect(m_run, &QAbstractButton::clicked, m_model, [model = m_model] {
        if (model->canRun())
            model->runProgram();
    });
    connect(m_stop, &QAbstractButton::clicked, m_model, [model = m_model] {
        if (model->canStop())
            model->stopRun();
    });
    connect(m_save, &QAbstractButton::clicked, m_model, [model = m_model] {
        if (model->canSave())
            model->saveProgram();
    });
    // This only asks; confirmDelete is called from the answer in showDeleteConfirmation.
    connect(m_delete, &QAbstractButton::clicked, m_model, &PlaysModel::requestDelete);
    connect(m_insertTrigger, &QAbstractButton::clicked, m_model, [model = m_model] {
        if (model->canInsertTrigger())
            model->openListenerPicker();
    });
    connect(m_model, &PlaysModel::listenerPickerChanged, this, &PlaysView::refreshTriggerPicker);
    return pane;
}

// Brings the popup in line with the model's flag. It is created on first use and then kept,
// hidden, for the next time.
void PlaysView::refreshTriggerPicker()
{
    const bool show = m_model->showListenerPicker();
    if (show && !m_triggerPicker)
        m_triggerPicker = new PlaysTriggerPicker(m_model, this);
    // The same signal also reports changes to the list while the popup is open. It then stays
    // where it is, and its own connection to the signal redoes the rows.
    if (!m_triggerPicker || show == m_triggerPicker->isVisible())
        return;
    if (show) {
        // Rows and size are settled before the popup appears. As a window of its own it is placed
        // in screen coordinates, 4 pixels below the button.
        m_triggerPicker->refresh();
        m_triggerPicker->move(m_insertTrigger->mapToGlobal(QPoint(0, m_insertTrigger->height() + 4)));
        m_triggerPicker->show();
    } else {
        m_triggerPicker->hide();
    }
}

void PlaysView::refreshEditorText()
{
    // setPlainText resets the cursor and the undo history, so it is kept for text that really
    // differs, such as another Play being opened. After typing, the two already match.
    if (TextFields::plainText(m_editor) != m_model->source()) {
        // setPlainText fires textChanged before it returns; the flag keeps that from being written
        // to the model as a user's edit.
        m_settingEditor = true;
        m_editor->setPlainText(m_model->source());
        m_settingEditor = false;
    }
    // The count is renewed even when the editor was left alone, because typing is just that case.
    m_count->setText(QString::number(Graphemes::count(m_model->source())) + QStringLiteral(" chars"));
}

void PlaysView::refreshDraft()
{
    refreshBadge();
    refreshToolbar();
}

// Shows either the text badge or the green check, never both. Without a program ID it reads DRAFT,
// whatever has been edited; with one, unsaved changes bring the orange text and none bring the
// check.
void PlaysView::refreshBadge()
{
    const bool linked = !m_model->currentProgramID().isEmpty();
    const bool changed = linked && m_model->hasUnsavedChanges();
    m_badgeText->setVisible(!linked || changed);
    m_savedMark->setVisible(linked && !changed);
    if (!linked) {
        m_badgeText->setText(QStringLiteral("DRAFT"));
        QPalette palette = m_badgeText->palette();
        palette.setColor(QPalette::WindowText, AppTheme::tertiaryText());
        m_badgeText->setPalette(palette);
    } else if (changed) {
        m_badgeText->setText(QStringLiteral("UNSAVED CHANGES"));
        QPalette palette = m_badgeText->palette();
        palette.setColor(QPalette::WindowText, AppTheme::systemOrange());
        m_badgeText->setPalette(palette);
    }
}

// Every enabled state is the model's answer, so the rules for what may be done stay in one place.
// While work is under way the button's text says so.
void PlaysView::refreshToolbar()
{
    m_new->setEnabled(m_model->canStartNew());
    // This counts all saved Plays, even when the menu lists fewer.
    m_open->setText(QStringLiteral("Open (") + QString::number(m_model->savedPrograms().size()) + QLatin1Char(')'));
    m_open->setEnabled(m_model->canOpen());
    m_save->setEnabled(m_model->canSave());
    m_save->setText(m_model->savingProgram() ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
    m_run->setEnabled(m_model->canRun());
    m_run->setText(m_model->running() ? QStringLiteral("Running\u2026") : QStringLiteral("Run"));
    m_stop->setEnabled(m_model->canStop());
    m_stop->setText(m_model->stoppingRun() ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop"));
    m_delete->setEnabled(m_model->canDelete());
    m_insertTrigger->setEnabled(m_model->canInsertTrigger());
}

void PlaysView::refreshOpenMenu()
{
    // clear also deletes the actions the menu owns, and their connections with them, so rebuilding
    // leaves no old entries to fire.
    m_openMenu->clear();
    if (m_model->savedPrograms().isEmpty()) {
        // A disabled line, so that an empty menu still says why it is empty.
        m_openMenu->addAction(QStringLiteral("No saved Plays in this workspace"))->setEnabled(false);
        return;
    }
    // A menu item per saved Play, each name on one line: past the cap, the
    // first ones and a line saying how many there are.
    const QList<SavedProgram> &programs = m_model->savedPrograms();
    for (const SavedProgram &program : programs.mid(0, RowCap::shownCount(programs.size()))) {
        QAction *action = m_openMenu->addAction(escapeMnemonics(BoundedText::title(program.name)));
        // The tick is set only while building, which is why a change of the current ID rebuilds
        // the menu too.
        if (program.id == m_model->currentProgramID())
            action->setIcon(Icons::icon(QStringLiteral("checkmark"), AppTheme::text()));
        // The record is captured by value: the entry opens the Play it was made for, even if the
        // model's list has been replaced since.
        connect(action, &QAction::triggered, m_model, [model = m_model, program] { model->open(program); });
    }
    const QString note = RowCap::note(programs.size());
    if (!note.isEmpty()) {
        m_openMenu->addSeparator();
        m_openMenu->addAction(note)->setEnabled(false);
    }
}

void PlaysView::refreshMessage()
{
    const std::optional<QString> &message = m_model->programMessage();
    // Without a message the label is hidden and gives its space back to the editor; its old text
    // is cleared as well.
    m_message->setVisible(message.has_value());
    m_message->setText(BoundedText::banner(message.value_or(QString())));
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText,
                     m_model->programMessageIsError() ? AppTheme::systemRed() : AppTheme::secondaryText());
    m_message->setPalette(palette);
}

// Runs for both edges of the model's flag: opens the box when the question is raised, closes and
// forgets it when the question is gone.
void PlaysView::showDeleteConfirmation()
{
    if (!m_model->showDeleteConfirmation()) {
        // After the user's own answer the box may already be closed; only one still on screen
        // needs closing.
        if (m_deleteConfirmation && m_deleteConfirmation->isVisible())
            m_deleteConfirmation->close();
        // Forgetting the box lets the next question open a new one; the check below would
        // otherwise return early.
        m_deleteConfirmation = nullptr;
        return;
    }
    if (m_deleteConfirmation)
        return;
    // The box's answer may arrive after the model is gone, so the callback holds a guarded pointer
    // and then does nothing.
    QPointer<PlaysModel> model(m_model);
    m_deleteConfirmation = openConfirmation(this, QStringLiteral("Delete saved Play?"),
                                            m_model->deleteConfirmationMessage(), QStringLiteral("Delete"),
                                            [model](bool confirmed) {
                                                if (!model)
                                                    return;
                                                // Both answers are reported, since the model has to
                                                // hear of a refusal too.
                                                if (confirmed)
                                                    model->confirmDelete();
                                                else
                                                    model->cancelDelete();
                                            });
}

// Works like showDeleteConfirmation, for a change that would replace the edited text. The model
// holds the pending change, and the answer either applies it or drops it.
void PlaysView::showDiscardConfirmation()
{
    if (!m_model->confirmEditorChange()) {
        // Closed by its own answer, or the question went away without one.
        if (m_confirmation && m_confirmation->isVisible())
            m_confirmation->close();
        m_confirmation = nullptr;
        return;
    }
    // A question already on screen stays; a repeated signal does not stack a second box.
    if (m_confirmation)
        return;
    QPointer<PlaysModel> model(m_model);
    m_confirmation = openConfirmation(this, QStringLiteral("Discard unsaved changes?"), QString(),
                                      QStringLiteral("Discard"), [model](bool confirmed) {
                                          if (!model)
                                              return;
                                          if (confirmed)
                                              model->discardAndApplyPendingChange();
                                          else
                                              model->cancelPendingChange();
                                      });
}
