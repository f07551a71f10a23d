#pragma once

#include "blocks/BlockModelProfileDraft.h"
#include "client/APIClient.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The state of the profile editor sheet: the draft being edited and its save.
// The draft lives only here; a sheet closed without saving loses it.
class BlockModelProfileEditorModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    static inline const QString noClientText = QStringLiteral("Start the backend to save profiles.");
    static inline const QString providerHidingBaseURL = QStringLiteral("gemini");

    explicit BlockModelProfileEditorModel(BlockModelProfileDraft draft, QObject *parent = nullptr);

    void setClient(const std::optional<APIClient> &client) { m_client = client; }
    const std::optional<APIClient> &client() const { return m_client; }

    const BlockModelProfileDraft &draft() const { return m_draft; }
    // Replaces the draft (every field the form edits).
    void setDraft(const BlockModelProfileDraft &draft);
    bool working() const { return m_working; }
    const std::optional<QString> &message() const { return m_message; }

    // What the form shows.
    QString title() const; // "New Block model profile" / "Edit Block model profile"
    QString apiKeyLabel() const;
    bool showsBaseURL() const { return m_draft.api != providerHidingBaseURL; }
    bool showsClearAPIKey() const { return m_draft.hasAPIKey; }
    bool apiKeyEnabled() const { return !m_draft.clearAPIKey; }
    // Not saving, and a name and a model that are not only white space.
    bool canSave() const;

    // Posts the draft's payload; true once the backend stored it. Never throws:
    // a failure ends in message() and the draft stays as typed.
    QCoro::Task<bool> save();

signals:
    void draftChanged();
    void workingChanged();
    void messageChanged();

private:
    void setWorking(bool working);
    void setMessage(const std::optional<QString> &message);

    std::optional<APIClient> m_client;
    BlockModelProfileDraft m_draft;
    bool m_working = false;
    std::optional<QString> m_message;
};
