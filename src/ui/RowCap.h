#pragma once

#include <QString>

class QLabel;
class QWidget;

// Lists drawn as one widget per record stop at a fixed number of rows, so
// that a reply of a hundred thousand records costs no more than a page; a
// caption under the list says how many of them are shown. Screens whose
// backend call pages, or whose list is a model with a view, need none of this.
namespace RowCap {

constexpr qsizetype rowLimit = 200;

// How many of `total` records get a row.
inline qsizetype shownCount(qsizetype total)
{
    return total < rowLimit ? total : rowLimit;
}

// "Showing the first 200 of 100,000." (the locale's digit grouping) for a
// list of `total` records of which `shown` get a row; empty when all of them do.
QString note(qsizetype total, qsizetype shown = rowLimit);

// A caption for that note, hidden while every record has its row.
QLabel *makeNoteLabel(QWidget *parent);
void updateNoteLabel(QLabel *label, qsizetype total, qsizetype shown = rowLimit);

} // namespace RowCap
