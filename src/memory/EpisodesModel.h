#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "memory/MemoryEditorSeed.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;

// The logic of the Memories screen: the memories (episodes) of the active
// stack as the backend lists them, the filter over them, deleting one, and
// fetching one's graph to open the editor. Nothing is stored here between
// screens; the list is read again whenever its load key changes.
//
// Loads are ordered by a generation counter: only the newest load may store a
// list or an error, and only it clears `loading`. A reply is also dropped when
// the load key (stack, memory revision, backend address and token) moved on
// while it was outstanding. Main thread only.
class EpisodesModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    // What the list belongs to: a change of any member reloads it.
    struct LoadKey
    {
        QString group;
        int revision = 0;
        std::optional<QUrl> endpoint;
        std::optional<QString> token;
        friend bool operator==(const LoadKey &, const LoadKey &) = default;
    };

    static constexpr int listLimit = 100;
    static constexpr int titleLength = 100; // user-perceived characters

    static inline const QString missingMemoryMessage = QStringLiteral("Memory no longer exists. Refresh the list.");
    static inline const QString missingGraphMessage =
        QStringLiteral("The backend did not return this memory's entities and facts.");

    // The settings are not owned and must outlive the model.
    explicit EpisodesModel(AppSettings *settings, QObject *parent = nullptr);

    // ---- inputs ----
    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    // The chat model's memory revision.
    void setRevision(int revision);
    int revision() const { return m_revision; }
    QString group() const; // AppSettings.group, read when asked
    LoadKey loadKey() const;

    // The screen is shown: loads now, and again whenever the load key changes.
    void activate();
    bool isActive() const { return m_active; }

    // ---- state ----
    const QList<JSONValue> &episodes() const { return m_episodes; }
    const QHash<QString, QString> &searchIndex() const { return m_searchIndex; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    int loadGeneration() const { return m_loadGeneration; }
    // The memory whose editor is open, set by showEntities().
    const std::optional<MemoryEditorSeed> &editor() const { return m_editor; }
    void clearEditor();
    // The episode waiting for the delete confirmation.
    const std::optional<JSONValue> &pendingDelete() const { return m_pendingDelete; }
    // A note shown in one row (its graph could not be opened), or empty.
    QString rowNote(const JSONValue &episode) const { return m_rowNotes.value(episode); }

    // The episodes that pass the filter, in list order.
    QList<JSONValue> visibleEpisodes() const;

    // ---- operations ----
    // Reads the list ("get_episodes") for the current load key.
    QCoro::Task<> load();
    // "delete_episode", then a load; a failure goes to error().
    QCoro::Task<> deleteEpisode(QString id);
    // "get_episode_entities" for one episode; its graph opens the editor.
    QCoro::Task<> showEntities(JSONValue episode);

    // The delete confirmation: asked for one episode, then confirmed (deletes
    // an episode with a string "id") or cancelled; either way it closes.
    void requestDelete(const JSONValue &episode);
    void confirmDelete();
    void cancelDelete();

    // ---- reading an episode record (members count only when they are strings) ----
    static std::optional<QString> stringMember(const JSONValue &value, const QString &key);
    static QString title(const JSONValue &episode);
    static QString contentType(const JSONValue &episode); // "text" when missing
    static QString iconName(const JSONValue &episode);
    // The metadata line's items: thread, "·", type and, with a creation time, "·" and the time.
    static QStringList metadataItems(const JSONValue &episode);
    // Episode id to the lower-cased content, a line feed and the name; the first of a repeated id wins.
    static QHash<QString, QString> buildSearchIndex(const JSONValue::Array &episodes);
    static QList<JSONValue> filtered(const QList<JSONValue> &episodes, const QHash<QString, QString> &index,
                                     const QString &filter);

signals:
    void clientChanged();
    void revisionChanged();
    void episodesChanged();
    void loadingChanged();
    void errorChanged();
    void filterChanged();
    void editorChanged();
    void pendingDeleteChanged();
    void rowNotesChanged();

private:
    void watchKey();
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void setRowNote(const JSONValue &episode, const QString &note);

    QPointer<AppSettings> m_settings;
    std::optional<APIClient> m_client;
    int m_revision = 0;
    bool m_active = false;
    std::optional<LoadKey> m_watchedKey;

    QList<JSONValue> m_episodes;
    QHash<QString, QString> m_searchIndex;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_filter;
    int m_loadGeneration = 0;
    std::optional<MemoryEditorSeed> m_editor;
    std::optional<JSONValue> m_pendingDelete;
    QHash<JSONValue, QString> m_rowNotes;
};
