#pragma once

#include "client/JSONValue.h"

#include <QWidget>

class PlaysModel;
class PlainTextOutputView;
class PlayTraceList;
class QLabel;
class QStackedWidget;
class SegmentedControl;
class StatusPill;
class SymbolView;

// The right half of the Plays screen: the Output and Trace tabs with the
// last reply's badge and elapsed time, over the content of the tab: the
// running line, the run's error, the program output (or the error that
// stopped it), or the step cards. Outputs and errors are shown whole in
// views made for megabytes.
class PlaysOutputPane : public QWidget
{
    Q_OBJECT

public:
    explicit PlaysOutputPane(PlaysModel *model, QWidget *parent = nullptr);

    enum class Content { nothing, requestError, programStopped, output, empty, trace };
    Content content() const;

    SegmentedControl *tabs() const { return m_tabs; }
    StatusPill *badge() const { return m_badge; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QWidget *runningRow() const { return m_runningRow; }
    PlainTextOutputView *requestErrorView() const { return m_requestError; }
    QWidget *stoppedBlock() const { return m_stoppedPage; }
    PlainTextOutputView *stoppedErrorView() const { return m_stoppedError; }
    PlainTextOutputView *stoppedOutputView() const { return m_stoppedOutput; }
    PlainTextOutputView *outputView() const { return m_output; }
    QLabel *emptyLabel() const { return m_emptyMessage; }
    SymbolView *emptySymbol() const { return m_emptySymbol; }
    PlayTraceList *traceList() const { return m_trace; }

    static inline const QString runningText = QStringLiteral("Running Play\u2026 Agent calls may take a little while.");
    static inline const QString emptyOutputText = QStringLiteral("Run your Play to see its output here.");
    static inline const QString emptyTraceText =
        QStringLiteral("Execution steps will appear here after you run a program.");

private:
    void refresh();
    void refreshTrace(const JSONValue::Array &trace);
    void showEmpty(const QString &message, const QString &icon);

    PlaysModel *m_model;
    SegmentedControl *m_tabs = nullptr;
    StatusPill *m_badge = nullptr;
    QLabel *m_elapsed = nullptr;
    QWidget *m_runningRow = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_blank = nullptr;
    PlainTextOutputView *m_requestError = nullptr;
    QWidget *m_stoppedPage = nullptr;
    PlainTextOutputView *m_stoppedError = nullptr;
    PlainTextOutputView *m_stoppedOutput = nullptr;
    PlainTextOutputView *m_output = nullptr;
    QWidget *m_emptyPage = nullptr;
    SymbolView *m_emptySymbol = nullptr;
    QLabel *m_emptyMessage = nullptr;
    PlayTraceList *m_trace = nullptr;
};
