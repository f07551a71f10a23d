#pragma once

#include "community/CommunityRecords.h"

#include <QList>
#include <QString>

#include <optional>

// The catalog's categories, its filter, the per-category counts and the choice
// of what the catalog area shows. Plain functions over the loaded assets, so
// that the hub screen only asks and the rules can be tested without a window.

enum class CommunityTab { all, knowledge, flow, block, script, play };

namespace CommunityTabs {

// Every tab, in the order of the tab bar.
QList<CommunityTab> all();
// The tab's label, which is also its identity in lists ("All assets", "Flows").
QString label(CommunityTab tab);
// The tab whose label is `label` exactly, or none.
std::optional<CommunityTab> fromLabel(const QString &label);
// The artifact type a tab keeps ("flow"); empty for `all`, which keeps everything.
QString artifactType(CommunityTab tab);
// The symbol of the tab bar ("point.3.connected.trianglepath.dotted").
QString symbol(CommunityTab tab);

} // namespace CommunityTabs

namespace CommunityCatalogFilter {

// Whether the asset's type belongs to the tab: the type lowercased without the
// locale's rules, compared exactly ("Flow" is a Flow, "flows" is not).
bool inTab(const CommunityAsset &asset, CommunityTab tab);

// The text a search looks in: title, description, owner id, the release's
// title, the type, the licence and the tags joined by spaces, these seven parts
// joined by single spaces, lowercased by the locale.
QString searchedText(const CommunityAsset &asset);

// The assets of the tab that the search finds, in the catalog's order. The
// search is used as typed (never trimmed), lowercased by the locale; an empty
// one finds everything.
QList<CommunityAsset> filteredAssets(const QList<CommunityAsset> &assets, CommunityTab tab, const QString &search);

// The number the tab bar shows beside a tab: the loaded assets of that
// category, whatever the search; every asset for `all`.
int tabCount(const QList<CommunityAsset> &assets, CommunityTab tab);

} // namespace CommunityCatalogFilter

// What the catalog area shows, decided in this order: with nothing loaded, the
// loading notice while a load runs, the failure when the last load failed, and
// the loading notice again until a load has been answered (an empty catalog is
// only ever an answer); then the grid while any asset passes the filter, else
// the empty state for the search (or for the category).
enum class CommunityCatalogContent { loading, grid, emptyCategory, emptySearch, failed };

namespace CommunityCatalogContents {

CommunityCatalogContent choose(bool isLoading, bool assetsEmpty, bool filteredEmpty, const QString &search,
                               bool failed = false, bool answered = true);

// The empty state's face.
struct EmptyState
{
    QString symbol;
    QString title;
    QString description;
    bool clearSearch = false; // the "Clear search" button
};
// `failure` is what the failed state says.
EmptyState emptyState(CommunityCatalogContent content, const QString &failure = QString());

} // namespace CommunityCatalogContents
