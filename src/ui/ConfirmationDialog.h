#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// Asks before a destructive action: a window-modal warning over `parent` with
// the question (as title and text, plain), a message, the destructive button
// `confirmTitle` and "Cancel", which is the default and the Escape button.
// `done` runs once with whether the user confirmed; the box deletes itself
// when it closes. Returns the open box.
QMessageBox *openConfirmation(QWidget *parent, const QString &question, const QString &message,
                              const QString &confirmTitle, std::function<void(bool confirmed)> done);
