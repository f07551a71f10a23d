#pragma once

#include "automation/ScriptSheets.h"

#include <QDialog>

class AppButton;
class PlainTextOutputView;
class QLabel;
class SymbolView;

// The sheet that shows how a run ended: status and symbol, the command line,
// standard output and, when there is any, standard error. Outputs are shown
// in views that stay quick with many megabytes.
class ScriptRunResultView : public QDialog
{
    Q_OBJECT

public:
    explicit ScriptRunResultView(const ScriptRunSheet &sheet, QWidget *parent = nullptr);

    const ScriptRunSheet &sheet() const { return m_sheet; }
    SymbolView *statusSymbol() const { return m_symbol; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *commandLabel() const { return m_command; }
    PlainTextOutputView *outputView() const { return m_output; }
    PlainTextOutputView *errorView() const { return m_error; } // nullptr without standard error
    AppButton *doneButton() const { return m_done; }


private:
    ScriptRunSheet m_sheet;
    SymbolView *m_symbol = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_command = nullptr;
    PlainTextOutputView *m_output = nullptr;
    PlainTextOutputView *m_error = nullptr;
    AppButton *m_done = nullptr;
};
