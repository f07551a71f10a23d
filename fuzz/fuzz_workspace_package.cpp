// Workspace records from a backend, shared: any JSON array of records gives
// items with bounded one-line previews, and any package the writer makes from
// them is a ZIP whose directory, layout and entry data the package
// reader accepts.

#include "client/AppError.h"
#include "client/Graphemes.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityWorkspaceCatalog.h"
#include "community/CommunityWorkspacePackageExporter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Marked noreturn, so code after a call may rely on the condition that was tested.
[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<JSONValue> value =
        JSONValue::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Other JSON values are skipped here, so the dereference below has an array to read.
    if (!value || !value->array())
        return 0;
    const JSONValue::Array records = *value->array();

    QList<CommunityWorkspaceItem> items;
    for (const CommunityWorkspaceItem::Kind kind : CommunityWorkspaceItem::allKinds()) {
        QList<JSONValue> ofKind;
        // Deals the records out by position: the kind with value 2 takes records 2, 7, 12 and so
        // on. An array shorter than that leaves the kind an empty list.
        for (qsizetype i = int(kind); i < records.size(); i += 5)
            ofKind.append(records[i]);
        for (const CommunityWorkspaceItem &item : CommunityWorkspaceCatalog::items(kind, ofKind)) {
            if (!item.id.startsWith(CommunityWorkspaceItem::rawValue(kind) + QLatin1Char(':')))
                fault("an id without its kind's prefix");
            if (Graphemes::count(item.subtitle) > CommunityWorkspaceCatalog::previewCharacters
                || item.subtitle.contains(QLatin1Char('\n')))
                fault("a preview longer than a line");
            items.append(item);
        }
    }
    // Item counts that are zero or over the exporter's limit end the run before a package is made.
    if (items.isEmpty() || items.size() > CommunityWorkspacePackageExporter::maxItems)
        return 0;

    QByteArray package;
    try {
        package = CommunityWorkspacePackageExporter::makePackage(QStringLiteral("Fuzzed kit"), QStringLiteral("fuzzed-kit"),
                                                                 QString(), items);
    } catch (const AppError &) {
        // The writer may refuse the items with an AppError. Another exception type would escape
        // and fail the run.
        return 0;
    }
    QList<CommunityZipEntry> entries;
    try {
        entries = CommunityPackageInstaller::inspectZipDirectory(package);
    } catch (const AppError &) {
        // The same error counts as a failure here, because these bytes came from the writer
        // itself. As fault() does not return, entries is filled from here on.
        fault("the reader refuses the writer's ZIP directory");
    }
    // The empty check comes first, since the loops below would pass over an empty list without
    // testing anything.
    if (entries.isEmpty() || !CommunityPackageInstaller::readsOneWay(package, entries))
        fault("another ZIP reader could read the writer's package differently");
    for (const CommunityZipEntry &entry : entries) {
        const std::optional<QByteArray> expanded = CommunityPackageInstaller::expandEntry(package, entry);
        // The size is compared as well, so data that expands to a different length than the
        // directory states also fails.
        if (!expanded || expanded->size() != entry.expandedSize)
            fault("an entry of the writer's package does not read back at its size and CRC-32");
    }
    for (qsizetype i = 1; i < entries.size(); ++i) {
        // The comparison is strict, so two entries with the same name fail as well as a wrong
        // order. A single entry passes, as the loop starts at 1.
        if (!(entries[i - 1].name < entries[i].name))
            fault("entries out of order");
    }
    return 0;
}
