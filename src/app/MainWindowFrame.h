#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// Size rules of the main window and the rule that keeps it on screen.
namespace MainWindowFrame {

inline const QString title = QStringLiteral("Vantrel Studio");
constexpr QSize defaultSize{1100, 720};
constexpr QSize minimumSize{1024, 600};
// The largest size a window that no longer fits its screen shrinks to.
constexpr QSize shrinkLimit{1100, 720};

// Where the main window's frame must go to lie inside `visible` (its screen's
// available area): a window that fits keeps its size and is moved inside; one
// that is too wide or too tall gets both dimensions recomputed, capped by the
// shrink limit, and is centred. Nothing when the window is in full screen or
// already where it belongs, so the caller never sets an unchanged frame.
std::optional<QRectF> clampedToVisible(const QRectF &frame, const QRectF &visible, bool fullScreen);

// Applies the rule to a top-level window on its screen (the primary screen when
// it has none); does nothing to a window in full screen or without a screen.
void clampToScreen(QWidget *window);

} // namespace MainWindowFrame
