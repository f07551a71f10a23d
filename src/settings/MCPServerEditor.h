#pragma once

#include "client/SettingsRecords.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class AppSettings;
class CircleIconButton;
class QComboBox;
class QLabel;
class QLineEdit;
class SymbolView;
class ToggleSwitch;

// Asks the user for a directory. Behind an interface so that tests can
// answer in place of the system's dialog.
class DirectoryChooser
{
public:
    virtual ~DirectoryChooser() = default;
    // The chosen directory's path; nothing when the user cancelled.
    virtual std::optional<QString> chooseDirectory(QWidget *parent, const QString &start) = 0;

    static inline const QString acceptLabel = QStringLiteral("Choose");
    static inline const QString message =
        QStringLiteral("Choose the working directory used to launch this MCP server.");
};

// The system's directory dialog, run modally.
class FileDialogDirectoryChooser final : public DirectoryChooser
{
public:
    std::optional<QString> chooseDirectory(QWidget *parent, const QString &start) override;
};

// The editor card of one MCP server entry, keyed by its id. Every field
// writes into the entry as the user edits it, except "Command", which is
// written once its editing is finished (Return or leaving the field) so that
// no half-typed command is stored or sent. Hidden fields keep their values.
class MCPServerEditor final : public QWidget
{
    Q_OBJECT

public:
    MCPServerEditor(AppSettings *settings, const QUuid &id, std::shared_ptr<DirectoryChooser> chooser,
                    QWidget *parent = nullptr);

    QUuid entryID() const { return m_id; }
    // Shows the entry as the settings hold it; a field being edited keeps what
    // the user typed.
    void refresh();
    // Writes a command still being edited.
    void commitCommand();
    void chooseWorkingDirectory();

    static inline const QString unnamed = QStringLiteral("Unnamed MCP server");
    static inline const QString warning = QStringLiteral("Can execute shell commands and modify local files.");
    // "desktop" in the name, in any letter case: the icon and the warning.
    static bool looksLikeDesktopAccess(const QString &name);
    static QString subtitle(const QString &transport);

    SymbolView *icon() const { return m_icon; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    ToggleSwitch *enabledSwitch() const { return m_enabled; }
    CircleIconButton *removeButton() const { return m_remove; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *transportPicker() const { return m_transport; }
    QLineEdit *commandField() const { return m_command; }
    QLineEdit *workingDirectoryField() const { return m_workingDirectory; }
    CircleIconButton *chooseButton() const { return m_choose; }
    CircleIconButton *clearButton() const { return m_clear; }
    QLineEdit *urlField() const { return m_url; }
    QWidget *stdioFields() const { return m_stdio; }
    QWidget *remoteFields() const { return m_remote; }
    QWidget *warningRow() const { return m_warning; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<MCPServerEntry> entry() const;
    template <typename Change>
    void update(Change change);

    QPointer<AppSettings> m_settings;
    QUuid m_id;
    std::shared_ptr<DirectoryChooser> m_chooser;
    bool m_commandEdited = false; // typed, not yet written

    SymbolView *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    ToggleSwitch *m_enabled = nullptr;
    CircleIconButton *m_remove = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_transport = nullptr;
    QWidget *m_stdio = nullptr;
    QLineEdit *m_command = nullptr;
    QLineEdit *m_workingDirectory = nullptr;
    CircleIconButton *m_choose = nullptr;
    CircleIconButton *m_clear = nullptr;
    QWidget *m_remote = nullptr;
    QLineEdit *m_url = nullptr;
    QWidget *m_warning = nullptr;
};
