#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The panels of the chat files bar, behind an interface so that tests hand in
// paths. Both are modal: they return once the user has chosen or cancelled.
class ChatFileChooser
{
public:
    virtual ~ChatFileChooser() = default;
    // Files to attach, in the panel's order; empty when cancelled.
    virtual QStringList chooseFiles(QWidget *parent) = 0;
    // The working folder; none when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget *parent) = 0;
};

// The desktop's file dialogs: several existing files confirmed with "Attach",
// one folder confirmed with "Work here". Application-modal, not tied to the window.
class DialogChatFileChooser final : public ChatFileChooser
{
public:
    static QString filesMessage();
    static QString folderMessage();

    QStringList chooseFiles(QWidget *parent) override;
    std::optional<QString> chooseFolder(QWidget *parent) override;
};
