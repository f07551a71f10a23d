#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppSettings;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class StackPickerModel;

// The picker's button: the active stack's name between the stack symbol and a
// chevron, in a bordered capsule.
class StackPickerButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StackPickerButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovering = false;
};

// One stack in the popup: the name, and a checkmark on the active stack,
// whose row is disabled.
class StackRowButton final : public QAbstractButton
{
    Q_OBJECT

public:
    StackRowButton(const QString &name, bool active, QWidget *parent = nullptr);

    QString name() const { return text(); }
    bool isActiveStack() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_active;
    bool m_hovering = false;
};

// The popup under the button: "Switch stack", the last failure in red, then a
// progress indicator while loading or switching, else the stacks.
class StackPickerPopup final : public QFrame
{
    Q_OBJECT

public:
    explicit StackPickerPopup(StackPickerModel *model, QWidget *parent = nullptr);

    QLabel *headerLabel() const { return m_header; }
    QLabel *errorLabel() const { return m_error; }
    QProgressBar *progressIndicator() const { return m_progress; }
    QList<StackRowButton *> rows() const { return m_rows; }
    StackRowButton *row(const QString &name) const;

signals:
    // The popup took a new size for what it shows.
    void resized();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void rebuildRows();

    StackPickerModel *m_model;
    QLabel *m_header;
    QLabel *m_error;
    QProgressBar *m_progress;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<StackRowButton *> m_rows;
};

// The first row of the sidebar's footer: shows the active stack and switches
// the backend to another existing one.
class StackPicker final : public QWidget
{
    Q_OBJECT

public:
    // The model is not owned.
    explicit StackPicker(StackPickerModel *model, QWidget *parent = nullptr);

    StackPickerModel *model() const { return m_model; }
    StackPickerButton *button() const { return m_button; }
    // Present while the popup is open.
    StackPickerPopup *popup() const { return m_popup; }

    // What a click on the button does: opens the popup under it and loads the list.
    void showPopup();

private:
    void refresh();
    void syncPopup();
    void placePopup();

    StackPickerModel *m_model;
    StackPickerButton *m_button;
    QPointer<StackPickerPopup> m_popup;
};
