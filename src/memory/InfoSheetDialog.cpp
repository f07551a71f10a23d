/*
 * Builds a window-modal dialog once, in its constructor, from its own copy of the given item: a
 * wrapping title, a read-only text view and a button that accepts the dialog. Nothing here
 * refreshes the widgets later, so another item needs another dialog.
 */
#include "memory/InfoSheetDialog.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

InfoSheetDialog::InfoSheetDialog(const InfoSheet &sheet, QWidget *parent) : QDialog(parent), m_sheet(sheet)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(sheet.title);
    setFixedSize(sheetWidth, sheetHeight);
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    m_title = plainLabel(sheet.title, AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    m_body = new QPlainTextEdit(this);
    m_body->setReadOnly(true);
    // Set as plain text, so markup in the body shows literally.
    m_body->setPlainText(sheet.body);
    m_body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_body->setFrameShape(QFrame::NoFrame);
    // Must follow setReadOnly(), which picks interaction flags of its own and would replace these.
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(mono, AppFont::textStyleSize(AppFont::TextStyle::Caption));
    m_body->setFont(mono);
    // The stretch of 1 gives the text view the spare height.
    layout->addWidget(m_body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new AppButton(QStringLiteral("Close"), AppButton::Kind::Prominent, this);
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    // Keeps the initial focus out of the text view.
    m_close->setFocus();
}
