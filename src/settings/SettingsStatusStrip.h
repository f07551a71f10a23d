#pragma once

#include <QWidget>

class AppButton;
class QLabel;
class StatusPill;

// The strip at the foot of the settings: the backend pill over the section's
// note, and the action buttons. They stand in one row when it fits; otherwise
// the status stands above and the buttons go to the trailing edge below. The
// buttons always keep their natural size.
class SettingsStatusStrip : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsStatusStrip(QWidget *parent = nullptr);

    StatusPill *pill() const { return m_pill; }
    QLabel *note() const { return m_note; }
    AppButton *testButton() const { return m_test; }
    AppButton *applyButton() const { return m_apply; }
    QWidget *status() const { return m_status; }
    QWidget *actions() const { return m_actions; }
    // False while the status stands above the buttons.
    bool isOneRow() const;

private:
    StatusPill *m_pill = nullptr;
    QLabel *m_note = nullptr;
    AppButton *m_test = nullptr;
    AppButton *m_apply = nullptr;
    QWidget *m_status = nullptr;
    QWidget *m_actions = nullptr;
    class StripLayout *m_layout = nullptr;
};
