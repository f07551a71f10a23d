#pragma once

#include "blocks/BlockModelProfileDraft.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The list of stored Block model profiles (the backend's, without its
// built-in default), and deleting one. Profiles belong to the backend as a
// whole: no request names a stack. Loads are not serialised: every reply is
// applied when it arrives, so the last one wins. `working` is true while any
// load or delete runs. Main thread only.
class BlockModelProfilesModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    static inline const QString noClientText = QStringLiteral("Start the backend to manage Block model profiles.");
    static inline const QString emptyText = QStringLiteral("No Block model profiles saved.");
    static inline const QString deleteMessage =
        QStringLiteral("This permanently removes the profile and its saved API key. This cannot be undone.");

    explicit BlockModelProfilesModel(QObject *parent = nullptr);

    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    const JSONValue::Array &profiles() const { return m_profiles; }
    const std::optional<QString> &message() const { return m_message; }
    bool working() const { return m_activity > 0; }

    // The open editor's draft; set = the editor sheet is shown.
    const std::optional<BlockModelProfileDraft> &editor() const { return m_editor; }
    void setEditor(const std::optional<BlockModelProfileDraft> &draft);
    // The profile awaiting delete confirmation; set = the dialog is shown.
    const std::optional<JSONValue> &deleteTarget() const { return m_deleteTarget; }
    void setDeleteTarget(const std::optional<JSONValue> &record);

    bool canCreate() const { return m_client.has_value() && !working(); }

    // A row's texts: "name" (else "Profile"), and "api · model".
    static QString rowTitle(const JSONValue &record);
    static QString rowDetail(const JSONValue &record);
    static QString deleteQuestion(const JSONValue &record); // "Delete “<name>”?"
    // Only an object whose "is_default" is the value true is the built-in default.
    static bool isDefault(const JSONValue &record);

    // Operations; they never throw, failures end in message().
    QCoro::Task<> load();
    QCoro::Task<> remove(JSONValue record);
    // A row's Delete: asks first (the profile's saved key goes with it), and
    // only when a delete could be sent (a client and a string "id").
    void requestDelete(const JSONValue &record);
    // The confirmation's destructive action: deletes the pending profile.
    void confirmDelete();

signals:
    void profilesChanged();
    void messageChanged();
    void workingChanged();
    void editorChanged();
    void deleteTargetChanged();
    void clientChanged();

private:
    void setMessage(const std::optional<QString> &message);
    void begin();
    void end();

    std::optional<APIClient> m_client;
    JSONValue::Array m_profiles;
    std::optional<QString> m_message;
    int m_activity = 0;
    std::optional<BlockModelProfileDraft> m_editor;
    std::optional<JSONValue> m_deleteTarget;
};
