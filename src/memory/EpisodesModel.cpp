/*
 * Turns changes of stack, backend client and memory revision into reloads of the memory list, and
 * runs the delete and edit requests against the backend. The setters emit change signals, which
 * lead to watchKey(), and that starts load() once activate() has been called and the load key
 * really differs. Results land in the members first and are then announced by signals, so a
 * listener can read a consistent state back. The static functions at the end read single episode
 * records and do the text search, without touching the model's state.
 */
#include "memory/EpisodesModel.h"

#include "client/AppSettings.h"
#include "client/ErrorDescription.h"
#include "client/Graphemes.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/SameBackend.h"


EpisodesModel::EpisodesModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    // Without settings group() gives an empty string, so the load key then varies only with the
    // client and the revision.
    if (m_settings)
        connect(m_settings, &AppSettings::groupChanged, this, &EpisodesModel::watchKey);
    connect(this, &EpisodesModel::clientChanged, this, &EpisodesModel::watchKey);
    connect(this, &EpisodesModel::revisionChanged, this, &EpisodesModel::watchKey);
}

// ---- inputs -------------------------------------------------------------------

void EpisodesModel::setClient(const std::optional<APIClient> &client)
{
    // Compared before the assignment, since afterwards both sides would be equal. The new client
    // is stored either way, but a client for the same backend causes no signal and so no reload.
    const bool same = sameBackend(client, m_client);
    m_client = client;
    if (!same)
        emit clientChanged();
}

void EpisodesModel::setRevision(int revision)
{
    assignProperty(this, m_revision, revision, &EpisodesModel::revisionChanged);
}

QString EpisodesModel::group() const
{
    return m_settings ? m_settings->group() : QString();
}

// Without a client the endpoint and token stay absent, so a backend that starts or stops changes
// the key even when stack and revision stay the same.
EpisodesModel::LoadKey EpisodesModel::loadKey() const
{
    LoadKey key{group(), m_revision, std::nullopt, std::nullopt};
    if (m_client) {
        key.endpoint = m_client->base();
        key.token = m_client->token();
    }
    return key;
}

// Calling this again has no effect: a screen that is hidden and shown again keeps its list unless
// the key changed.
void EpisodesModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    watchKey();
}

// The screen's load task is keyed by the load key: each new key starts a load,
// and the generation counter leaves the one it replaces without effect.
void EpisodesModel::watchKey()
{
    if (!m_active)
        return;
    const LoadKey key = loadKey();
    // The watched key is absent until the first call after activation, so that call gets past this
    // test whatever the key holds.
    if (m_watchedKey == key)
        return;
    // Stored before load() starts, because load() runs at once up to its first suspension and
    // emits signals on the way; a nested call then finds the key already watched.
    m_watchedKey = key;
    load();
}

// ---- state ----------------------------------------------------------------------

void EpisodesModel::setFilter(const QString &filter)
{
    assignProperty(this, m_filter, filter, &EpisodesModel::filterChanged);
}

void EpisodesModel::clearEditor()
{
    if (!m_editor)
        return;
    m_editor.reset();
    emit editorChanged();
}

void EpisodesModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &EpisodesModel::loadingChanged);
}

void EpisodesModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &EpisodesModel::errorChanged);
}

// An absent note reads as an empty string, so clearing a note that was never set returns early
// without a signal. Empty notes are removed rather than stored, which lets load() tell from the
// map being empty that there is nothing to clear.
void EpisodesModel::setRowNote(const JSONValue &episode, const QString &note)
{
    if (m_rowNotes.value(episode) == note)
        return;
    if (note.isEmpty())
        m_rowNotes.remove(episode);
    else
        m_rowNotes.insert(episode, note);
    emit rowNotesChanged();
}

QList<JSONValue> EpisodesModel::visibleEpisodes() const
{
    return filtered(m_episodes, m_searchIndex, m_filter);
}

void EpisodesModel::requestDelete(const JSONValue &episode)
{
    m_pendingDelete = episode;
    emit pendingDeleteChanged();
}

void EpisodesModel::confirmDelete()
{
    // The pending episode is taken out before the signal goes out, so listeners already see none
    // and a second call deletes nothing.
    const std::optional<JSONValue> pending = std::exchange(m_pendingDelete, std::nullopt);
    if (!pending)
        return;
    emit pendingDeleteChanged();
    // A record without a string id cannot be named to the backend; the confirmation still closes,
    // but no call is made.
    if (const auto id = stringMember(*pending, QStringLiteral("id")))
        deleteEpisode(*id);
}

void EpisodesModel::cancelDelete()
{
    if (!m_pendingDelete)
        return;
    m_pendingDelete.reset();
    emit pendingDeleteChanged();
}

// ---- operations -------------------------------------------------------------------
// Each checks after every reply that the model still exists; every co_await is
// on a named task (g++ 12 can destroy temporaries of a co_await expression twice).

QCoro::Task<> EpisodesModel::load()
{
    QPointer<EpisodesModel> self(this);
    // Raised even when no client is present, so that a reply still outstanding from an earlier
    // client loses its effect.
    const int generation = ++m_loadGeneration;
    const LoadKey key = loadKey();
    // The list read earlier stays as it is. Loading must be cleared here, because the load that
    // set it is no longer the newest and will not clear it.
    if (!m_client) {
        setLoading(false);
        co_return;
    }
    setLoading(true);
    // A copy, since setClient() can replace the member while this coroutine is suspended.
    const APIClient client = *m_client;
    const JSONValue::Object arguments{
        {QStringLiteral("group_ids"), JSONValue::Array{JSONValue(key.group)}},
        {QStringLiteral("limit"), JSONValue(listLimit)},
    };
    std::optional<JSONValue> reply;
    // The failure is kept as text and handled after the try block, so success and failure pass
    // through the same checks below.
    QString failure;
    try {
        QCoro::Task<JSONValue> call = ReplyCheck::requireMembers(
            client.tool(QStringLiteral("get_episodes"), arguments), {{QStringLiteral("episodes"), ReplyCheck::Kind::Array}});
        reply = co_await std::move(call);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    // Both tests are needed. With loads 1 and 2 outstanding, the reply to 1 finds the counter at 2
    // and is ignored; a key that moved without starting a new load, as before activation, is
    // caught by the second test.
    if (m_loadGeneration == generation && loadKey() == key) {
        if (reply) {
            // A missing member or one that is not an array ends as an empty list.
            const JSONValue::Array episodes =
                (*reply)[QStringLiteral("episodes")].value_or(JSONValue()).array().value_or(JSONValue::Array());
            // The index is replaced before episodesChanged is emitted, because visibleEpisodes()
            // reads list and index together in response to it.
            m_searchIndex = buildSearchIndex(episodes);
            m_episodes = episodes;
            // Notes belong to the list they were made for, so a fresh list drops them; a failed
            // load keeps both the old list and its notes.
            if (!m_rowNotes.isEmpty()) {
                m_rowNotes.clear();
                emit rowNotesChanged();
            }
            emit episodesChanged();
            setError(std::nullopt);
        } else {
            setError(failure);
        }
    }
    // Tests the generation alone: a newest load whose reply was dropped for its key must still end
    // the loading state, while an older one must leave it on for its successor.
    if (m_loadGeneration == generation)
        setLoading(false);
}

// The id is taken by value, so that it lives in the coroutine across the suspension;
// confirmDelete() passes a local that is gone by then.
QCoro::Task<> EpisodesModel::deleteEpisode(QString id)
{
    QPointer<EpisodesModel> self(this);
    if (!m_client)
        co_return;
    const APIClient client = *m_client;
    std::optional<QString> failure;
    try {
        QCoro::Task<JSONValue> call =
            client.tool(QStringLiteral("delete_episode"), {{QStringLiteral("episode_id"), JSONValue(id)}});
        co_await std::move(call);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        co_return;
    }
    // The deleted memory is not removed from the list here; it goes when the reload brings a list
    // without it.
    QCoro::Task<> reload = load();
    co_await std::move(reload);
}

QCoro::Task<> EpisodesModel::showEntities(JSONValue episode)
{
    QPointer<EpisodesModel> self(this);
    const std::optional<QString> id = stringMember(episode, QStringLiteral("id"));
    if (!m_client || !id)
        co_return;
    const LoadKey key = loadKey();
    const APIClient client = *m_client;
    // A note from an earlier attempt goes away before the new one, so an old message does not
    // stand beside a request in progress.
    setRowNote(episode, QString());
    std::optional<JSONValue> reply;
    QString failure;
    try {
        QCoro::Task<JSONValue> call = client.tool(QStringLiteral("get_episode_entities"),
                                                  {{QStringLiteral("episode_ids"), JSONValue::Array{JSONValue(*id)}}});
        reply = co_await std::move(call);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // A reply about another stack, backend run or memory revision says nothing
    // about what the screen shows now, a failure included.
    if (!self || loadKey() != key)
        co_return;
    if (!reply) {
        setError(failure);
        co_return;
    }
    const std::optional<JSONValue> graphs = (*reply)[QStringLiteral("episodes")];
    // The graphs are keyed by episode id: for id "a1" the one wanted lies at "episodes", then
    // "a1".
    const std::optional<JSONValue> graph = graphs ? (*graphs)[*id] : std::nullopt;
    if (!graph || graph->type() != JSONValue::Type::Object) {
        setError(missingMemoryMessage);
        co_return;
    }
    // Without both lists the editor would save empty ones and wipe the memory's graph.
    const auto isArray = [&](const QString &member) {
        const std::optional<JSONValue> value = (*graph)[member];
        return value && value->array().has_value();
    };
    if (!isArray(QStringLiteral("entities")) || !isArray(QStringLiteral("facts"))) {
        setRowNote(episode, missingGraphMessage);
        co_return;
    }
    // Set before the signal, since listeners take the seed from editor().
    m_editor = MemoryEditorSeed{episode, *graph};
    emit editorChanged();
}

// ---- reading an episode record ----------------------------------------------------

std::optional<QString> EpisodesModel::stringMember(const JSONValue &value, const QString &key)
{
    const std::optional<JSONValue> member = value[key];
    return member ? member->string() : std::nullopt;
}

// Falls back from the name to the first non-empty line of the content: without a name, "\n\nBuy
// milk\nEggs" gives "Buy milk". Only this fallback is cut to titleLength; a name is returned
// whole.
QString EpisodesModel::title(const JSONValue &episode)
{
    const QString name = stringMember(episode, QStringLiteral("name")).value_or(QString());
    if (!name.isEmpty())
        return name;
    const QString content = stringMember(episode, QStringLiteral("content")).value_or(QString());
    const QStringList lines = content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        return Graphemes::prefix(lines.first(), titleLength);
    return QStringLiteral("(empty)");
}

QString EpisodesModel::contentType(const JSONValue &episode)
{
    return stringMember(episode, QStringLiteral("content_type")).value_or(QStringLiteral("text"));
}

QString EpisodesModel::iconName(const JSONValue &episode)
{
    return contentType(episode) == QLatin1String("json") ? QStringLiteral("curlybraces.square")
                                                          : QStringLiteral("note.text");
}

// A record with none of these members gives "default", "·", "text"; the second dot comes only
// together with a creation time.
QStringList EpisodesModel::metadataItems(const JSONValue &episode)
{
    static const QString dot = QStringLiteral("·");
    QStringList items{stringMember(episode, QStringLiteral("thread")).value_or(QStringLiteral("default")), dot,
                      contentType(episode)};
    const QString created = stringMember(episode, QStringLiteral("created_at")).value_or(QString());
    if (!created.isEmpty())
        items << dot << created;
    return items;
}

QHash<QString, QString> EpisodesModel::buildSearchIndex(const JSONValue::Array &episodes)
{
    QHash<QString, QString> index;
    for (const JSONValue &episode : episodes) {
        const std::optional<QString> id = stringMember(episode, QStringLiteral("id"));
        if (!id || index.contains(*id))
            continue;
        const QString content = stringMember(episode, QStringLiteral("content")).value_or(QString());
        const QString name = stringMember(episode, QStringLiteral("name")).value_or(QString());
        // The line feed keeps a match from running from one text into the other: content "ab" and
        // name "cd" are not found by "bc".
        index.insert(*id, (content + QLatin1Char('\n') + name).toLower());
    }
    return index;
}

QList<JSONValue> EpisodesModel::filtered(const QList<JSONValue> &episodes, const QHash<QString, QString> &index,
                                         const QString &filter)
{
    // Lower-cased like the index, so case does not matter; a filter of nothing but spaces becomes
    // empty and keeps the whole list.
    const QString query = filter.trimmed().toLower();
    if (query.isEmpty())
        return episodes;
    QList<JSONValue> kept;
    for (const JSONValue &episode : episodes) {
        const std::optional<QString> id = stringMember(episode, QStringLiteral("id"));
        bool matches;
        if (id && index.contains(*id)) {
            matches = index.value(*id).contains(query);
        } else {
            // Episodes without a string id have no index entry, so their texts are lower-cased and
            // searched on the spot.
            matches = stringMember(episode, QStringLiteral("content")).value_or(QString()).toLower().contains(query)
                      || stringMember(episode, QStringLiteral("name")).value_or(QString()).toLower().contains(query);
        }
        if (matches)
            kept.append(episode);
    }
    return kept;
}
