#pragma once

#include "automation/PlaysTriggerPicker.h"

#include <QPointer>
#include <QWidget>

class AppButton;
class AppSettings;
class BackendManager;
class PlaysModel;
class PlaysOutputPane;

class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QShortcut;
class SymbolView;
class WorkspaceHeader;

// The Plays screen: the Play editor with its name, status badge, toolbar and
// message line beside the output pane of its runs. The main window keeps one
// mounted in every section and tells it whether its section is the one shown
// (setShown); while another is, the screen is hidden (no input, out of the
// accessibility tree) but its draft, run and trace go on. A new stack or a
// backend restart replaces it; the draft alone carries over, in the user
// defaults.
class PlaysView : public QWidget
{
    Q_OBJECT

public:
    // The main window's screen: its own model on the backend's client of the moment.
    PlaysView(BackendManager *backend, AppSettings *settings, bool isVisible, QWidget *parent = nullptr);
    // A screen over a model someone else owns (it must outlive the screen).
    explicit PlaysView(PlaysModel *model, QWidget *parent = nullptr);
    ~PlaysView() override;

    PlaysModel *model() const { return m_model; }
    // Whether the Plays section is selected.
    void setShown(bool shown);

    WorkspaceHeader *header() const { return m_header; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *badgeLabel() const { return m_badgeText; }  // "DRAFT" or "UNSAVED CHANGES"
    SymbolView *savedMark() const { return m_savedMark; } // the green check
    AppButton *newButton() const { return m_new; }
    AppButton *openButton() const { return m_open; }
    QMenu *openMenu() const { return m_openMenu; }
    AppButton *saveButton() const { return m_save; }
    AppButton *runButton() const { return m_run; }
    AppButton *stopButton() const { return m_stop; }
    AppButton *deleteButton() const { return m_delete; }
    AppButton *insertTriggerButton() const { return m_insertTrigger; }
    // The trigger popover while it has been opened once (hidden when closed).
    PlaysTriggerPicker *triggerPicker() const { return m_triggerPicker; }
    QLabel *messageLabel() const { return m_message; }
    QPlainTextEdit *editor() const { return m_editor; }
    QLabel *hintLabel() const { return m_hint; }
    QLabel *countLabel() const { return m_count; }
    PlaysOutputPane *outputPane() const { return m_output; }
    QMessageBox *discardConfirmation() const;
    QMessageBox *deleteConfirmation() const;

    static inline const QString title = QStringLiteral("Plays");
    static inline const QString subtitle =
        QStringLiteral("Compose agent programs using Knowledge, Flows, Blocks, and the Agent.");
    static inline const QString hint =
        QStringLiteral("Ctrl+Return to run \u00b7 Save to keep this program in the current workspace");

private:
    void build();
    QWidget *buildEditorPane();
    void refreshDraft();
    void refreshBadge();
    void refreshToolbar();
    void refreshMessage();
    void refreshOpenMenu();
    void refreshEditorText();
    void showDiscardConfirmation();
    void showDeleteConfirmation();
    void refreshTriggerPicker();

    PlaysModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_badgeText = nullptr;
    SymbolView *m_savedMark = nullptr;
    AppButton *m_new = nullptr;
    AppButton *m_open = nullptr;
    QMenu *m_openMenu = nullptr;
    AppButton *m_save = nullptr;
    AppButton *m_run = nullptr;
    AppButton *m_stop = nullptr;
    AppButton *m_delete = nullptr;
    AppButton *m_insertTrigger = nullptr;
    QLabel *m_message = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_count = nullptr;
    PlaysOutputPane *m_output = nullptr;
    QShortcut *m_runShortcut = nullptr;
    QShortcut *m_runShortcutEnter = nullptr;
    QShortcut *m_saveShortcut = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<PlaysTriggerPicker> m_triggerPicker;
    bool m_settingEditor = false;
};
