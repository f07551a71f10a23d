/*
 * Shows the state of an AppUpdater in a small panel and supplies the dialogs an update needs.
 * Button clicks go to the updater together with the stored backend, and its change signals lead
 * back to refresh(), which reads the whole state again. The view therefore keeps no update state
 * of its own. The presenter works separately: it asks a question as a coroutine that resumes when
 * the box finishes, and holds one progress panel between showProgress() and closeProgress().
 */
#include "app/AppUpdatesView.h"

#include "ui/UIComponents.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

AppUpdatesView::AppUpdatesView(AppUpdater *updater, UpdaterBackend backend, QWidget *parent)
    : QWidget(parent), m_updater(updater), m_backend(std::move(backend))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = new QLabel(QStringLiteral("Application updates"), this);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    layout->addWidget(header);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_message->setFont(caption);
    layout->addWidget(m_message);

    m_actions = new QWidget(this);
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    m_checkButton = new AppButton(QStringLiteral("Check for Updates…"), AppButton::Kind::Bordered, m_actions);
    m_installButton = new AppButton(QStringLiteral("Update and Restart"), AppButton::Kind::Prominent, m_actions);
    m_progress = new QProgressBar(m_actions);
    // An equal minimum and maximum make the bar a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(80, 10);
    row->addWidget(m_checkButton);
    row->addWidget(m_installButton);
    row->addWidget(m_progress);
    row->addStretch(1);
    layout->addWidget(m_actions);

    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        // The updater may be null: the view is still built, and its buttons then do nothing.
        if (m_updater)
            m_updater->check(m_backend, true);
    });
    connect(m_installButton, &QPushButton::clicked, this, [this] {
        if (m_updater)
            m_updater->install(m_backend);
    });
    if (m_updater) {
        connect(m_updater, &AppUpdater::busyChanged, this, &AppUpdatesView::refresh);
        connect(m_updater, &AppUpdater::messageChanged, this, &AppUpdatesView::refresh);
        connect(m_updater, &AppUpdater::availableBuildChanged, this, &AppUpdatesView::refresh);
    }
    // The signals report changes only, so the state at construction has to be read once here.
    refresh();
}

void AppUpdatesView::refresh()
{
    if (!m_updater)
        return;
    m_message->setText(m_updater->message());
    m_installButton->setVisible(m_updater->availableBuild().has_value());
    m_progress->setVisible(m_updater->busy());
    // Disabling the container turns off both buttons together, so no second check or install can
    // be clicked while one runs.
    m_actions->setEnabled(!m_updater->busy());
}

MessageBoxUpdatePresenter::MessageBoxUpdatePresenter() = default;

MessageBoxUpdatePresenter::~MessageBoxUpdatePresenter()
{
    // The panel is created without a parent, so no other widget deletes it. Deleting null does
    // nothing.
    delete m_progressWindow;
}

QCoro::Task<int> MessageBoxUpdatePresenter::showAlert(UpdateAlert alert)
{
    // The box deletes itself when closed, and the QPointer turns null if it is destroyed during
    // the wait below.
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
        // The label is found by its text, so this must come after setInformativeText(). A message
        // text equal to the informative text matches too, which does no harm as both are to be
        // plain.
        if (label->text() == alert.informativeText)
            label->setTextFormat(Qt::PlainText);
    }
    QList<QAbstractButton *> buttons;
    if (alert.buttons.isEmpty()) {
        buttons << box->addButton(QMessageBox::Ok);
    } else {
        // The list keeps the alert's order, whatever order the platform lays the buttons out in.
        // With "Install" and "Later", the result is 0 or 1.
        for (int i = 0; i < alert.buttons.size(); ++i) {
            const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            buttons << box->addButton(alert.buttons.at(i), role);
        }
        // Return picks the first button, which gives index 0.
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    }
    // show(), not open(): open() turns the box window-modal, and a box without
    // a parent window would then block nothing.
    box->show();
    co_await qCoro(box.data(), &QDialog::finished);
    // After the wait the box may be gone, so it is tested before clickedButton() is read. The same
    // -1 comes from indexOf() when the clicked button is not in the list.
    if (!box)
        co_return -1;
    co_return int(buttons.indexOf(box->clickedButton()));
}

void MessageBoxUpdatePresenter::showProgress()
{
    if (m_progressWindow)
        return;
    // CustomizeWindowHint drops the default title bar buttons, leaving a title without a close
    // button.
    auto *panel = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setWindowTitle(QStringLiteral("Updating Vantrel Studio"));
    panel->setFixedSize(390, 100);
    auto *label = new QLabel(QStringLiteral("Downloading and verifying update…"), panel);
    label->setGeometry(24, 38, 350, 24);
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
        // The deletion waits for the event loop, so the panel is not destroyed inside a handler
        // that may still be using it.
        m_progressWindow->deleteLater();
    }
}

void MessageBoxUpdatePresenter::terminateApplication()
{
    QCoreApplication::quit();
}
