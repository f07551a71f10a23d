#pragma once

#include "blocks/BlockDiagramSpace.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;

// The logic of the Spaces screen: the active stack's Spaces as the backend
// holds them, with every Block record of the stack, and the Space tools that
// change them (create, rename, delete, remove a Block), each followed by a
// full reload. Nothing is kept beyond what was last loaded.
//
// A load first pushes this installation's stored Spaces of the stack (no
// base, so the push can only add Spaces the stack never held), then reads the
// Blocks page by page. Its results apply only while its stack is still the
// active one; a failure keeps what is shown. `busy` is true while any load or
// action runs; actions are refused while it is set. Main thread only.
class SpacesModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static inline const QString noClientText = QStringLiteral("Start the backend to manage Spaces.");
    static inline const QString mainNote = QStringLiteral("Main automatically includes all workspace Blocks.");
    static inline const QString emptySpaceText = QStringLiteral("No Blocks in this Space.");
    static inline const QString deleteQuestion = QStringLiteral("Delete Space? Its Blocks will remain.");

    // The settings (active stack, stored Spaces) are not owned.
    explicit SpacesModel(AppSettings *settings, QObject *parent = nullptr);

    // ---- inputs ----
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    QString activeStack() const; // AppSettings.group, read when asked

    // ---- state ----
    const QList<BlockDiagramSpace> &spaces() const { return m_spaces; }
    // Every Block record of the stack, as received, in list order (a repeated
    // "block_id" kept once, the first time).
    const JSONValue::Array &blocks() const { return m_blocks; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_activity > 0; }
    const std::optional<BlockDiagramSpace> &renameTarget() const { return m_renameTarget; }
    void setRenameTarget(const std::optional<BlockDiagramSpace> &space); // also fills renameName
    QString renameName() const { return m_renameName; }
    void setRenameName(const QString &name);
    const std::optional<BlockDiagramSpace> &deleteTarget() const { return m_deleteTarget; }
    void setDeleteTarget(const std::optional<BlockDiagramSpace> &space);
    bool isExpanded(const QString &spaceID) const { return m_expanded.contains(spaceID); }
    void setExpanded(const QString &spaceID, bool open);

    // ---- derived ----
    // Not busy, a client, and a name that is not only white space.
    bool canCreate() const;
    static bool isMain(const BlockDiagramSpace &space) { return space.id == BlockDiagramSpace::mainID(); }
    // The record's "block_id" string; empty when there is none.
    static QString blockID(const JSONValue &record);
    // The records the Space names, in the order of the Block list.
    JSONValue::Array memberBlocks(const BlockDiagramSpace &space) const;
    // The number of ids the Space holds, known Blocks or not: "3 Blocks", "1 Blocks".
    static QString countText(const BlockDiagramSpace &space);
    // A Block row's texts: "scope" (else the id) and "status" (else "planned").
    static QString blockTitle(const JSONValue &record);
    static QString blockStatus(const JSONValue &record);
    static std::optional<QString> blockSummary(const JSONValue &record); // a non-empty string only

    // ---- operations (never throw; failures end in error()) ----
    QCoro::Task<> load();
    // Replaces both lists at once, as a successful load does with what it read.
    void adoptLists(QList<BlockDiagramSpace> spaces, JSONValue::Array blocks);
    // Calls a Space tool for the active stack and reloads after it succeeded.
    // False when refused (busy, no client) or when the tool failed.
    QCoro::Task<bool> perform(QString tool, JSONValue::Object arguments);

    // The screen's actions.
    QCoro::Task<> createSpace();                  // the field's text as typed
    void saveRename();                            // the rename alert's Save
    void confirmDelete();                         // the delete dialog's action
    void removeBlock(const QString &spaceID, const QString &blockID);

signals:
    // The Spaces and the Block list, always replaced together.
    void listsChanged();
    void nameChanged();
    void errorChanged();
    void busyChanged();
    void renameTargetChanged();
    void renameNameChanged();
    void deleteTargetChanged();
    void expandedChanged();
    void clientChanged();

private:
    void setError(const std::optional<QString> &error);
    void begin();
    void end();

    AppSettings *m_settings;
    std::optional<APIClient> m_client;
    QList<BlockDiagramSpace> m_spaces;
    JSONValue::Array m_blocks;
    QString m_name;
    std::optional<QString> m_error;
    int m_activity = 0;
    std::optional<BlockDiagramSpace> m_renameTarget;
    QString m_renameName;
    std::optional<BlockDiagramSpace> m_deleteTarget;
    QSet<QString> m_expanded;
};
