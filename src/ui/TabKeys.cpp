#include "ui/TabKeys.h"

#include "ui/AppTheme.h"
#include "ui/ItemViewFocus.h"
#include "ui/UIComponents.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>

#include <optional>

namespace TabKeys {

namespace {

// Ctrl+Tab (on) or Ctrl+Shift+Tab (back); nullopt for any other key.
std::optional<bool> controlTab(const QKeyEvent *key)
{
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    return key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
}

// Moves the keyboard on from the editor exactly as a plain Tab (or Shift+Tab)
// in an editor that gives Tab away would: the same chain, and a scrolling
// parent brings the next control into view.
void leave(QPlainTextEdit *editor, bool forward)
{
    QPointer<QPlainTextEdit> guard(editor);
    const bool keepsTab = !editor->tabChangesFocus();
    editor->setTabChangesFocus(true);
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(editor, &tab);
    if (guard && keepsTab)
        guard->setTabChangesFocus(false);
}

class ControlTabLeaves final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const std::optional<bool> forward = controlTab(static_cast<QKeyEvent *>(event));
        auto *editor = qobject_cast<QPlainTextEdit *>(watched);
        if (!forward || !editor)
            return false;
        // The editor claims the key before any shortcut can.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        leave(editor, *forward);
        return true;
    }
};

void leaveWithControlTab(QPlainTextEdit *editor)
{
    editor->installEventFilter(new ControlTabLeaves(editor));
}

// Draws the ring round the table's current row after the table has painted
// its cells, and repaints when the current row or the focus changes (the
// view itself repaints only the cells that changed).
class CurrentRowRing final : public QObject
{
public:
    explicit CurrentRowRing(QAbstractItemView *view) : QObject(view), m_view(view), m_viewport(view->viewport())
    {
        view->installEventFilter(this);
        m_viewport->installEventFilter(this);
        // Scrolling moves the viewport's pixels: a ring on the view's edge
        // would move with them, so the whole viewport is painted again.
        for (QScrollBar *bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this] {
                if (qobject_cast<QAbstractItemView *>(m_view))
                    repaintAwayFocus(m_view);
            });
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A view on its way out (its own destructor done) is a plain widget by now.
        if (!qobject_cast<QAbstractItemView *>(m_view))
            return false;
        if (watched == m_view && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            follow();
            m_viewport->update();
            return false;
        }
        if (watched != m_viewport || event->type() != QEvent::Paint || m_painting)
            return false;
        follow();
        // The table paints first (its own handler comes after this one), then the ring.
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        paintRing();
        return true;
    }

private:
    // Keeps up with the view's selection model, which a new model replaces.
    void follow()
    {
        QItemSelectionModel *selection = m_view->selectionModel();
        if (selection == m_selection)
            return;
        if (m_selection)
            disconnect(m_selection, nullptr, this, nullptr);
        m_selection = selection;
        if (selection)
            connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
                if (m_viewport)
                    m_viewport->update();
            });
    }

    void paintRing()
    {
        const QModelIndex current = m_view->currentIndex();
        const QAbstractItemModel *model = m_view->model();
        if (!model || !hasKeyboardFocus(m_view))
            return;
        QRect row;
        if (current.isValid())
            for (int column = 0; column < model->columnCount(current.parent()); ++column)
                row = row.united(m_view->visualRect(model->index(current.row(), column, current.parent())));
        // No current row, or one scrolled out of sight: the table rings its edge.
        if (!awayFocusRect(m_viewport->rect(), row.isEmpty() ? QRect() : row).isEmpty()) {
            paintAwayFocus(m_view, 6);
            return;
        }
        QPainter painter(m_viewport);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(row).adjusted(1, 1, -1, -1);
        paintFocusRing(painter, ring, 6);
        // A selected row may be filled with the accent colour itself: a light
        // line inside the ring keeps it apart from the fill.
        strokeInside(painter, ring.adjusted(2, 2, -2, -2), 4, 1, AppTheme::surface());
    }

    QAbstractItemView *m_view;
    QPointer<QWidget> m_viewport;
    QPointer<QItemSelectionModel> m_selection;
    bool m_painting = false;
};

// Shift+F10 on a table: the menu of its current row, as a click there with
// the right button would open it.
class RowMenuKey final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *view = qobject_cast<QAbstractItemView *>(watched);
        if (!view || key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
            return false;
        event->accept();
        if (event->type() == QEvent::ShortcutOverride || key->isAutoRepeat())
            return true;
        const QModelIndex current = view->currentIndex();
        if (!current.isValid())
            return true;
        const QPoint at = view->visualRect(current).center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at), key->modifiers());
        QCoreApplication::sendEvent(view, &menu);
        return true;
    }
};

} // namespace

void movesFocus(QPlainTextEdit *editor)
{
    editor->setTabChangesFocus(true);
    leaveWithControlTab(editor);
}

void typesTabs(QPlainTextEdit *editor)
{
    editor->setTabChangesFocus(false);
    leaveWithControlTab(editor);
    // The way out is told where the user looks: on hover, in the empty
    // editor, and to a screen reader.
    const auto added = [](const QString &text) {
        return text.isEmpty() ? codeEditorHint : text + QLatin1Char('\n') + codeEditorHint;
    };
    editor->setToolTip(plainToolTip(added(editor->toolTip())));
    editor->setAccessibleDescription(added(editor->accessibleDescription()));
    if (editor->placeholderText().isEmpty())
        editor->setPlaceholderText(codeEditorHint);
}

void rowTable(QAbstractItemView *view)
{
    // Tables move from cell to cell on Tab by default, round and round.
    view->setTabKeyNavigation(false);
    new CurrentRowRing(view);
    view->installEventFilter(new RowMenuKey(view));
}

} // namespace TabKeys
