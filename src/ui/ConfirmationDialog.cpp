#include "ui/ConfirmationDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

QMessageBox *openConfirmation(QWidget *parent, const QString &question, const QString &message,
                              const QString &confirmTitle, std::function<void(bool confirmed)> done)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(question);
    box->setTextFormat(Qt::PlainText);
    box->setText(question);
    box->setInformativeText(message);
    // The informative label guesses rich text on its own; messages carry names
    // that come from outside (a Script's, a prompt's), shown as they are.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, done = std::move(done)] {
        if (done)
            done(box->clickedButton() == confirm);
    });
    box->open();
    return box;
}

QMessageBox *followConfirmation(QMessageBox *current, bool pending, QWidget *parent, const QString &question,
                                const std::function<QString()> &message, const QString &confirmTitle,
                                std::function<void(bool confirmed)> done)
{
    if (!pending) {
        if (current) {
            current->disconnect(parent);
            current->done(QMessageBox::Cancel);
        }
        return nullptr;
    }
    if (current)
        return current;
    return openConfirmation(parent, question, message(), confirmTitle, std::move(done));
}
