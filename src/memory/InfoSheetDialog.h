#pragma once

#include "memory/InfoSheet.h"

#include <QDialog>

class AppButton;
class QLabel;
class QPlainTextEdit;

// The sheet that shows an InfoSheet: its title, its body in a small monospaced
// selectable text that scrolls, and "Close" (the default button). Window-modal,
// 600 × 440.
class InfoSheetDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 600;
    static constexpr int sheetHeight = 440;

    InfoSheetDialog(const InfoSheet &sheet, QWidget *parent = nullptr);

    const InfoSheet &sheet() const { return m_sheet; }
    QLabel *titleLabel() const { return m_title; }
    QPlainTextEdit *bodyView() const { return m_body; }
    AppButton *closeButton() const { return m_close; }

private:
    InfoSheet m_sheet;
    QLabel *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    AppButton *m_close = nullptr;
};
