#pragma once

#include "blocks/BlockRow.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class AppButton;
class EmptyStateCard;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class AddBlocksCandidates;

// The sheet in which the user picks existing Blocks to show in a Space. It only
// chooses: it searches and multi-selects among the Blocks it is given and hands
// the chosen ids to `onAdd` (sorted, once, from "Add to Space"); it calls no
// backend and keeps nothing after it closes. The selection is independent of
// the search: a chosen Block the search hides stays chosen. The candidates
// are rows of a list model drawn by a delegate: a keystroke in the search
// filters the model, no row widget is built or destroyed.
class AddBlocksToSpaceSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 660;
    static constexpr int sheetHeight = 560;

    AddBlocksToSpaceSheet(const QString &spaceName, QList<BlockRow> blocks,
                          std::function<void(const QStringList &)> onAdd, QWidget *parent = nullptr);

    // ---- pure rules ----
    // The rows whose title, string "summary" or id holds the query (trimmed,
    // lowercased in the user's locale), in the given order; all for a blank query.
    static QList<BlockRow> filtered(const QList<BlockRow> &blocks, const QString &query);
    // The chosen ids in ascending code-point order.
    static QStringList sortedSelection(const QSet<QString> &ids);

    // ---- state ----
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    void toggle(const QString &id);
    QList<BlockRow> filteredBlocks() const { return filtered(m_blocks, m_query); }

    // ---- parts, for tests ----
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    // The ids of the rows shown, top to bottom.
    QStringList shownIDs() const;
    // Where row `row` lies in the list's viewport.
    QRect rowRect(int row) const;
    // Whether row `row` is drawn as chosen (its accessible description says "Selected").
    bool rowChosen(int row) const;
    EmptyStateCard *emptyState() const { return m_empty; }
    QLabel *countLabel() const { return m_count; }
    AppButton *cancelButton() const { return m_cancel; }
    AppButton *addButton() const { return m_add; }

private:
    void add();
    void refilter();
    void refreshCount();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QList<BlockRow> m_blocks;
    // Per Block, what the search looks in, lowered once: title, summary, id.
    QList<QStringList> m_haystacks;
    std::function<void(const QStringList &)> m_onAdd;
    QString m_query;
    QSet<QString> m_selectedIDs;
    bool m_added = false;

    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_content = nullptr;
    QListView *m_list = nullptr;
    AddBlocksCandidates *m_candidates = nullptr;
    QWidget *m_emptyPage = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QLabel *m_count = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_add = nullptr;
};
