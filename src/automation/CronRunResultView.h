#pragma once

#include "automation/CronRunRecord.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppButton;
class PlainTextOutputView;
class QLabel;

// The sheet that shows one cron run: its output, its error and the whole run
// record as indented JSON. Every text sits in a read-only plain-text view
// that stays quick with megabytes of output (only the details are capped).
// Close (also Return) dismisses it.
class CronRunResultView final : public QDialog
{
    Q_OBJECT

public:
    explicit CronRunResultView(const CronRunSheet &sheet, QWidget *parent = nullptr);

    const CronRunSheet &sheet() const { return m_sheet; }
    QLabel *titleLabel() const { return m_title; }
    PlainTextOutputView *outputView() const { return m_output; }   // nullptr without an Output section
    PlainTextOutputView *errorView() const { return m_error; }     // nullptr without an Error section
    PlainTextOutputView *detailsView() const { return m_details; }
    AppButton *closeButton() const { return m_close; }

private:
    CronRunSheet m_sheet;
    QLabel *m_title = nullptr;
    PlainTextOutputView *m_output = nullptr;
    PlainTextOutputView *m_error = nullptr;
    PlainTextOutputView *m_details = nullptr;
    AppButton *m_close = nullptr;
};

// Opens a fresh result sheet for `sheet`, window-modal over `parent`;
// `closed` runs once with the sheet's id when it goes away (by Close, Escape
// or the frame).
CronRunResultView *presentCronRunSheet(const CronRunSheet &sheet, QWidget *parent,
                                       std::function<void(const QUuid &)> closed);

// Follows a sheet item: closes `current` and opens a new sheet for `sheet`
// when there is one; returns what is open now. `closed` as above.
CronRunResultView *replaceCronRunSheet(CronRunResultView *current, const std::optional<CronRunSheet> &sheet,
                                       QWidget *parent, std::function<void(const QUuid &)> closed);
