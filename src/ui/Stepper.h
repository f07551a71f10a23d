#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

// A stepper: its label, then a small pair of arrows that step a value up and
// down. It holds no value of its own: each arrow (or the Up and Down keys
// while it has focus) reports a step, and the owner decides the new value,
// the label and which arrows can still step. Nothing can be typed into it.
class Stepper : public QWidget
{
    Q_OBJECT

public:
    explicit Stepper(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QAbstractButton *incrementButton() const { return m_up; }
    QAbstractButton *decrementButton() const { return m_down; }

    void setText(const QString &text);
    void setStepsEnabled(bool up, bool down);

signals:
    // +1 for a step up, -1 for a step down.
    void stepped(int direction);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_arrows = nullptr;
    QLabel *m_label = nullptr;
    QAbstractButton *m_up = nullptr;
    QAbstractButton *m_down = nullptr;
};
