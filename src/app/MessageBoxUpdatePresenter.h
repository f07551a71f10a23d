#pragma once

#include "runtime/AppUpdater.h"

#include <QPointer>
#include <QWidget>

// Shows the updater's alerts as application-modal message boxes and its
// progress window while an installation is prepared.
class MessageBoxUpdatePresenter : public AppUpdatePresenter
{
public:
    MessageBoxUpdatePresenter();
    ~MessageBoxUpdatePresenter() override;

    QCoro::Task<int> showAlert(UpdateAlert alert) override;
    void showProgress() override;
    void closeProgress() override;
    void terminateApplication() override;

private:
    QPointer<QWidget> m_progressWindow;
};
