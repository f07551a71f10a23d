#pragma once

#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QPointer>

class PlainTextOutputView;
class LineClampLabel;
class QLabel;

// The part of a memory row that opens and closes it: the type icon, the
// title (two lines at most) and the metadata line, with a chevron. A click,
// Space, Return and Enter open or close it; its card draws its focus ring.
class EpisodeRowHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EpisodeRowHeader(const JSONValue &episode, QWidget *parent = nullptr);

    SymbolView *typeIcon() const { return m_icon; }
    LineClampLabel *titleLabel() const { return m_title; }
    QList<QLabel *> metadataLabels() const { return m_metadata; }
    void setExpanded(bool expanded);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SymbolView *m_icon;
    LineClampLabel *m_title;
    QList<QLabel *> m_metadata;
    SymbolView *m_chevron;
};

// One memory in the Memories list: a card whose header opens it to show the
// full content, the edit and delete actions and the memory's id. Every text
// from the backend is shown as plain text. While the keyboard is on the
// header, the card rings it in its padding.
class EpisodeRow : public SurfaceCard
{
    Q_OBJECT
public:
    static inline const QString editTitle = QStringLiteral("Edit Memory / Entities & Facts");

    explicit EpisodeRow(const JSONValue &episode, QWidget *parent = nullptr);

    const JSONValue &episode() const { return m_episode; }
    EpisodeRowHeader *header() const { return m_header; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // A note under the actions, in red (empty: none).
    void setNote(const QString &note);
    QString note() const { return m_noteText; }

    // The expanded part's widgets; nullptr until the row is first opened.
    // Content past BoundedText::inlineLimit is shown in a view made for large
    // text instead of the label.
    QLabel *contentLabel() const { return m_content; }
    PlainTextOutputView *largeContentView() const { return m_largeContent; }
    AppButton *editButton() const { return m_edit; }
    AppButton *deleteButton() const { return m_delete; }
    QLabel *idLabel() const { return m_id; }
    QLabel *noteLabel() const { return m_note; }
    // Where the header's focus ring lies, in the card's coordinates.
    QRect focusRingRect() const;

signals:
    void editRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildDetails();

    JSONValue m_episode;
    bool m_expanded = false;
    QString m_noteText;
    EpisodeRowHeader *m_header;
    QWidget *m_details = nullptr;
    QLabel *m_content = nullptr;
    PlainTextOutputView *m_largeContent = nullptr;
    AppButton *m_edit = nullptr;
    AppButton *m_delete = nullptr;
    QLabel *m_id = nullptr;
    QLabel *m_note = nullptr;
};
