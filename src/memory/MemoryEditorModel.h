#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "memory/MemoryEditorSeed.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppSettings;

// One editable entity of a memory; the id lives only in the editor.
struct MemoryEntityDraft
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString kind;
    QString summary;
    friend bool operator==(const MemoryEntityDraft &, const MemoryEntityDraft &) = default;
};

// One editable fact; its ends name entities by their names.
struct MemoryFactDraft
{
    QUuid id = QUuid::createUuid();
    QString source;
    QString relation;
    QString target;
    QString fact; // the description
    friend bool operator==(const MemoryFactDraft &, const MemoryFactDraft &) = default;
};

// The state and rules of the memory editor: a new memory (text only, the
// backend extracts its graph, until the user adds an entity or a fact by hand)
// or an existing one (always its exact graph). Main thread only.
class MemoryEditorModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(bool manual READ manual NOTIFY manualChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)

public:
    static inline const QString unavailableMessage = QStringLiteral("Backend is unavailable.");
    static inline const QString warningsPrefix = QStringLiteral("Saved. Warnings: ");

    // `onDone` runs after every successful save. The settings are not owned
    // and must outlive the model.
    MemoryEditorModel(std::optional<MemoryEditorSeed> seed, AppSettings *settings, std::function<void()> onDone,
                      QObject *parent = nullptr);

    // The backend client of the moment, read when a save starts.
    void setClient(const std::optional<APIClient> &client) { m_client = client; }
    const std::optional<APIClient> &client() const { return m_client; }

    const std::optional<MemoryEditorSeed> &seed() const { return m_seed; }
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString type() const { return m_type; }
    void setType(const QString &type);
    const QList<MemoryEntityDraft> &entities() const { return m_entities; }
    const QList<MemoryFactDraft> &facts() const { return m_facts; }
    bool manual() const { return m_manual; }
    bool working() const { return m_working; }
    const std::optional<QString> &message() const { return m_message; }
    bool saved() const { return m_saved; }

    // "Save memory" is offered: content that is not blank, no save running.
    bool canSave() const;
    // The content types the picker offers: "text", "json" and the current one when it is neither.
    QStringList typeOptions() const;

    // ---- entities and facts ----
    void addEntity();
    void addFact();
    // Edits one field of an entry (found by id; nothing when it is gone).
    enum class EntityField { name, kind, summary };
    enum class FactField { source, relation, target, fact };
    void setEntityField(const QUuid &id, EntityField field, const QString &text);
    void setFactField(const QUuid &id, FactField field, const QString &text);
    // The edit of an entity's name is over (its field lost focus or Return was
    // pressed): facts that named the entity by the name it had when the edit
    // began now name it by the new one. An edit that began on an empty name
    // moves no facts. Any other edit, a save or a deletion finishes it too.
    void finishEntityNameEdit();
    // Removes the entity and every fact that names it (for an empty name, every
    // fact with an empty end).
    void deleteEntity(const QUuid &id);
    void deleteFact(const QUuid &id);

    // The tool's arguments for the current state.
    QString toolName() const; // "add_memory", or "update_memory" with a seed
    JSONValue::Object arguments() const;
    // "add_memory" or "update_memory"; on success runs onDone, then either asks
    // to close (no warnings) or shows the warnings with the form locked.
    QCoro::Task<> save();

    // A warning element as the message shows it: a string as it is, anything else as pretty JSON.
    static QString warningText(const JSONValue &warning);

signals:
    void contentChanged();
    void nameChanged();
    void typeChanged();
    void entitiesChanged();
    void factsChanged();
    void manualChanged();
    void workingChanged();
    void messageChanged();
    void savedChanged();
    // The sheet should close: a save succeeded without warnings.
    void dismissRequested();

private:
    void setManual(bool manual);
    void setWorking(bool working);
    void setMessage(const std::optional<QString> &message);
    void setSaved(bool saved);
    QString group() const;

    QPointer<AppSettings> m_settings;
    std::function<void()> m_onDone;
    std::optional<APIClient> m_client;
    std::optional<MemoryEditorSeed> m_seed;
    QString m_content;
    QString m_name;
    QString m_type = QStringLiteral("text");
    QList<MemoryEntityDraft> m_entities;
    QList<MemoryFactDraft> m_facts;
    bool m_manual = false;
    bool m_working = false;
    std::optional<QString> m_message;
    bool m_saved = false;
    // The entity whose name is being edited and the name it had when the edit began.
    std::optional<std::pair<QUuid, QString>> m_nameEdit;
};
