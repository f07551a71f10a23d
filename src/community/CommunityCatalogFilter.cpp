/*
 * Decides which loaded assets the catalog shows and what stands in their place when there are
 * none. One table, tabRows, ties each tab to its label, artifact type and symbol, and the tab
 * lookups and inTab read from it. filteredAssets applies the tab test first and the text search
 * second, while tabCount uses the tab test alone. choose then turns the emptiness of both lists
 * and the state of the load into one content value, which emptyState puts into words.
 */
#include "community/CommunityCatalogFilter.h"

#include <QLocale>

namespace {

struct TabRow
{
    CommunityTab tab;
    const char *label;
    const char *artifactType;
    const char *symbol;
};

// The order matters twice: the tab bar follows it through all(), and rowOf falls back to the first
// row. Types must be written in lower case here, because inTab lowercases only the asset's side.
constexpr TabRow tabRows[] = {
    {CommunityTab::all, "All assets", "", "square.grid.2x2"},
    {CommunityTab::knowledge, "Knowledge", "knowledge", "books.vertical"},
    {CommunityTab::flow, "Flows", "flow", "point.3.connected.trianglepath.dotted"},
    {CommunityTab::block, "Blocks", "block", "square.stack.3d.up"},
    {CommunityTab::script, "Scripts", "script", "terminal"},
    {CommunityTab::play, "Plays", "play", "play.rectangle"},
};

const TabRow &rowOf(CommunityTab tab)
{
    for (const TabRow &row : tabRows) {
        if (row.tab == tab)
            return row;
    }
    return tabRows[0];
}

} // namespace

QList<CommunityTab> CommunityTabs::all()
{
    QList<CommunityTab> tabs;
    for (const TabRow &row : tabRows)
        tabs.append(row.tab);
    return tabs;
}

QString CommunityTabs::label(CommunityTab tab)
{
    return QString::fromLatin1(rowOf(tab).label);
}

std::optional<CommunityTab> CommunityTabs::fromLabel(const QString &label)
{
    for (const TabRow &row : tabRows) {
        if (label == QLatin1String(row.label))
            return row.tab;
    }
    return std::nullopt;
}

QString CommunityTabs::artifactType(CommunityTab tab)
{
    return QString::fromLatin1(rowOf(tab).artifactType);
}

QString CommunityTabs::symbol(CommunityTab tab)
{
    return QString::fromLatin1(rowOf(tab).symbol);
}

bool CommunityCatalogFilter::inTab(const CommunityAsset &asset, CommunityTab tab)
{
    // This case has to come first: the row's type is empty, so the comparison below would keep
    // only assets with an empty type.
    if (tab == CommunityTab::all)
        return true;
    // Plain Unicode lowercasing: the category must not depend on the user's language.
    return asset.artifactType.toLower() == QLatin1String(rowOf(tab).artifactType);
}

QString CommunityCatalogFilter::searchedText(const CommunityAsset &asset)
{
    // A missing part still adds its space, so words of neighbouring parts never run together. A
    // phrase may span two parts: the title "Daily" followed by the description "Report" is found
    // by "daily report".
    const QChar space(u' ');
    QString text;
    text += asset.title;
    text += space;
    text += asset.description.value_or(QString());
    text += space;
    text += asset.ownerId.value_or(QString());
    text += space;
    text += asset.repository.title;
    text += space;
    text += asset.artifactType;
    text += space;
    text += asset.license.value_or(QString());
    text += space;
    if (asset.tags)
        text += asset.tags->join(space);
    return QLocale().toLower(text);
}

QList<CommunityAsset> CommunityCatalogFilter::filteredAssets(const QList<CommunityAsset> &assets, CommunityTab tab,
                                                             const QString &search)
{
    // Lowered by the same locale as searchedText, or letters whose lower case varies by language
    // could fail to match. The needle is one substring, not a set of words: "report daily" does
    // not match the title "Daily Report".
    const QString needle = search.isEmpty() ? QString() : QLocale().toLower(search);
    QList<CommunityAsset> kept;
    for (const CommunityAsset &asset : assets) {
        if (!inTab(asset, tab))
            continue;
        if (!needle.isEmpty() && !searchedText(asset).contains(needle))
            continue;
        kept.append(asset);
    }
    return kept;
}

int CommunityCatalogFilter::tabCount(const QList<CommunityAsset> &assets, CommunityTab tab)
{
    if (tab == CommunityTab::all)
        return int(assets.size());
    // An asset whose type has no tab counts under all and nowhere else, so the other counts can
    // add up to less than the total.
    int count = 0;
    for (const CommunityAsset &asset : assets) {
        if (inTab(asset, tab))
            ++count;
    }
    return count;
}

CommunityCatalogContent CommunityCatalogContents::choose(bool isLoading, bool assetsEmpty, bool filteredEmpty,
                                                         const QString &search, bool failed, bool answered)
{
    if (assetsEmpty) {
        if (isLoading)
            return CommunityCatalogContent::loading;
        // Nothing to show but the failure: an empty state would say the catalog is empty.
        if (failed)
            return CommunityCatalogContent::failed;
        if (!answered)
            return CommunityCatalogContent::loading;
    }
    // Once assets are loaded, isLoading and failed no longer matter: a reload that fails leaves
    // the grid up. An answered but empty catalog also gets here, and then filteredEmpty must be
    // true for an empty state to be chosen.
    if (!filteredEmpty)
        return CommunityCatalogContent::grid;
    // Only an empty text is empty: a search of spaces is still a search.
    return search.isEmpty() ? CommunityCatalogContent::emptyCategory : CommunityCatalogContent::emptySearch;
}

CommunityCatalogContents::EmptyState CommunityCatalogContents::emptyState(CommunityCatalogContent content,
                                                                          const QString &failure)
{
    // The failure text fills the description and the title stays empty, which makes
    // CommunityCatalogEmptyState hide its title line.
    if (content == CommunityCatalogContent::failed)
        return {QStringLiteral("exclamationmark.triangle"), QString(), failure, false};
    if (content == CommunityCatalogContent::emptySearch)
        return {QStringLiteral("magnifyingglass"), QStringLiteral("No assets match your search"),
                QStringLiteral("Try a different search phrase or clear the search field."), true};
    return {QStringLiteral("square.grid.2x2"), QStringLiteral("No published assets in this category yet"),
            QStringLiteral("Explore another category or share existing workspace items for moderator review."), false};
}
