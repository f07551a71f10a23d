/*
 * Puts the updater's questions and its progress on screen as top-level windows without a parent.
 * An alert runs as a coroutine: it shows a box, suspends until the box finishes while the event
 * loop keeps running, then answers with the index of the chosen button. The progress panel sits
 * behind one tracked pointer that showing, closing and destruction share.
 */
#include "app/MessageBoxUpdatePresenter.h"
#include "ui/ConfirmationDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <qcoro/qcorosignal.h>

MessageBoxUpdatePresenter::MessageBoxUpdatePresenter() = default;

MessageBoxUpdatePresenter::~MessageBoxUpdatePresenter()
{
    // No parent widget deletes the panel, so it goes here; with no panel this deletes null, which
    // does nothing.
    delete m_progressWindow;
}

QCoro::Task<int> MessageBoxUpdatePresenter::showAlert(UpdateAlert alert)
{
    QPointer<QMessageBox> box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // The informative label guesses rich text and opens links; release notes
    // and errors come from the script and are shown as they are.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == alert.informativeText)
            label->setTextFormat(Qt::PlainText);
    }
    QList<QAbstractButton *> buttons;
    if (alert.buttons.isEmpty()) {
        buttons << box->addButton(QMessageBox::Ok);
    } else {
        for (int i = 0; i < alert.buttons.size(); ++i) {
            const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            // The list keeps the alert's order although the platform may arrange buttons by role:
            // the second button answers 1 wherever it appears.
            buttons << box->addButton(alert.buttons.at(i), role);
        }
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    }
    applySheetStyle(box);
    // show(), not open(): open() turns the box window-modal, and a box without
    // a parent window would then block nothing.
    box->show();
    co_await qCoro(box.data(), &QDialog::finished);
    if (!box)
        co_return -1;
    co_return int(buttons.indexOf(box->clickedButton()));
}

void MessageBoxUpdatePresenter::showProgress()
{
    if (m_progressWindow)
        return;
    auto *panel = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setWindowTitle(QStringLiteral("Updating Vantrel Studio"));
    panel->setFixedSize(390, 100);
    auto *label = new QLabel(QStringLiteral("Downloading and verifying update…"), panel);
    label->setGeometry(24, 38, 350, 24);
    // Centre minus half the panel gives its top left corner: on an area of 1920 by 1080 at the
    // origin, (959, 539) - (194, 49) = (765, 490).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    m_progressWindow = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void MessageBoxUpdatePresenter::closeProgress()
{
    if (m_progressWindow) {
        m_progressWindow->close();
        m_progressWindow->deleteLater();
    }
}

void MessageBoxUpdatePresenter::terminateApplication()
{
    QCoreApplication::quit();
}
