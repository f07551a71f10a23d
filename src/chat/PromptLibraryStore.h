#pragma once

#include "chat/PromptLibraryItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The prompt library: the saved prompts the user reuses in chats, kept in a
// file of the application's own with a copy in its settings. One instance for
// the application (shared()); the library screen and the composer's prompt
// picker read and change the list only through it. Main thread only; file and
// settings work runs synchronously. Reading never writes, except when the list
// comes from the settings copy or an import, which restores the file.
class PromptLibraryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastWriteError READ lastWriteError NOTIFY lastWriteErrorChanged)

public:
    // Where the library lives. Settings stores are named like QSettings'
    // native stores on this platform: "<settingsFolder>/<name>.conf".
    struct Locations
    {
        QString fileName;       // the library file
        QString settingsFolder; // the folder of the user's settings stores
        QString ownStore;       // the application's own store ("Vantrel/Vantrel Studio")

        // The stores an import searches, in order: the application's own,
        // then the names earlier versions used; blank names dropped, repeats
        // kept at their first place.
        QStringList candidateStores() const;
        QString settingsFile(const QString &store) const;
        // A settings store opened for reading; nothing is written to it.
        std::unique_ptr<QSettings> open(const QString &store) const;

        // The user's data and configuration folders; the own store is named
        // after the application's organisation and name.
        static Locations standard();
    };

    // The application's store, created on first use at the standard locations.
    static PromptLibraryStore &shared();

    // Loads the library once before returning.
    explicit PromptLibraryStore(Locations locations, QObject *parent = nullptr);
    ~PromptLibraryStore() override;

    // The library in title order (case ignored, in the user's locale).
    const QList<PromptLibraryItem> &prompts() const { return m_prompts; }
    const Locations &locations() const { return m_locations; }
    // Why the last write of the file or its settings copy failed; empty once a
    // write succeeds.
    QString lastWriteError() const { return m_lastWriteError; }

    // Loads the list from the file or, when the file yields no prompts, from
    // the settings copy and the one-time import of earlier versions' prompts.
    void reload();
    // Inserts the prompt, or replaces the one with its id, then writes.
    void save(const PromptLibraryItem &item);
    // Removes every prompt with this id, then writes (also when none had it).
    void remove(QUuid id);

    // The prompts whose title or text contains the trimmed search text, case
    // ignored, in the given order; all of them for a blank search.
    static QList<PromptLibraryItem> matching(const QList<PromptLibraryItem> &prompts, const QString &searchText);

    // The start of the screen's message for a failed write.
    static inline const QString saveFailurePrefix = QStringLiteral("The prompt library could not be saved: ");

signals:
    // Every assignment of the list, also of an equal one.
    void promptsChanged();
    void lastWriteErrorChanged();

private:
    void setPrompts(QList<PromptLibraryItem> prompts);
    void setLastWriteError(const QString &error);
    void persist();
    // Keeps an unusable library file beside itself before it is replaced;
    // returns a failure text, empty when there was nothing to keep or the copy exists.
    QString backUpUnusableFile() const;
    // The settings copy, then (once) the other stores and the legacy keys.
    QList<PromptLibraryItem> importPrompts(const std::optional<QString> &current, QSettings &defaults) const;

    Locations m_locations;
    QList<PromptLibraryItem> m_prompts;
    // The library file's bytes m_prompts was read from; empty when the list
    // came from elsewhere or changed since.
    QByteArray m_fileBytes;
    QString m_lastWriteError;
};
