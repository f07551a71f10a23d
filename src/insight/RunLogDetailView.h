#pragma once

#include "chat/ChatLog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class EmptyStateCard;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RunLogDisclosure;
class RunLogSection;
class SymbolView;

// One run laid open: the title, the run header row and the detail sections
// in their fixed order, each shown only when its condition holds. Drawing
// the same run again updates it in place: widgets are kept per record (per
// model request, trim, part, note and tool call, by position), texts that did
// not change are left alone, so a selection, an opened row and the scroll
// position survive while the run streams. A row that opens starts closed
// when it is created.
class RunLogRunView final : public QWidget
{
    Q_OBJECT
public:
    explicit RunLogRunView(const QString &runId, QWidget *parent = nullptr);
    ~RunLogRunView() override;

    const QString &runId() const { return m_runId; }
    void showLog(const ChatLog &log);

    // For tests: the header row's labels and the sections on screen.
    QLabel *statusLabel() const;
    QLabel *dateLabel() const;
    QLabel *requestLabel() const;   // hidden without a request id
    QLabel *flowModelLabel() const; // hidden without a flow model name
    QLabel *metricsLabel() const;   // hidden without metrics
    // Titles of the sections shown, in order.
    QStringList sectionTitles() const;
    RunLogSection *section(const QString &title) const;
    // The trim part rows, trim by trim, and each trim's combined summary row.
    QList<RunLogDisclosure *> partRows() const;
    QList<RunLogDisclosure *> summaryRows() const;

private:
    struct Parts;
    QString m_runId;
    std::unique_ptr<Parts> d;
};

// The detail pane: the selected run in a scrolling column (at most 900 wide,
// at the leading edge, padded 24), or the "No Logs" placeholder. A different
// run replaces the run view and scrolls to the top; the same run is updated
// in place.
class RunLogDetailView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumContentWidth = 900;
    static constexpr int contentPadding = 24;

    explicit RunLogDetailView(QWidget *parent = nullptr);

    // Shows `log`, or the placeholder when there is none.
    void showLog(const ChatLog *log);

    RunLogRunView *runView() const { return m_run; }
    EmptyStateCard *placeholder() const { return m_placeholder; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    // Another run took the pane (its view is new).
    void runReplaced();

private:
    void dropRun();

    QStackedLayout *m_pages;
    EmptyStateCard *m_placeholder;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QPointer<RunLogRunView> m_run;
};
