#pragma once

#include <QFrame>
#include <QList>

class PlaysModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The popover of Insert Trigger: the stack's enabled Scripts, one row each;
// choosing one writes its trigger line at the top of the Play. Clicking
// outside closes it (and drops a load still in flight).
class PlaysTriggerPicker : public QFrame
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 220;
    static constexpr int listMaxHeight = 220;
    static inline const QString loadingText = QStringLiteral("Loading Scripts\u2026");
    static inline const QString emptyText = QStringLiteral("No enabled Scripts in this stack.");

    explicit PlaysTriggerPicker(PlaysModel *model, QWidget *parent = nullptr);

    QWidget *loadingRow() const { return m_loading; }
    QLabel *emptyLabel() const { return m_empty; }
    QScrollArea *list() const { return m_scroll; }
    const QList<QPushButton *> &rows() const { return m_rows; }

    void refresh();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    PlaysModel *m_model;
    QWidget *m_loading = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listWidget = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QPushButton *> m_rows;
};
