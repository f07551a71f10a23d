#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The panels of the chat files bar, behind an interface so that tests hand in
// paths. Both return at once and answer later, from the event loop: no nested
// event loop runs while a panel is up, so nothing is deleted under a caller
// that waits for it. An answer may come after its asker is gone; the asker
// guards what it hands in.
class ChatFileChooser
{
public:
    using FilesChosen = std::function<void(const QStringList &)>;
    using FolderChosen = std::function<void(const std::optional<QString> &)>;

    virtual ~ChatFileChooser() = default;
    // Files to attach, in the panel's order; called with none when cancelled.
    virtual void chooseFiles(QWidget *parent, FilesChosen chosen) = 0;
    // The working folder; called with none when cancelled.
    virtual void chooseFolder(QWidget *parent, FolderChosen chosen) = 0;
};

// The desktop's file dialogs: several existing files confirmed with "Attach",
// one folder confirmed with "Work here". Application-modal, free-standing
// (not a sheet); each deletes itself once closed.
class DialogChatFileChooser final : public ChatFileChooser
{
public:
    static QString filesMessage();
    static QString folderMessage();

    void chooseFiles(QWidget *parent, FilesChosen chosen) override;
    void chooseFolder(QWidget *parent, FolderChosen chosen) override;
};
