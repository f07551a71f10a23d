#pragma once

#include "blocks/BlockDiagramSpace.h"
#include "blocks/BlockListReader.h"
#include "blocks/BlockRow.h"
#include "client/APIClient.h"
#include "client/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ChatModel;

// The state of the Blocks screen of the active stack (AppSettings.group): its
// Blocks, its Spaces with their local store and their synchronisation with the
// backend, the load that fills them, and the Space and Block actions. The
// screen binds to it and stays thin. Main thread only.
//
// Loads: each carries a token and its stack; only the latest load of the
// active stack applies its reply and owns `loading`. Saves: persistSpaces()
// writes the local store at once, then sends the list to the backend with the
// merge base, one save at a time and in order; a load waits for the latest
// save. A reply or failure that arrives after the stack changed is dropped.
class BlocksModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool showDisconnected READ showDisconnected WRITE setShowDisconnected NOTIFY showDisconnectedChanged)
    Q_PROPERTY(QString selectedSpaceID READ selectedSpaceID NOTIFY selectedSpaceIDChanged)
    Q_PROPERTY(QString newSpaceName READ newSpaceName WRITE setNewSpaceName NOTIFY newSpaceNameChanged)

public:
    // The settings (the active stack and the store of the user defaults) are
    // not owned and must outlive the model.
    explicit BlocksModel(AppSettings *settings, QObject *parent = nullptr);
    ~BlocksModel() override;

    // The backend client of the moment, absent while the backend is not running.
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    // Reloads whenever the chat's Block revision changes to 1 or more.
    void followChat(ChatModel *chat);

    // ---- observable state ----
    const QList<BlockRow> &blocks() const { return m_blocks; }
    const QList<BlockDiagramSpace> &spaces() const { return m_spaces; }
    QString selectedSpaceID() const { return m_selectedSpaceID; }
    bool needsLegacyImport() const { return m_needsLegacyImport; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool loading() const { return m_loading; }
    bool showDisconnected() const { return m_showDisconnected; }
    void setShowDisconnected(bool show);
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    QString newSpaceName() const { return m_newSpaceName; }
    void setNewSpaceName(const QString &name);
    const std::optional<BlockDiagramSpace> &pendingDeleteSpace() const { return m_pendingDeleteSpace; }
    void setPendingDeleteSpace(const std::optional<BlockDiagramSpace> &space);

    // Bookkeeping of loads and saves, readable for the screen and tests.
    struct ArrangeRequest
    {
        QString group;
        QString space;
        friend bool operator==(const ArrangeRequest &, const ArrangeRequest &) = default;
    };
    const std::optional<ArrangeRequest> &arrangeRequest() const { return m_arrangeRequest; }
    const std::optional<QString> &loadedBlockGroup() const { return m_loadedBlockGroup; }
    // The merge base of the next save, for the active stack only.
    std::optional<QList<BlockDiagramSpace>> sharedSpacesBase() const;

    // ---- derived values ----
    // The Space whose id is selectedSpaceID, else the first, else Main.
    BlockDiagramSpace selectedSpace() const;
    // The first Space with the id "main", else the first named Main in any case.
    std::optional<qsizetype> mainSpaceIndex() const;
    // The selected Space's Blocks in Block-list order; disconnected ones only
    // when they are shown.
    QList<BlockRow> diagramBlocks() const;
    // What the screen draws of that list, made in one pass over the Blocks and
    // kept until the Blocks, the Spaces, the selected Space or the
    // disconnected toggle change: the first `diagramLimit` Blocks for the
    // canvas, how many there are in all, the progress counts and whether any
    // Block could be added.
    static constexpr qsizetype diagramLimit = 2000;
    struct Diagram
    {
        QList<BlockRow> shown; // at most diagramLimit
        qsizetype count = 0;   // every Block of the diagram
        int progressTotal = 0; // those not disconnected
        int completed = 0;
        bool hasBlocksToAdd = false;
    };
    const Diagram &diagram() const;
    // The Blocks the selected Space does not hold (same rule for disconnected
    // ones), by title in natural order, equal titles by id.
    QList<BlockRow> availableBlocksToAdd() const;
    // Whether there is any such Block (without sorting them all).
    bool hasBlocksToAdd() const { return diagram().hasBlocksToAdd; }
    bool canCreateSpace() const;
    QString spaceDeletionMessage() const;

    // ---- Spaces store ----
    // Replaces the Spaces, selection and import flag with the active stack's store.
    // Also done whenever the active stack changes.
    void restoreSpaces();
    // Writes them to the store, then sends them to the backend (see above).
    void persistSpaces();
    // Returns once the latest save has finished.
    QCoro::Task<> waitForSaves();

    // ---- loading ----
    // Waits for the latest save, pushes the stored Spaces, reads the Blocks and
    // adopts both; clears the offsets of Spaces whose structure changed and of
    // the Space to arrange. Never throws: failures go to error().
    QCoro::Task<> load(std::optional<QString> arrangingSpace = std::nullopt);

    // ---- Space actions (local; persisted) ----
    void selectSpace(const QString &spaceID); // also clears the Block selection
    void createSpace();                       // named by newSpaceName()
    void deleteSpace(const QString &spaceID);
    void includeBlocks(const QStringList &ids, const QString &spaceID);
    void updatePositions(const BlockDiagramSpace::Positions &positions, const QString &spaceID);

    // ---- Block actions (backend; reload on success, failure in error()) ----
    QCoro::Task<> reactivate(BlockRow row);
    QCoro::Task<> disconnectBlock(BlockRow row);
    QCoro::Task<> deleteBlock(BlockRow row);

    // Whether an id passes the structure test between two loads: present in
    // one only, or another level, parent, set of prerequisites or disconnection.
    static bool structureChanged(const BlockRow *before, const BlockRow *after);

signals:
    void blocksChanged();
    void spacesChanged();
    void selectedSpaceIDChanged();
    void needsLegacyImportChanged();
    void selectedIDChanged();
    void loadingChanged();
    void showDisconnectedChanged();
    void errorChanged();
    void newSpaceNameChanged();
    void pendingDeleteSpaceChanged();

private:
    struct Base
    {
        QString group;
        QList<BlockDiagramSpace> spaces;
    };

    QString currentGroup() const;
    void setBlocks(const QList<BlockRow> &blocks);
    void setSpaces(const QList<BlockDiagramSpace> &spaces);
    void setSelectedSpaceID(const QString &id);
    void setNeedsLegacyImport(bool needs);
    void setLoading(bool loading);
    void applyLoad(const QString &group, const QList<BlockDiagramSpace> &serverSpaces,
                   const BlockListReader::Result &list);
    void startSave(const QString &group);
    // Sends one call about a Block with the client and stack of the moment; true
    // when it succeeded and the stack is still the one it was sent for. A failure
    // for the active stack goes to error().
    using BlockCall = std::function<QCoro::Task<JSONValue>(const APIClient &, const QString &group, const QString &id)>;
    QCoro::Task<bool> sendBlockCall(BlockRow row, BlockCall send);
    QCoro::Task<> runBlockTool(QString tool, BlockRow row);

    static QCoro::Task<> runSave(QPointer<BlocksModel> self, APIClient client, QString group, QString clientID,
                                 QList<BlockDiagramSpace> spaces, QList<BlockDiagramSpace> base,
                                 std::shared_ptr<TaskHandle> previous, std::shared_ptr<TaskHandle> done);

    AppSettings *m_settings;
    std::optional<APIClient> m_client;
    QPointer<ChatModel> m_chat;

    QList<BlockRow> m_blocks;
    std::optional<QString> m_loadedBlockGroup;
    QUuid m_blockLoadRequest = QUuid::createUuid();
    std::optional<ArrangeRequest> m_arrangeRequest;
    QList<BlockDiagramSpace> m_spaces{BlockDiagramSpace::main()};
    std::optional<Base> m_sharedSpacesBase;
    std::shared_ptr<TaskHandle> m_spaceSaveTask;
    QString m_selectedSpaceID = BlockDiagramSpace::mainID();
    bool m_needsLegacyImport = true;
    std::optional<QString> m_selectedID;
    bool m_loading = false;
    bool m_showDisconnected = false;
    std::optional<QString> m_error;
    QString m_newSpaceName;
    std::optional<BlockDiagramSpace> m_pendingDeleteSpace;
    mutable std::optional<Diagram> m_diagram; // made on first use after a change
    mutable std::optional<QSet<QString>> m_members; // the selected Space's ids, likewise
};
