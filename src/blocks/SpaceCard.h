#pragma once

#include "blocks/BlockDiagramSpace.h"
#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SpacesModel;
class SymbolView;
class LineClampLabel;

// The clickable label line of a disclosure: a chevron that points down while
// open, then whatever goes in contentLayout(). A click or Space toggles it.
class DisclosureHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DisclosureHeader(QWidget *parent = nullptr);

    QHBoxLayout *contentLayout() const { return m_content; }
    bool isOpen() const { return isChecked(); }
    void setOpen(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void refreshChevron();

    SymbolView *m_chevron;
    QHBoxLayout *m_content;
};

// One Block inside a Space's card: its title and status, and when opened its
// whole scope, summary and id, and (outside Main) "Remove from Space".
class SpaceBlockRow : public QWidget
{
    Q_OBJECT
public:
    SpaceBlockRow(const JSONValue &record, const BlockDiagramSpace &space, SpacesModel *model,
                  QWidget *parent = nullptr);

    QString blockID() const { return m_blockID; }
    DisclosureHeader *header() const { return m_header; }
    LineClampLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    QWidget *details() const { return m_details; }
    QLabel *scopeLabel() const { return m_scope; }
    QLabel *summaryLabel() const { return m_summary; } // nullptr without a summary
    QLabel *idLabel() const { return m_id; }
    AppButton *removeButton() const { return m_remove; } // nullptr in Main

private:
    QString m_blockID;
    DisclosureHeader *m_header;
    LineClampLabel *m_title;
    QLabel *m_status;
    QWidget *m_details;
    QLabel *m_scope;
    QLabel *m_summary = nullptr;
    QLabel *m_id;
    AppButton *m_remove = nullptr;
};

// The card of one Space: its name and number of Blocks, and when opened its
// actions (or Main's note) and its Blocks. The open state lives in the model.
class SpaceCard : public SurfaceCard
{
    Q_OBJECT
public:
    SpaceCard(const BlockDiagramSpace &space, SpacesModel *model, QWidget *parent = nullptr);

    const BlockDiagramSpace &space() const { return m_space; }
    DisclosureHeader *header() const { return m_header; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    QWidget *content() const { return m_contentWidget; }
    QLabel *mainNote() const { return m_note; }            // Main only
    AppButton *renameButton() const { return m_rename; }   // not in Main
    AppButton *deleteButton() const { return m_delete; }   // not in Main
    QLabel *emptyLabel() const { return m_empty; }
    // "Showing the first 200 of …" under the rows of a Space holding more.
    QLabel *capNote() const { return m_capNote; }
    // The Block rows, built when the card first opens (none while it has stayed closed).
    QList<SpaceBlockRow *> blockRows() const { return m_rows; }

    // Follows the model's open state and Block list.
    void refresh();

private:
    void fillBlocks();

    BlockDiagramSpace m_space;
    QPointer<SpacesModel> m_model;
    DisclosureHeader *m_header;
    QLabel *m_name;
    QLabel *m_count;
    QWidget *m_contentWidget;
    QVBoxLayout *m_blocksLayout;
    QLabel *m_note = nullptr;
    AppButton *m_rename = nullptr;
    AppButton *m_delete = nullptr;
    QLabel *m_empty;
    QLabel *m_capNote;
    QList<SpaceBlockRow *> m_rows;
    bool m_filled = false;
};
