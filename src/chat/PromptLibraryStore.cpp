/*
 * Keeps the saved prompts in memory and carries them between a JSON file, a copy in the
 * application's settings and the places earlier prompts may sit. Loading tries the file first,
 * then the settings copy, then a one-time import, and whatever did not come from the file is
 * written back at once. Edits work on a copy of the list, announce the new list, and then write
 * file and settings copy synchronously. A failed write therefore leaves the edit in memory and
 * shows only through the last write error.
 */
#include "chat/PromptLibraryStore.h"

#include "chat/PromptLibraryStorage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace Storage = PromptLibraryStorage;

namespace {

// The fallback is appended straight to the home path, so it has to begin with a slash.
QString userFolder(QStandardPaths::StandardLocation location, const QString &fallback)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QDir::homePath() + fallback : folder;
}

} // namespace

// ---- Locations ---------------------------------------------------------------

QStringList PromptLibraryStore::Locations::candidateStores() const
{
    // The last name is the store a development build would use; here it is
    // the application's own, so it collapses into the first.
    const QStringList names = {ownStore, QStringLiteral("local.quorvallent.app"), QStringLiteral("Quorvallent"),
                               ownStore};
    // Trimming comes before the comparison, so names differing only in outer blanks count as one.
    // With an own store "Quorvallent" the result is "Quorvallent", "local.quorvallent.app"; with
    // "Org/App" it is "Org/App", "local.quorvallent.app", "Quorvallent".
    QStringList stores;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !stores.contains(trimmed))
            stores.append(trimmed);
    }
    return stores;
}

QString PromptLibraryStore::Locations::settingsFile(const QString &store) const
{
    // A slash inside the store name becomes a subfolder: "Org/App" gives
    // "<settingsFolder>/Org/App.conf".
    return settingsFolder + QLatin1Char('/') + store + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> PromptLibraryStore::Locations::open(const QString &store) const
{
    return std::make_unique<QSettings>(settingsFile(store), QSettings::IniFormat);
}

PromptLibraryStore::Locations PromptLibraryStore::Locations::standard()
{
    Locations locations;
    locations.fileName = userFolder(QStandardPaths::GenericDataLocation, QStringLiteral("/.local/share"))
                         + QStringLiteral("/Quorvallent/prompt_library.json");
    locations.settingsFolder = userFolder(QStandardPaths::GenericConfigLocation, QStringLiteral("/.config"));
    // Where QSettings keeps the application's own native settings.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // Without an organisation the application name stands alone, so the path never gets an empty
    // folder in it.
    locations.ownStore = organization.isEmpty() ? application : organization + QLatin1Char('/') + application;
    return locations;
}

// ---- The store -----------------------------------------------------------------

PromptLibraryStore &PromptLibraryStore::shared()
{
    // The locations are worked out at the first call and stay fixed, so the application's
    // organisation and name have to be set before anything asks for the store.
    static PromptLibraryStore store(Locations::standard());
    return store;
}

PromptLibraryStore::PromptLibraryStore(Locations locations, QObject *parent)
    : QObject(parent), m_locations(std::move(locations))
{
    reload();
}

PromptLibraryStore::~PromptLibraryStore() = default;

void PromptLibraryStore::setPrompts(QList<PromptLibraryItem> prompts)
{
    m_prompts = std::move(prompts);
    emit promptsChanged();
}

void PromptLibraryStore::setLastWriteError(const QString &error)
{
    // An unchanged text is not announced again; a successful write passes an empty text, which
    // clears an earlier failure.
    if (m_lastWriteError == error)
        return;
    m_lastWriteError = error;
    emit lastWriteErrorChanged();
}

void PromptLibraryStore::reload()
{
    QFile file(m_locations.fileName);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        // The file as it was last read: the list made from it is still the
        // list (the screen and the picker read the file each time they
        // appear, and a large library takes long to decode).
        if (!bytes.isEmpty() && bytes == m_fileBytes) {
            // Listeners still get their signal, although the list is the same and nothing is
            // decoded or sorted.
            setPrompts(m_prompts);
            return;
        }
        bool freshIDs = false;
        std::optional<QList<PromptLibraryItem>> fromFile = Storage::decodeFile(bytes, &freshIDs);
        // A file holding an empty array counts as yielding nothing, just like a malformed one, and
        // the settings copy is asked next.
        if (fromFile && !fromFile->isEmpty()) {
            // The file's order is not relied on. Repeated ids stay as they are here, unlike in an
            // import, which gives the later ones fresh ids.
            Storage::sortByTitle(*fromFile);
            // Ids made up here change at every read, until a write keeps them.
            m_fileBytes = freshIDs ? QByteArray() : std::move(bytes);
            setPrompts(std::move(*fromFile));
            return;
        }
    }
    // From here on the list does not stem from the file, so remembered bytes must not let a later
    // read take the shortcut above.
    m_fileBytes.clear();

    const std::unique_ptr<QSettings> defaults = m_locations.open(m_locations.ownStore);
    const QVariant copy = defaults->value(Storage::currentKey);
    // Only a string counts as the library's own copy; a list or bytes under the same key are left
    // to the import, which decodes any shape.
    const std::optional<QString> current =
        copy.typeId() == QMetaType::QString ? std::optional<QString>(copy.toString()) : std::nullopt;
    QList<PromptLibraryItem> imported = importPrompts(current, *defaults);
    if (!imported.isEmpty()) {
        setPrompts(std::move(imported));
        // Restores the file from the imported list, so the next load finds it there.
        persist();
    } else if (m_prompts.isEmpty()) {
        // Announces the empty library. A list already in memory is neither cleared nor announced
        // when file, copy and import all yield nothing.
        setPrompts({});
    }
}

QList<PromptLibraryItem> PromptLibraryStore::importPrompts(const std::optional<QString> &current,
                                                          QSettings &defaults) const
{
    if (current) {
        const auto prompts = Storage::decode(QVariant(*current));
        if (prompts && !prompts->isEmpty())
            return Storage::sortedAndDeduplicated(*prompts);
    }
    // Earlier versions' prompts come in once; after that the library's own
    // copy is all there is.
    if (defaults.value(Storage::importedKey).toBool())
        return {};

    // Only stores whose settings file exists are opened, in search order.
    std::vector<std::unique_ptr<QSettings>> stores;
    for (const QString &name : m_locations.candidateStores()) {
        if (QFileInfo::exists(m_locations.settingsFile(name)))
            stores.push_back(m_locations.open(name));
    }
    // Marks the import as done and flushes the mark to disk before handing the prompts on. It runs
    // only for a list that is not empty, so a search without result is repeated at the next load.
    auto accept = [&defaults](QList<PromptLibraryItem> prompts) {
        defaults.setValue(Storage::importedKey, true);
        defaults.sync();
        return prompts;
    };
    // Every store is searched for the current key before any legacy key is looked at, so a newer
    // copy in a later store wins over legacy prompts in the first one. The first list that is not
    // empty is taken whole; lists are not merged.
    for (const auto &store : stores) {
        if (!store->contains(Storage::currentKey))
            continue;
        const auto prompts = Storage::decode(store->value(Storage::currentKey));
        if (prompts && !prompts->isEmpty())
            return accept(Storage::sortedAndDeduplicated(*prompts));
    }
    // Store order outranks key order: all legacy keys of the first store are tried before the
    // second store is opened up to the search.
    for (const auto &store : stores) {
        for (const QString &key : Storage::legacyKeys()) {
            if (!store->contains(key))
                continue;
            const auto prompts = Storage::decode(store->value(key));
            if (!prompts || prompts->isEmpty())
                continue;
            // The legacy key itself stays as it is.
            QList<PromptLibraryItem> result = Storage::sortedAndDeduplicated(*prompts);
            // The copy is stored ahead of the mark, because once the mark is set this method reads
            // nothing but that copy.
            Storage::persist(result, defaults);
            return accept(std::move(result));
        }
    }
    return {};
}

void PromptLibraryStore::save(const PromptLibraryItem &item)
{
    QList<PromptLibraryItem> prompts = m_prompts;
    // Replaces the first prompt with this id; if the file held the id twice, the later one stays.
    const auto existing = std::find_if(prompts.begin(), prompts.end(),
                                       [&item](const PromptLibraryItem &prompt) { return prompt.id == item.id; });
    if (existing != prompts.end())
        *existing = item;
    else
        prompts.append(item);
    // A changed title can move the prompt, so the order is restored before listeners see the list.
    Storage::sortByTitle(prompts);
    setPrompts(std::move(prompts));
    persist();
}

void PromptLibraryStore::remove(QUuid id)
{
    QList<PromptLibraryItem> prompts = m_prompts;
    prompts.removeIf([&id](const PromptLibraryItem &prompt) { return prompt.id == id; });
    setPrompts(std::move(prompts));
    persist();
}

QString PromptLibraryStore::backUpUnusableFile() const
{
    QFile existing(m_locations.fileName);
    if (!existing.exists())
        return {};
    // A file that exists but cannot be opened skips these checks and goes straight to the copy
    // attempt, whose failure then keeps the file from being replaced.
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = existing.readAll();
        existing.close();
        if (bytes.isEmpty() || Storage::decodeFile(bytes))
            return {};
        // One copy per damaged content: a file that could not be replaced
        // (read-only, say) is not copied again at every later write.
        const QFileInfo info(m_locations.fileName);
        const QDir folder = info.absoluteDir();
        for (const QFileInfo &copy : folder.entryInfoList({info.fileName() + QStringLiteral(".bak-*")}, QDir::Files)) {
            // Comparing sizes first spares reading copies that cannot be equal.
            if (copy.size() != bytes.size())
                continue;
            QFile earlier(copy.absoluteFilePath());
            if (earlier.open(QIODevice::ReadOnly) && earlier.readAll() == bytes)
                return {};
        }
    }
    // A new name for every copy, so an earlier one is never replaced.
    const QString stem = m_locations.fileName + QStringLiteral(".bak-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The stamp is exact to the second, so a second copy within the same second gets "-2" at its
    // end, the next one "-3".
    QString backup = stem;
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = stem + QLatin1Char('-') + QString::number(n);
    if (!existing.copy(backup)) {
        return QStringLiteral("%1 is unreadable and could not be kept as a copy before replacing it (%2)")
            .arg(QDir::toNativeSeparators(m_locations.fileName), existing.errorString());
    }
    return {};
}

void PromptLibraryStore::persist()
{
    // Encoded once, so the file and the settings copy receive the same bytes.
    const QByteArray json = Storage::encode(m_prompts);
    m_fileBytes.clear();
    QString error;
    // A folder that cannot be made shows as the failure to write the file.
    QDir().mkpath(QFileInfo(m_locations.fileName).absolutePath());
    error = backUpUnusableFile();
    // When the backup failed, the file is left alone, since replacing it would destroy the one
    // remaining original.
    if (error.isEmpty()) {
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failure in any
        // of the three steps leaves the old file whole.
        QSaveFile file(m_locations.fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
            error = QDir::toNativeSeparators(m_locations.fileName) + QStringLiteral(": ") + file.errorString();
    }
    // The settings copy is written whatever became of the file.
    const std::unique_ptr<QSettings> defaults = m_locations.open(m_locations.ownStore);
    // The copy is attempted in every case, but its failure is reported only when the file had
    // none, so the first cause stays visible.
    if (!Storage::persistEncoded(json, *defaults) && error.isEmpty())
        error = QDir::toNativeSeparators(m_locations.settingsFile(m_locations.ownStore))
                + QStringLiteral(": the settings could not be written");
    setLastWriteError(error);
}

QList<PromptLibraryItem> PromptLibraryStore::matching(const QList<PromptLibraryItem> &prompts,
                                                      const QString &searchText)
{
    const QString query = searchText.trimmed();
    if (query.isEmpty())
        return prompts;
    QList<PromptLibraryItem> found;
    for (const PromptLibraryItem &prompt : prompts) {
        // The query is matched as one piece, inner blanks included: "fix bug" does not find "fix
        // the bug".
        if (prompt.title.contains(query, Qt::CaseInsensitive) || prompt.text.contains(query, Qt::CaseInsensitive))
            found.append(prompt);
    }
    return found;
}
