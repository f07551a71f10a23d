#pragma once

#include "chat/ChatLog.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;

// The rows of the run list, newest first: what each row shows of its log,
// kept as a copy so that the list changes row by row. A sync refreshes the
// rows whose run changed, inserts new runs at the top and removes runs cut
// away; only logs with no first run in common (another chat) reset the list. Row texts that
// cost something (the date, the prompt on one line) are made when a row is
// first drawn.
class RunLogListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        StatusRole,     // the stored status
        PromptRole,     // the prompt with " ↵ " for each line feed
        DateRole,       // the date label
        ToolsRole,      // "• n tools", or empty
        SelectedRole,   // bool
    };

    explicit RunLogListModel(QObject *parent = nullptr);

    void sync(const QList<ChatLog> &logs);
    void setSelectedId(const std::optional<QString> &id);
    const std::optional<QString> &selectedId() const { return m_selected; }

    // Row of the log with `id` (newest first), -1 when it is not listed.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Resets so far (tests and the benchmark watch that rows are kept).
    int resetCount() const { return m_resets; }

private:
    struct Row
    {
        QString id;
        QString status;
        QString prompt;
        QString startedAt;
        qsizetype tools = 0;
        // Made on first use.
        mutable std::optional<QString> promptText;
        mutable std::optional<QString> dateText;

        bool sameTexts(const Row &other) const;
    };
    static Row rowFor(const ChatLog &log);
    const Row &rowAt(int row) const { return m_rows.at(m_rows.size() - 1 - row); }

    QList<Row> m_rows; // in log order: the last is the top row
    std::optional<QString> m_selected;
    int m_resets = 0;
};

// The run list of the inspector: the rows drawn by a delegate (only those in
// view), "No runs logged yet" while there are none. A click on a row, Return
// on the current one, or an arrow key (Home, End) moving to one reports its
// id; the selected run is the current row the keys move from.
class LogsListView final : public QWidget
{
    Q_OBJECT
public:
    explicit LogsListView(QWidget *parent = nullptr);

    RunLogListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }

    void sync(const QList<ChatLog> &logs);
    void setSelectedId(const std::optional<QString> &id);

    static inline const QString emptyText = QStringLiteral("No runs logged yet");

signals:
    void rowClicked(const QString &id);

private:
    RunLogListModel *m_model;
    QListView *m_list;
    QLabel *m_empty;
};
