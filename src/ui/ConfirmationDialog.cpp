/*
 * Builds, styles and tracks window-modal confirmation boxes without blocking the caller.
 * openConfirmation() fills the box, adds its buttons, has it styled and opens it, and the answer
 * arrives later through a callback. followConfirmation() is meant to be called repeatedly with the
 * box it returned last, and opens or closes one as the pending state changes. Boxes delete
 * themselves on closing, so a caller that keeps the pointer must notice when it dies.
 */
#include "ui/ConfirmationDialog.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"
#include "ui/UIComponentsPrivate.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Keeps the alpha, which a plain hex colour name would drop; it's written on the 0 to 255 scale,
// so QColor(0, 0, 0, 30) becomes "rgba(0, 0, 0, 30)".
QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}
} // namespace

void applySheetStyle(QMessageBox *box)
{
    paintCanvas(box);
    box->setFont(AppFont::style(AppFont::TextStyle::Body));
    // The labels are found by the object names Qt gives them; one that isn't there is simply left
    // unstyled.
    if (auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        text->setFont(AppFont::style(AppFont::TextStyle::Headline));
        UIKit::setTextColor(text, AppTheme::text());
    }
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setFont(AppFont::style(AppFont::TextStyle::Callout));
        UIKit::setTextColor(informative, AppTheme::secondaryText());
    }
    for (QAbstractButton *button : box->buttons()) {
        const bool destructive = box->buttonRole(button) == QMessageBox::DestructiveRole;
        // The style sheet below selects on this property. It is set first because changing a
        // property later doesn't restyle a button by itself.
        button->setProperty("kitKind", destructive ? QStringLiteral("destructive") : QStringLiteral("bordered"));
        button->setCursor(Qt::PointingHandCursor);
    }
    // Runs after the loop so that the default button wins over its role: a destructive default
    // would be drawn prominent, not red.
    if (QPushButton *preferred = box->defaultButton())
        preferred->setProperty("kitKind", QStringLiteral("prominent"));
    // The faces of AppButton: a white bordered one, the accent-filled default,
    // red text for a destructive action.
    box->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 5px 14px; min-width: 64px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:focus { border: 2px solid %6; }"
                       "QPushButton[kitKind=\"destructive\"] { color: %7; }"
                       "QPushButton[kitKind=\"prominent\"] { background: %8; color: white; border: 1px solid %8; }"
                       "QPushButton[kitKind=\"prominent\"]:hover { background: %9; }")
            .arg(rgba(AppTheme::surface()), rgba(AppTheme::text()), rgba(QColor(0, 0, 0, 30)),
                 rgba(AppTheme::surfaceMuted()), rgba(QColor(226, 228, 231)),
                 rgba(AppTheme::withOpacity(AppTheme::accent(), 0.5)), rgba(AppTheme::systemRed()),
                 rgba(AppTheme::accent()), rgba(AppTheme::accent().lighter(110))));
}

QMessageBox *openConfirmation(QWidget *parent, const QString &question, const QString &message,
                              const QString &confirmTitle, std::function<void(bool confirmed)> done)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(question);
    box->setTextFormat(Qt::PlainText);
    box->setText(question);
    // Qt creates the informative label only once it has a non-empty text, so this comes before the
    // look-up below; an empty message leaves no label to find.
    box->setInformativeText(message);
    // The informative label guesses rich text on its own; messages carry names
    // that come from outside (a Script's, a prompt's), shown as they are.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Needs the buttons and the default in place, or Cancel would miss its prominent face.
    applySheetStyle(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only a click on the confirm button gives true; Cancel, Escape and closing the window all
    // give false. Buttons are compared because the result code of custom buttons isn't a standard
    // one.
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, done = std::move(done)] {
        if (done)
            done(box->clickedButton() == confirm);
    });
    // Returns at once, with the box still on screen.
    box->open();
    return box;
}

QMessageBox *followConfirmation(QMessageBox *current, bool pending, QWidget *parent, const QString &question,
                                const std::function<QString()> &message, const QString &confirmTitle,
                                std::function<void(bool confirmed)> done)
{
    if (!pending) {
        if (current) {
            current->disconnect(parent);
            // This emits finished() as a click would, so the callback given to openConfirmation()
            // still runs, with false. The disconnect before it cuts only connections received by
            // `parent`, and that callback's receiver is the box.
            current->done(QMessageBox::Cancel);
        }
        return nullptr;
    }
    // A box already open is kept as it is; the question, message and callback of this call go
    // unused.
    if (current)
        return current;
    // `message` must hold a function here, since calling an empty std::function throws.
    return openConfirmation(parent, question, message(), confirmTitle, std::move(done));
}
