#pragma once

// Helpers shared by the UI kit's source files; not part of its interface.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace UIKit {

// A plain-text label in a font and colour.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
void setTextColor(QWidget *widget, const QColor &color);
// A button text as Qt shows it: "&&" becomes "&", a lone "&" (a mnemonic mark) goes.
QString withoutMnemonics(const QString &text);
// The box a symbol takes when drawn "at a font size".
qreal glyphSizeFor(qreal fontSize);
// The stroke width that matches a font weight.
qreal strokeFor(QFont::Weight weight);
// Registers the kit's accessibility descriptions (once).
void ensureAccessibility();

// The 52-unit soft accent disc with a symbol, of the empty-state card.
class SymbolDisc : public QWidget
{
public:
    SymbolDisc(const QString &symbol, QWidget *parent);
    QSize sizeHint() const override { return {52, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

} // namespace UIKit
