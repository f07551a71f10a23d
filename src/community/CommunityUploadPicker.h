#pragma once

#include "community/CommunityCatalogFilter.h"
#include "community/CommunityWorkspaceItem.h"
#include "ui/ItemViewFocus.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QMap>
#include <QWidget>

class AppButton;
class CircleIconButton;
class CommunityCatalogTabButton;
class CommunityUploadModel;
class EmptyStateCard;
class QLabel;
class QLineEdit;
class QStackedLayout;

// The items the picker lists: the sheet's visible items, read from the model
// when asked. Nothing per row is built; the view draws what is on screen.
class CommunityUploadItemList final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IDRole = Qt::UserRole + 1, SelectedRole, KindRole, SubtitleRole };

    explicit CommunityUploadItemList(CommunityUploadModel *model, QObject *parent = nullptr);

    // Follows the model: a new list when the visible ids changed, else a redraw.
    void refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    CommunityUploadModel *m_model;
    QStringList m_ids; // the visible ids the view was last given
};

// The list of the picker: a row per visible item, clicked (or Space, Return)
// to choose or drop it. With its current row scrolled away, the list marks its
// own edge as having the keyboard.
class CommunityUploadItemView final : public AwayFocusMarked<QListView>
{
    Q_OBJECT

public:
    explicit CommunityUploadItemView(QWidget *parent = nullptr);
    // Where row `row` is drawn, in the viewport's coordinates.
    QRect rowRect(int row) const;

signals:
    void rowToggled(const QString &id);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The first card of the share sheet: heading with the selection badge and
// reload, the kind tabs with their counts, the search, the selection bar and
// the item area (loading, nothing to share, nothing found, or the list). It
// keeps no state; everything is the model's.
class CommunityUploadPicker final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString heading = QStringLiteral("Choose from your workspace");
    static inline const QString caption = QStringLiteral("Pick the existing items to include in this community package.");
    static inline const QString loadingText = QStringLiteral("Loading items from this workspace…");
    static inline const QString searchPlaceholder = QStringLiteral("Search workspace items");
    static constexpr int listHeight = 270;
    static constexpr int areaMinimumHeight = 170;

    explicit CommunityUploadPicker(CommunityUploadModel *model, QWidget *parent = nullptr);

    void refresh();

    // Parts, for tests.
    QLabel *badge() const { return m_badge; }
    AppButton *reloadButton() const { return m_reload; }
    CommunityCatalogTabButton *tabButton(CommunityTab tab) const { return m_tabs.value(int(tab)); }
    QLineEdit *searchField() const { return m_search; }
    CircleIconButton *clearSearchButton() const { return m_clearSearch; }
    QLabel *countLabel() const { return m_count; }
    AppButton *selectVisibleButton() const { return m_selectVisible; }
    AppButton *clearButton() const { return m_clear; }
    QWidget *loadingState() const { return m_loading; }
    EmptyStateCard *emptyState() const { return m_empty; }
    EmptyStateCard *noMatchState() const { return m_noMatch; }
    CommunityUploadItemView *list() const { return m_list; }
    CommunityUploadItemList *listModel() const { return m_listModel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CommunityUploadModel *m_model;
    QLabel *m_badge = nullptr;
    AppButton *m_reload = nullptr;
    QMap<int, CommunityCatalogTabButton *> m_tabs;
    QLineEdit *m_search = nullptr;
    CircleIconButton *m_clearSearch = nullptr;
    QLabel *m_count = nullptr;
    AppButton *m_selectVisible = nullptr;
    AppButton *m_clear = nullptr;
    QStackedLayout *m_area = nullptr;
    QWidget *m_loading = nullptr;
    EmptyStateCard *m_empty = nullptr;
    EmptyStateCard *m_noMatch = nullptr;
    QWidget *m_listFrame = nullptr;
    CommunityUploadItemView *m_list = nullptr;
    CommunityUploadItemList *m_listModel = nullptr;
};
