#pragma once

#include "client/JSONValue.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class ActivityIndicator;
class AppButton;
class BlockRunner;
class QLabel;
class QScrollArea;

// The output panel of the Blocks screen: the latest run's title and state with
// a stop button while it runs, a summary line (profile, model, steps), the
// runner's failure, and the run's own error and output text. Follows every
// change of the runner.
class BlockRunOutputView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelHeight = 220;
    static constexpr int padding = 14;
    static constexpr int spacing = 8;

    explicit BlockRunOutputView(BlockRunner *runner, QWidget *parent = nullptr);

    // ---- texts ----
    // The run's non-empty "output", else what the panel says in its place.
    static QString outputText(const std::optional<JSONValue> &run);
    // "Starting…" while a start is on its way for a run that is not running,
    // else the status with each word capitalised ("Not Run Yet").
    static QString stateText(const std::optional<JSONValue> &run, bool busy, const QString &status);
    // Each word (delimited by white space) upper case first, lower case after.
    static QString capitalizedWords(const QString &text);
    // "profile · model · N steps" for a held run, none without one.
    static std::optional<QString> summaryLine(const std::optional<JSONValue> &run);
    static bool stopEnabled(bool busy, const QString &status);

    // ---- parts, for the screen's tests ----
    QLabel *titleLabel() const { return m_title; }
    QLabel *stateLabel() const { return m_state; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *runErrorLabel() const { return m_runError; }
    QLabel *outputLabel() const { return m_output; }
    AppButton *stopButton() const { return m_stop; }
    ActivityIndicator *progressIndicator() const { return m_progress; }

private:
    void refresh();

    QPointer<BlockRunner> m_runner;
    QLabel *m_heading;
    QLabel *m_title;
    ActivityIndicator *m_progress;
    QLabel *m_state;
    AppButton *m_stop;
    QLabel *m_summary;
    QLabel *m_error;
    QScrollArea *m_scroll;
    QLabel *m_runError;
    QLabel *m_output;
};
