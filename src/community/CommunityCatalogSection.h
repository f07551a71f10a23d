#pragma once

#include "community/CommunityCatalogFilter.h"
#include "community/CommunityRecords.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QWidget>

#include <optional>

class AppButton;
class CircleIconButton;
class CommunityAssetGrid;
class QLabel;
class QHBoxLayout;
class QLineEdit;
class QStackedLayout;
class SymbolView;

// The inside of a search row: a magnifying glass, a frameless field showing
// `placeholder` and a clear button, added to `row` of the surface `host`.
struct CommunitySearchFields
{
    QLineEdit *field = nullptr;
    CircleIconButton *clear = nullptr;
};
CommunitySearchFields addCommunitySearchFields(QHBoxLayout *row, QWidget *host, const QString &placeholder);

// One category of the tab bar: symbol, label and count; drawn in the accent
// on a soft fill while it is the chosen tab.
class CommunityCatalogTabButton final : public QAbstractButton
{
    Q_OBJECT

public:
    CommunityCatalogTabButton(CommunityTab tab, QWidget *parent = nullptr);

    CommunityTab tab() const { return m_tab; }
    int count() const { return m_count; }
    void setCount(int count);
    // Whether the count is shown: not before the catalog has been answered.
    bool isCountShown() const { return m_countShown; }
    void setCountShown(bool shown);
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    // What the tab reads: "Flows 3".
    QString shownText() const;
    // The smaller look of the share sheet's picker: 11-point text, tighter
    // padding, and a muted fill behind the tabs that are not chosen.
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    int paddingX() const;
    int paddingY() const;
    qreal radius() const;
    CommunityTab m_tab;
    int m_count = 0;
    bool m_countShown = true;
    bool m_chosen = false;
    bool m_compact = false;
};

// The catalog's empty state: symbol, title, description and, for a search,
// "Clear search", on a rounded surface.
class CommunityCatalogEmptyState final : public QWidget
{
    Q_OBJECT

public:
    explicit CommunityCatalogEmptyState(QWidget *parent = nullptr);
    void display(const CommunityCatalogContents::EmptyState &state);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    AppButton *clearButton() const { return m_clear; }
    QString symbol() const;

signals:
    void clearSearch();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolView *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    AppButton *m_clear = nullptr;
};

// The catalog below the hub's header: title with the upload and import
// buttons, the category tabs with their counts, the search row with its
// result count, and the loading notice, the grid or the empty state. It keeps
// no state of its own: the hub hands it what to show and hears its requests.
class CommunityCatalogSection final : public QWidget
{
    Q_OBJECT

public:
    struct Shown
    {
        QList<CommunityAsset> assets;   // everything loaded (for the counts)
        QList<CommunityAsset> filtered; // what the grid shows
        CommunityTab tab = CommunityTab::all;
        QString search;
        bool isLoading = false;
        bool importEnabled = false;
        // Whether a load has been answered; until then there is no count to give.
        bool answered = true;
        // Why the last load failed, shown in place of the cards when none are loaded.
        std::optional<QString> failure;
    };

    static inline const QString title = QStringLiteral("Community catalog");
    static inline const QString caption = QStringLiteral(
        "Only public, published artifacts appear here. Share selected items from your current workspace; uploads "
        "stay private until moderator approval.");
    static inline const QString loadingText = QStringLiteral("Loading published community assets…");
    static inline const QString searchPlaceholder = QStringLiteral("Search assets, creators, descriptions, or tags");
    static inline const QString importToolTip =
        QStringLiteral("Import a downloaded Vantrel Studio .pack file into the selected workspace");

    explicit CommunityCatalogSection(QWidget *parent = nullptr);

    void display(const Shown &shown);
    CommunityCatalogContent content() const { return m_content; }

    AppButton *uploadButton() const { return m_upload; }
    AppButton *importButton() const { return m_import; }
    CommunityCatalogTabButton *tabButton(CommunityTab tab) const { return m_tabs.value(int(tab)); }
    QLineEdit *searchField() const { return m_search; }
    CircleIconButton *clearSearchButton() const { return m_clearSearch; }
    QLabel *resultLabel() const { return m_results; }
    CommunityAssetGrid *grid() const { return m_grid; }
    CommunityCatalogEmptyState *emptyState() const { return m_empty; }
    QWidget *loadingNotice() const { return m_loading; }

signals:
    void tabChosen(CommunityTab tab);
    void searchEdited(const QString &text);
    void uploadClicked();
    void importClicked();
    void assetChosen(const CommunityAsset &asset);

private:
    AppButton *m_upload = nullptr;
    AppButton *m_import = nullptr;
    QMap<int, CommunityCatalogTabButton *> m_tabs;
    QLineEdit *m_search = nullptr;
    CircleIconButton *m_clearSearch = nullptr;
    QLabel *m_results = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    CommunityAssetGrid *m_grid = nullptr;
    CommunityCatalogEmptyState *m_empty = nullptr;
    CommunityCatalogContent m_content = CommunityCatalogContent::loading;
};
