#include "chat/ChatFileChooser.h"

#include <QFileDialog>

QString DialogChatFileChooser::filesMessage()
{
    return QStringLiteral("Attach text, code, text PDFs or Office documents (up to 10 MB each).");
}

QString DialogChatFileChooser::folderMessage()
{
    return QStringLiteral("Choose the folder chat can read and edit.");
}

QStringList DialogChatFileChooser::chooseFiles(QWidget *parent)
{
    QFileDialog dialog(parent ? parent->window() : nullptr, filesMessage());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> DialogChatFileChooser::chooseFolder(QWidget *parent)
{
    QFileDialog dialog(parent ? parent->window() : nullptr, folderMessage());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Work here"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
