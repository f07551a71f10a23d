/*
 * Builds a settings pane for the updater and mirrors its state. The constructor creates the
 * widgets once, wires the two buttons to check and install, and connects three updater signals to
 * refresh, which redraws from the updater's current values. Data thus flows one way: a click
 * starts work, and the result comes back through a signal.
 */
#include "settings/AppUpdatesView.h"

#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    // Plain text keeps any markup in an updater message from being rendered as formatting.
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
    // A range of 0 to 0 puts the bar in Qt's busy mode, which shows motion instead of a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(80, 10);
    row->addWidget(m_checkButton);
    row->addWidget(m_installButton);
    row->addWidget(m_progress);
    row->addStretch(1);
    layout->addWidget(m_actions);

    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        // m_updater is a QPointer, so it reads as null once the updater is destroyed and a late
        // click does nothing.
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
    refresh();
}

void AppUpdatesView::refresh()
{
    if (!m_updater)
        return;
    m_message->setText(m_updater->message());
    m_installButton->setVisible(m_updater->availableBuild().has_value());
    m_progress->setVisible(m_updater->busy());
    // Disabling the container disables both buttons at once. While busy with a build available,
    // the install button stays visible but cannot be clicked.
    m_actions->setEnabled(!m_updater->busy());
}
