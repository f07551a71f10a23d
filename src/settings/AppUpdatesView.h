#pragma once

#include "runtime/AppUpdater.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The settings pane of the updater: its status line and the check and install
// buttons, disabled while it is busy.
class AppUpdatesView : public QWidget
{
    Q_OBJECT

public:
    AppUpdatesView(AppUpdater *updater, UpdaterBackend backend, QWidget *parent = nullptr);

    QPushButton *checkButton() const { return m_checkButton; }
    QPushButton *installButton() const { return m_installButton; }

private:
    void refresh();

    QPointer<AppUpdater> m_updater;
    UpdaterBackend m_backend;
    QLabel *m_message = nullptr;
    QWidget *m_actions = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_installButton = nullptr;
    QProgressBar *m_progress = nullptr;
};
