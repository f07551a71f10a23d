/*
 * Opens the desktop's file dialogs without blocking and turns their closing into one callback.
 * openPanel makes the dialog but does not show it, so that chooseFiles and chooseFolder can set
 * the file mode first; cancelling reaches both as an empty list.
 */
#include "chat/ChatFileChooser.h"

#include <QFileDialog>

namespace {

// A panel that answers once, when it closes, and then goes.
QFileDialog *openPanel(QWidget *parent, const QString &message, const QString &confirm,
                       std::function<void(const QStringList &)> closed)
{
    // The dialog is attached to the top-level window of the asking widget, or to none when there
    // is no widget.
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, confirm);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The selection is read while finished is being handled, when the dialog still exists;
    // WA_DeleteOnClose removes it afterwards.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, closed = std::move(closed)](int result) {
        closed(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    return dialog;
}

} // namespace

QString DialogChatFileChooser::filesMessage()
{
    return QStringLiteral("Attach text, code, text PDFs or Office documents (up to 10 MB each).");
}

QString DialogChatFileChooser::folderMessage()
{
    return QStringLiteral("Choose the folder chat can read and edit.");
}

void DialogChatFileChooser::chooseFiles(QWidget *parent, FilesChosen chosen)
{
    QFileDialog *dialog = openPanel(parent, filesMessage(), QStringLiteral("Attach"),
                                    [chosen = std::move(chosen)](const QStringList &files) { chosen(files); });
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->show();
}

void DialogChatFileChooser::chooseFolder(QWidget *parent, FolderChosen chosen)
{
    QFileDialog *dialog =
        openPanel(parent, folderMessage(), QStringLiteral("Work here"), [chosen = std::move(chosen)](const QStringList &files) {
            // Directory mode yields one path, so the first entry is the answer, and an empty list
            // becomes nullopt.
            chosen(files.isEmpty() ? std::nullopt : std::optional<QString>(files.constFirst()));
        });
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->show();
}
