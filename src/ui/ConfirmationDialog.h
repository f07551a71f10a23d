#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// Gives a message box the look of the kit's sheets: the canvas behind it, the
// question in the headline font over the message in secondary text, and the
// kit's button faces (the default button prominent, a destructive one in
// red). Call it once the buttons are added.
void applySheetStyle(QMessageBox *box);

// Asks before a destructive action: a window-modal warning over `parent` with
// the question (as title and text, plain), a message, the destructive button
// `confirmTitle` and "Cancel", which is the default and the Escape button.
// `done` runs once with whether the user confirmed; the box deletes itself
// when it closes. Returns the open box.
QMessageBox *openConfirmation(QWidget *parent, const QString &question, const QString &message,
                              const QString &confirmTitle, std::function<void(bool confirmed)> done);

// Keeps a confirmation in step with a screen's pending item: while `pending`
// and none is open, opens one as openConfirmation() does (the message is
// asked for only then); once nothing is pending, closes the open one.
// Returns the box open afterwards (nullptr when none).
QMessageBox *followConfirmation(QMessageBox *current, bool pending, QWidget *parent, const QString &question,
                                const std::function<QString()> &message, const QString &confirmTitle,
                                std::function<void(bool confirmed)> done);
