#pragma once

#include <QColor>
#include <QPalette>

// The application's palette. The application uses the light appearance only,
// so every colour has exactly one value. Each colour is built once, on first
// use, and shared for the life of the process.
class AppTheme
{
public:
    AppTheme() = delete;

    static const QColor &canvas();        // window and screen backgrounds
    static const QColor &surface();       // card fill
    static const QColor &surfaceMuted();  // sidebar fill, resting chip fill
    static const QColor &hover();         // hover and press fills (black at 5%)
    static const QColor &border();        // every hairline (black at 8%)
    static const QColor &ink();
    static const QColor &text();          // primary titles
    static const QColor &secondaryText(); // subtitles, messages, unselected icons
    static const QColor &tertiaryText();  // sidebar badges and shortcut hints
    static const QColor &accent();        // header icons, selection, focus ring
    static const QColor &accentSoft();    // selected row fill, icon discs

    // The desktop's standard colours in the light appearance ("the system red").
    static const QColor &systemRed();
    static const QColor &systemOrange();
    static const QColor &systemYellow();
    static const QColor &systemGreen();
    static const QColor &systemBlue();
    static const QColor &systemPurple();
    static const QColor &systemPink();
    static const QColor &systemTeal();
    static const QColor &systemGray();

    // `color` with its alpha multiplied by `opacity`.
    static QColor withOpacity(const QColor &color, qreal opacity);

    // A light widget palette built from the colours above.
    static QPalette palette();
    // Gives the whole application the light look: Fusion style (its bars' overflow
    // button drawn with a chevron), this palette
    // and, once AppFont::registerFonts() has run, the bundled typeface.
    static void applyToApplication();
};
