#pragma once

#include "chat/FittedTextView.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class ShowAllTextButton;
class SymbolView;

// Building blocks of the run-log inspector's detail pane. Every text comes
// from the backend and is shown as plain text; setting the text a widget
// already shows changes nothing, so a selection in it survives a redraw.
namespace RunLogWidgets {

// A one-line or wrapped label, plain text, optionally selectable.
QLabel *label(const QString &text, const QFont &font, const QColor &color, bool selectable, QWidget *parent);
// Sets the text only when it differs, and shows the label only when `visible`.
void setLabel(QLabel *label, const QString &text, bool visible = true);

} // namespace RunLogWidgets

// A long text, plain and selectable, as tall as it needs at the width offered
// (wrapping anywhere when a word is too long for a line).
class RunLogTextView final : public FittedTextView
{
    Q_OBJECT
public:
    RunLogTextView(const QFont &font, const QColor &color, QWidget *parent = nullptr);
    // Shows `text` unless it is already shown.
    void setText(const QString &text);
    void setTextColor(const QColor &color, const QFont &font);
    const QString &text() const { return m_text; }

private:
    QString m_text;
    bool m_set = false;
};

// A text the backend sent as one line (a Flow model's error, a trim's
// message, a tool's name): shown whole, wrapping anywhere and selectable. Only
// a text too long to lay out at once (the chat's bound for long messages)
// shows its beginning, with "Show all" below it opening the whole text.
class RunLogLineText final : public QWidget
{
    Q_OBJECT
public:
    RunLogLineText(const QFont &font, const QColor &color, QWidget *parent = nullptr);
    void setText(const QString &text);
    // The whole text, as set.
    const QString &text() const { return m_text; }
    RunLogTextView *view() const { return m_view; }
    // "Show all" while the text is too long to show whole; none otherwise.
    ShowAllTextButton *showAllButton() const;

private:
    QString m_text;
    RunLogTextView *m_view;
    ShowAllTextButton *m_showAll = nullptr;
};

// A rounded box around its content: the fill, the corner radius and the
// content's inset are given; content goes in contentLayout().
class RunLogBox : public QWidget
{
    Q_OBJECT
public:
    RunLogBox(const QColor &fill, qreal radius, const QMargins &inset, int spacing, QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    QVBoxLayout *m_layout;
};

// A row that opens to show more below its label: created closed. Clicking
// the label (or Space while it has focus) opens and closes it.
class RunLogDisclosure final : public QWidget
{
    Q_OBJECT
public:
    RunLogDisclosure(const QString &title, const QFont &titleFont, int bodySpacing, QWidget *parent = nullptr);

    QAbstractButton *header() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    // The trailing end of the label row (a status word).
    QHBoxLayout *trailingLayout() const { return m_trailing; }
    // What shows while open.
    QVBoxLayout *bodyLayout() const { return m_bodyLayout; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

signals:
    void expandedChanged(bool expanded);

private:
    QAbstractButton *m_header;
    SymbolView *m_chevron;
    QLabel *m_title;
    QHBoxLayout *m_trailing;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};

// One section of the detail pane: its title with a symbol in the headline
// style, and its content 10 apart below.
class RunLogSection final : public QWidget
{
    Q_OBJECT
public:
    RunLogSection(const QString &title, const QString &icon, QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_content; }
    QLabel *titleLabel() const { return m_title; }

private:
    QLabel *m_title;
    QVBoxLayout *m_content;
};

// Keeps one widget per key in a layout, in the order of the keys: widgets of
// keys still present are kept (and updated), new keys get a new widget, the
// others go. The layout holds nothing else from `offset` on.
template <typename W>
class KeyedWidgets
{
public:
    KeyedWidgets(QBoxLayout *layout, int offset = 0) : m_layout(layout), m_offset(offset) {}

    void sync(const QStringList &keys, const std::function<W *(qsizetype)> &create,
              const std::function<void(W *, qsizetype)> &update)
    {
        QHash<QString, QPointer<W>> kept;
        QList<QWidget *> ordered;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QPointer<W> widget = m_widgets.take(keys.at(i));
            if (!widget)
                widget = create(i);
            widget->show(); // made under a shown parent, it would wait to be told
            update(widget, i);
            kept.insert(keys.at(i), widget);
            ordered.append(widget);
        }
        for (const QPointer<W> &gone : std::as_const(m_widgets)) {
            if (gone) {
                m_layout->removeWidget(gone);
                gone->hide();
                gone->deleteLater();
            }
        }
        m_widgets = kept;
        place(ordered);
    }

    W *widget(const QString &key) const { return m_widgets.value(key); }
    QList<W *> widgets(const QStringList &keys) const
    {
        QList<W *> list;
        for (const QString &key : keys)
            list.append(m_widgets.value(key));
        return list;
    }
    qsizetype count() const { return m_widgets.size(); }

private:
    void place(const QList<QWidget *> &ordered)
    {
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const int at = m_offset + int(i);
            if (m_layout->indexOf(ordered.at(i)) != at) {
                m_layout->removeWidget(ordered.at(i));
                m_layout->insertWidget(at, ordered.at(i));
            }
        }
    }

    QBoxLayout *m_layout;
    int m_offset;
    QHash<QString, QPointer<W>> m_widgets;
};
