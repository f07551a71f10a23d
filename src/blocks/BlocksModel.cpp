/*
 * Keeps one stack's Blocks and Spaces in step with the local store and the backend. Actions that
 * edit the Spaces change a copy of the list, put it back with setSpaces() and call
 * persistSpaces(), which writes the store and queues a background save. Loads wait for that queue,
 * fetch Spaces and then Blocks, and hand both to applyLoad(), which may save again. Block actions
 * call the backend first and reload on success. The model can vanish or change stack during any
 * co_await, so code after one checks a QPointer before it touches a member.
 */
#include "blocks/BlocksModel.h"

#include "blocks/BlockSpacesStore.h"
#include "blocks/NaturalOrder.h"
#include "blocks/SharedSpaces.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "client/ErrorDescription.h"
#include "client/JSONValue.h"
#include "client/ObservableProperty.h"
#include "client/PromptVariables.h"

#include <QHash>
#include <QSettings>
#include <QSet>

#include <algorithm>

namespace {

bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QSet<QString> idSet(const QStringList &ids)
{
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// The first record per id (ids are unique within one list).
QHash<QString, const BlockRow *> indexByID(const QList<BlockRow> &blocks)
{
    QHash<QString, const BlockRow *> index;
    index.reserve(blocks.size());
    for (const BlockRow &block : blocks) {
        // insert() would replace an earlier entry, so the test is what keeps the first record when
        // an id comes twice.
        if (!index.contains(block.id))
            index.insert(block.id, &block);
    }
    return index;
}

} // namespace

BlocksModel::BlocksModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    // Spaces belong to their stack: a switch brings the new stack's stored ones at
    // once, and drops the merge base, so saves stay local until that stack's
    // first load brings a base of its own.
    connect(m_settings, &AppSettings::groupChanged, this, [this] {
        m_sharedSpacesBase.reset();
        restoreSpaces();
    });
    // Connected before anyone else hears of the change, so that every handler
    // reads the diagram of the new state.
    for (auto signal : {&BlocksModel::blocksChanged, &BlocksModel::spacesChanged, &BlocksModel::selectedSpaceIDChanged,
                        &BlocksModel::showDisconnectedChanged})
        connect(this, signal, this, [this] { m_diagram.reset(); });
    // The member set depends only on the Spaces and the selection, so new Blocks or the
    // disconnected toggle rebuild the diagram but reuse the set.
    for (auto signal : {&BlocksModel::spacesChanged, &BlocksModel::selectedSpaceIDChanged})
        connect(this, signal, this, [this] { m_members.reset(); });
}

BlocksModel::~BlocksModel() = default;

// Loads, saves and Block actions copy the client when they start, so one already under way keeps
// the client it began with.
void BlocksModel::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
}

// The old chat is disconnected first, so only one chat at a time can trigger loads; a null chat
// just ends the following.
void BlocksModel::followChat(ChatModel *chat)
{
    if (m_chat)
        QObject::disconnect(m_chat.data(), nullptr, this, nullptr);
    m_chat = chat;
    if (!chat)
        return;
    connect(chat, &ChatModel::blockRevisionChanged, this, [this] {
        // A QCoro task starts at once and runs on after its handle is dropped, so nobody has to
        // await this load; its failures go to error().
        if (m_chat && m_chat->blockRevision() >= 1)
            load();
    });
}

// ---- state ------------------------------------------------------------------

QString BlocksModel::currentGroup() const
{
    return m_settings->group();
}

void BlocksModel::setBlocks(const QList<BlockRow> &blocks)
{
    // Rows without a "block_id" get new ids on every load, so every load is a change.
    m_blocks = blocks;
    emit blocksChanged();
}

void BlocksModel::setSpaces(const QList<BlockDiagramSpace> &spaces)
{
    assignProperty(this, m_spaces, spaces, &BlocksModel::spacesChanged);
}

void BlocksModel::setSelectedSpaceID(const QString &id)
{
    assignProperty(this, m_selectedSpaceID, id, &BlocksModel::selectedSpaceIDChanged);
}

void BlocksModel::setNeedsLegacyImport(bool needs)
{
    assignProperty(this, m_needsLegacyImport, needs, &BlocksModel::needsLegacyImportChanged);
}

void BlocksModel::setSelectedID(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedID, id, &BlocksModel::selectedIDChanged);
}

void BlocksModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &BlocksModel::loadingChanged);
}

void BlocksModel::setShowDisconnected(bool show)
{
    assignProperty(this, m_showDisconnected, show, &BlocksModel::showDisconnectedChanged);
}

void BlocksModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &BlocksModel::errorChanged);
}

void BlocksModel::setNewSpaceName(const QString &name)
{
    assignProperty(this, m_newSpaceName, name, &BlocksModel::newSpaceNameChanged);
}

void BlocksModel::setPendingDeleteSpace(const std::optional<BlockDiagramSpace> &space)
{
    assignProperty(this, m_pendingDeleteSpace, space, &BlocksModel::pendingDeleteSpaceChanged);
}

std::optional<QList<BlockDiagramSpace>> BlocksModel::sharedSpacesBase() const
{
    if (!m_sharedSpacesBase || m_sharedSpacesBase->group != currentGroup())
        return std::nullopt;
    return m_sharedSpacesBase->spaces;
}

// ---- derived values -------------------------------------------------------------

BlockDiagramSpace BlocksModel::selectedSpace() const
{
    for (const BlockDiagramSpace &space : m_spaces) {
        if (space.id == m_selectedSpaceID)
            return space;
    }
    return m_spaces.isEmpty() ? BlockDiagramSpace::main() : m_spaces.first();
}

std::optional<qsizetype> BlocksModel::mainSpaceIndex() const
{
    for (qsizetype i = 0; i < m_spaces.size(); ++i) {
        if (m_spaces.at(i).id == BlockDiagramSpace::mainID())
            return i;
    }
    // Names are tried only after every id has failed, so the id wins even from a later place: with
    // a Space named "MAIN" at 0 and the id "main" at 1, the result is 1. This pass finds the Main
    // that deleteSpace() makes with a random id.
    for (qsizetype i = 0; i < m_spaces.size(); ++i) {
        if (sameNameIgnoringCase(m_spaces.at(i).name, QStringLiteral("Main")))
            return i;
    }
    return std::nullopt;
}

QList<BlockRow> BlocksModel::diagramBlocks() const
{
    const QSet<QString> members = idSet(selectedSpace().blockIDs);
    QList<BlockRow> shown;
    // Walking the Blocks rather than the member ids gives the list order, and a member id that has
    // no Block simply yields nothing.
    for (const BlockRow &block : m_blocks) {
        if (members.contains(block.id) && (m_showDisconnected || !block.isDisconnected()))
            shown.append(block);
    }
    return shown;
}

QList<BlockRow> BlocksModel::availableBlocksToAdd() const
{
    const QSet<QString> members = idSet(selectedSpace().blockIDs);
    QList<BlockRow> offered;
    for (const BlockRow &block : m_blocks) {
        if (!members.contains(block.id) && (m_showDisconnected || !block.isDisconnected()))
            offered.append(block);
    }
    const NaturalOrder order;
    // Titles that compare equal fall back to the id, so their order does not shift when the
    // backend lists the Blocks differently.
    std::stable_sort(offered.begin(), offered.end(), [&order](const BlockRow &a, const BlockRow &b) {
        const int byTitle = order.compare(a.title(), b.title());
        return byTitle != 0 ? byTitle < 0 : PromptVariables::codePointLess(a.id, b.id);
    });
    return offered;
}

// The reference points into the cache and is good only until one of the signals connected in the
// constructor resets it; callers should not keep it across a change.
const BlocksModel::Diagram &BlocksModel::diagram() const
{
    if (m_diagram)
        return *m_diagram;
    if (!m_members)
        m_members = idSet(selectedSpace().blockIDs);
    const QSet<QString> &members = *m_members;
    Diagram diagram;
    diagram.shown.reserve(std::min<qsizetype>(members.size(), diagramLimit));
    for (const BlockRow &block : m_blocks) {
        const QString status = block.status();
        const bool disconnected = status == BlockRow::disconnectedStatus();
        if (!m_showDisconnected && disconnected)
            continue;
        if (!members.contains(block.id)) {
            // Hidden disconnected Blocks were skipped above, so this flag agrees with
            // availableBlocksToAdd() being non-empty.
            diagram.hasBlocksToAdd = true;
            continue;
        }
        // Only the drawn list is capped, the counters go on: 2500 members give 2000 in shown and a
        // count of 2500.
        if (diagram.shown.size() < diagramLimit)
            diagram.shown.append(block);
        ++diagram.count;
        // With the toggle on, five members of which one is disconnected and two are completed give
        // a count of 5, a progressTotal of 4 and a completed of 2.
        if (!disconnected)
            ++diagram.progressTotal;
        if (status == BlockRow::completedStatus())
            ++diagram.completed;
    }
    m_diagram = std::move(diagram);
    return *m_diagram;
}

// The name is compared trimmed and without case, so " main " is refused while a Space called Main
// exists.
bool BlocksModel::canCreateSpace() const
{
    const QString name = m_newSpaceName.trimmed();
    if (name.isEmpty())
        return false;
    return std::none_of(m_spaces.cbegin(), m_spaces.cend(),
                        [&name](const BlockDiagramSpace &space) { return sameNameIgnoringCase(space.name, name); });
}

QString BlocksModel::spaceDeletionMessage() const
{
    if (!m_pendingDeleteSpace)
        return QStringLiteral("This removes the diagram and its saved layout. Workspace Blocks are not deleted.");
    if (m_spaces.size() == 1)
        return m_pendingDeleteSpace->name
               + QStringLiteral(" and its saved diagram layout will be deleted. The underlying workspace Blocks will "
                                "remain. A new empty Main Space will be created so the Blocks canvas remains "
                                "available.");
    return m_pendingDeleteSpace->name
           + QStringLiteral(" and its saved diagram layout will be deleted. The underlying workspace Blocks will "
                            "remain and can still be used in other Spaces.");
}

// ---- Spaces store -----------------------------------------------------------------

void BlocksModel::restoreSpaces()
{
    const RestoredSpaces restored =
        RestoredSpaces::from(BlockSpacesStore::read(m_settings->store(), currentGroup()));
    // The Spaces go in before the selection, so a handler of the selection change already finds
    // the selected Space in the list.
    setSpaces(restored.spaces);
    setSelectedSpaceID(restored.selectedSpaceID);
    setNeedsLegacyImport(restored.needsLegacyImport);
}

void BlocksModel::persistSpaces()
{
    const QString group = currentGroup();
    const BlockSpacesStore store{m_spaces, m_selectedSpaceID, m_needsLegacyImport};
    QByteArray data;
    try {
        // Everything is encoded before the first write, so a failure leaves the previously stored
        // value as it was.
        data = store.encode();
    } catch (const JSONEncodingError &) {
        return; // an offset that is not a number: nothing is written or sent
    }
    m_settings->store()->setValue(BlockSpacesStore::spacesKey(group), data);
    startSave(group);
}

void BlocksModel::startSave(const QString &group)
{
    // Without a client, or before a load of this stack has brought a merge base, the change stays
    // in the local store.
    if (!m_client || !m_sharedSpacesBase || m_sharedSpacesBase->group != group)
        return;
    // The list and its base are copied together before the base moves on. With base [A] and Spaces
    // [A, B] this save sends [A, B] against [A]; a following edit to [A, B, C] is sent against [A,
    // B].
    const QList<BlockDiagramSpace> spaces = m_spaces;
    const QList<BlockDiagramSpace> base = m_sharedSpacesBase->spaces;
    // The next save, even one made before this one is answered, merges on this list.
    m_sharedSpacesBase->spaces = spaces;
    // Each save takes the handle of the one before it and publishes its own before it starts. That
    // links the saves into a queue whose newest handle is the one load() and waitForSaves() look
    // at.
    std::shared_ptr<TaskHandle> previous = m_spaceSaveTask;
    auto done = std::make_shared<TaskHandle>();
    m_spaceSaveTask = done;
    runSave(QPointer<BlocksModel>(this), *m_client, group, SharedSpaces::clientID(m_settings->store()), spaces, base,
            previous, done);
}

// Static, with every argument taken by value: the copies live in the coroutine's frame, so the
// save can finish without the model or the caller's variables.
QCoro::Task<> BlocksModel::runSave(QPointer<BlocksModel> self, APIClient client, QString group, QString clientID,
                                   QList<BlockDiagramSpace> spaces, QList<BlockDiagramSpace> base,
                                   std::shared_ptr<TaskHandle> previous, std::shared_ptr<TaskHandle> done)
{
    // The save reaches the backend even when the screen is gone; only adopting
    // the reply needs the model.
    if (previous && !previous->isFinished()) {
        QCoro::Task<> wait = previous->waitUntilFinished();
        co_await std::move(wait);
    }
    std::optional<QList<BlockDiagramSpace>> merged;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<BlockDiagramSpace>> call = SharedSpaces::sync(client, group, clientID, spaces, base);
        merged = co_await std::move(call);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (self && self->currentGroup() == group) {
        // The merged list is taken only if the Spaces are still those that were sent. If [A] was
        // sent and the user has since added B, the reply would wipe out B, so it is dropped and
        // the later save does the merging.
        if (merged && self->m_spaces == spaces) {
            // Set directly and not through persistSpaces(), which would answer each reply with
            // another save.
            self->setSpaces(*merged);
            self->m_sharedSpacesBase = Base{group, *merged};
        } else if (failure) {
            self->setError(*failure);
        }
    }
    // Reached after success, failure and the loss of the model alike; without it the next save and
    // any waiting load would never go on.
    done->finish();
}

QCoro::Task<> BlocksModel::waitForSaves()
{
    QPointer<BlocksModel> self(this);
    std::shared_ptr<TaskHandle> latest = m_spaceSaveTask;
    while (latest && !latest->isFinished()) {
        QCoro::Task<> wait = latest->waitUntilFinished();
        co_await std::move(wait);
        if (!self)
            co_return;
        // A save started during the wait has put its own handle here, so the loop goes on until
        // the newest one is finished.
        latest = m_spaceSaveTask;
    }
}

// ---- loading ----------------------------------------------------------------------

QCoro::Task<> BlocksModel::load(std::optional<QString> arrangingSpace)
{
    QPointer<BlocksModel> self(this);
    if (!m_client)
        co_return;
    // Client and stack are fixed here because both can change while the load is suspended.
    const APIClient client = *m_client;
    const QString group = currentGroup();
    // Kept in a member rather than passed along: if a newer load of the same stack overtakes this
    // one, that load still carries out the request.
    if (arrangingSpace)
        m_arrangeRequest = ArrangeRequest{group, *arrangingSpace};
    const QUuid token = QUuid::createUuid();
    // Replacing the token retires every earlier load. If load 1 is waiting when load 2 starts,
    // load 1 no longer matches and leaves both the data and the loading flag to load 2.
    m_blockLoadRequest = token;
    if (m_spaces.isEmpty())
        restoreSpaces();
    setLoading(true);

    // Waiting for the newest handle is enough, as each save waits for its predecessor before it is
    // sent.
    if (std::shared_ptr<TaskHandle> save = m_spaceSaveTask; save && !save->isFinished()) {
        QCoro::Task<> wait = save->waitUntilFinished();
        co_await std::move(wait);
        if (!self)
            co_return;
    }

    QList<BlockDiagramSpace> serverSpaces;
    BlockListReader::Result list;
    std::optional<QString> failure;
    bool gone = false;
    try {
        QCoro::Task<QList<BlockDiagramSpace>> push = SharedSpaces::importLegacy(client, group, m_settings->store());
        serverSpaces = co_await std::move(push);
        // If the model went away during the push, the Blocks are not requested at all.
        if (self) {
            QCoro::Task<BlockListReader::Result> read = BlockListReader::read(client, group);
            list = co_await std::move(read);
        } else {
            gone = true;
        }
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self || gone)
        co_return;

    // Only the latest load of the stack still active applies what it got.
    if (currentGroup() == group && m_blockLoadRequest == token) {
        // A failed load leaves the Blocks, the Spaces and the merge base as they were and only
        // reports the error.
        if (failure)
            setError(*failure);
        else
            applyLoad(group, serverSpaces, list);
    }
    // Tested without the stack: after a switch that started no new load, this is still the latest
    // one and has to clear the flag, or the screen would show loading for good.
    if (m_blockLoadRequest == token)
        setLoading(false);
}

void BlocksModel::applyLoad(const QString &group, const QList<BlockDiagramSpace> &serverSpaces,
                            const BlockListReader::Result &list)
{
    // Both lists are copied before they are replaced, since the layout check at the end compares
    // old with new.
    const QList<BlockRow> oldBlocks = m_blocks;
    const QList<BlockDiagramSpace> oldSpaces = m_spaces;
    // The base has to be in place before the persistSpaces() calls below, as startSave() sends
    // nothing without one for this stack.
    m_sharedSpacesBase = Base{group, serverSpaces};
    setSpaces(serverSpaces);
    if (std::none_of(m_spaces.cbegin(), m_spaces.cend(),
                     [this](const BlockDiagramSpace &space) { return space.id == m_selectedSpaceID; }))
        setSelectedSpaceID(BlockDiagramSpace::mainID());
    setBlocks(list.blocks);

    // Only records with their own "block_id" become members: the id of one
    // without is made up afresh at every load, so adding it would grow Main and
    // count as a change (clearing its positions) every time.
    QStringList rowIDs;
    rowIDs.reserve(m_blocks.size());
    for (const BlockRow &block : m_blocks) {
        if (block.hasBlockID())
            rowIDs.append(block.id);
    }

    // Once per stack: Main takes the whole list and the offsets of the single
    // diagram older versions kept. A list that may be cut short waits for a
    // later load, so Main is never replaced by part of the Blocks.
    if (m_needsLegacyImport && list.complete) {
        QSettings *store = m_settings->store();
        if (const auto main = mainSpaceIndex()) {
            QList<BlockDiagramSpace> spaces = m_spaces;
            BlockDiagramSpace &space = spaces[*main];
            space.blockIDs = rowIDs;
            if (const auto legacy = BlockSpacesStore::readLegacyOffsets(store, group))
                space.positions = BlockSpacesStore::mergeLegacy(space.positions, *legacy);
            // Removed once they have been merged, so the old offsets cannot be applied a second
            // time.
            BlockSpacesStore::removeLegacyOffsets(store, group);
            setSpaces(spaces);
        }
        // Cleared before persistSpaces(), which stores the flag along with the Spaces; the other
        // way round, the next restore would ask for the import again. It is cleared even when no
        // Main was found.
        setNeedsLegacyImport(false);
        persistSpaces();
    }

    // Main holds every Block.
    if (const auto main = mainSpaceIndex()) {
        // This only adds ids, so it may run on a list that was cut short. Main [a, b] with rows
        // [a, c, c] becomes [a, b, c]: b stays although it is not listed, and c goes in once
        // because held grows along. Right after an import nothing is missing, so there is no
        // second save.
        QList<BlockDiagramSpace> spaces = m_spaces;
        BlockDiagramSpace &space = spaces[*main];
        QSet<QString> held = idSet(space.blockIDs);
        bool appended = false;
        for (const QString &id : std::as_const(rowIDs)) {
            if (held.contains(id))
                continue;
            held.insert(id);
            space.blockIDs.append(id);
            appended = true;
        }
        if (appended) {
            setSpaces(spaces);
            persistSpaces();
        }
    }

    // Spaces whose structure changed since the last load of this stack, and the
    // Space the user asked to arrange, go back to the automatic layout.
    const QHash<QString, const BlockRow *> before = indexByID(oldBlocks);
    // Both indexes hold pointers into oldBlocks and m_blocks, so neither list may change before
    // the loop below is done.
    const QHash<QString, const BlockRow *> after = indexByID(m_blocks);
    // On the first load of a stack the old lists come from another stack or from the local store.
    // Comparing with them would make nearly everything look changed and throw away stored
    // positions, so the test is skipped.
    const bool reload = m_loadedBlockGroup == group;
    m_loadedBlockGroup = group;
    std::optional<QString> arrange;
    // A request for another stack stays pending until that stack is loaded.
    if (m_arrangeRequest && m_arrangeRequest->group == group) {
        arrange = m_arrangeRequest->space;
        m_arrangeRequest.reset();
    }
    QList<BlockDiagramSpace> spaces = m_spaces;
    bool cleared = false;
    for (BlockDiagramSpace &space : spaces) {
        // A Space without offsets is laid out automatically already, so there is nothing to clear
        // or save.
        if (space.positions.isEmpty())
            continue;
        bool changed = false;
        if (reload) {
            // Stays empty for a Space that was not in the old list, which therefore counts as
            // changed as soon as it has members.
            QSet<QString> oldMembers;
            for (const BlockDiagramSpace &old : oldSpaces) {
                if (old.id == space.id) {
                    oldMembers = idSet(old.blockIDs);
                    break;
                }
            }
            const QSet<QString> newMembers = idSet(space.blockIDs);
            changed = oldMembers != newMembers
                      || std::any_of(newMembers.cbegin(), newMembers.cend(), [&](const QString &id) {
                             // value() gives null for an id without a Block. A member missing both
                             // before and after is thus unchanged, and a leftover id does not
                             // reset the layout at each load.
                             return structureChanged(before.value(id), after.value(id));
                         });
        }
        // An empty request equals no id, so without one only changed Spaces are cleared.
        if (changed || arrange == space.id) {
            space.positions.clear();
            cleared = true;
        }
    }
    // All cleared Spaces go out in a single save.
    if (cleared) {
        setSpaces(spaces);
        persistSpaces();
    }
    setError(std::nullopt);
}

bool BlocksModel::structureChanged(const BlockRow *before, const BlockRow *after)
{
    if (!before && !after)
        return false;
    if (!before || !after)
        return true;
    if (before->level() != after->level() || before->parentID() != after->parentID())
        return true;
    // Compared as sets, so order and repeats do not matter: [a, b] and [b, a, a] are the same
    // prerequisites.
    if (idSet(before->dependencyIDs()) != idSet(after->dependencyIDs()))
        return true;
    return before->isDisconnected() != after->isDisconnected();
}

// ---- Space actions ---------------------------------------------------------------------

void BlocksModel::selectSpace(const QString &spaceID)
{
    setSelectedSpaceID(spaceID);
    setSelectedID(std::nullopt);
    // The selection is stored with the Spaces, so it has to be written too; the backend save this
    // starts carries an unchanged list.
    persistSpaces();
}

void BlocksModel::createSpace()
{
    const QString name = m_newSpaceName.trimmed();
    if (!canCreateSpace())
        return;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<BlockDiagramSpace> spaces = m_spaces;
    spaces.append({id, name, {}, {}});
    // The new Space is in the list before it is selected, so handlers of the selection change can
    // find it.
    setSpaces(spaces);
    setSelectedSpaceID(id);
    setSelectedID(std::nullopt);
    // With the name empty canCreateSpace() is false, so a repeated trigger does not add a second
    // Space.
    setNewSpaceName(QString());
    persistSpaces();
}

void BlocksModel::deleteSpace(const QString &spaceID)
{
    // The Space with the fixed main id cannot be deleted; a Main that has only the name can.
    if (spaceID == BlockDiagramSpace::mainID())
        return;
    // Read before the list changes. Deleting a Space that is not on screen leaves the shown Space
    // and the selected Block alone.
    const bool wasSelected = m_selectedSpaceID == spaceID;
    QList<BlockDiagramSpace> spaces = m_spaces;
    spaces.removeIf([&spaceID](const BlockDiagramSpace &space) { return space.id == spaceID; });
    if (spaces.isEmpty()) {
        // The canvas always has a Space: a new Main, found by its name at the next load.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        spaces.append({id, QStringLiteral("Main"), {}, {}});
        setSpaces(spaces);
        setSelectedSpaceID(id);
        setSelectedID(std::nullopt);
    } else {
        setSpaces(spaces);
        if (wasSelected) {
            setSelectedSpaceID(spaces.first().id);
            setSelectedID(std::nullopt);
        }
    }
    setPendingDeleteSpace(std::nullopt);
    persistSpaces();
}

void BlocksModel::includeBlocks(const QStringList &ids, const QString &spaceID)
{
    QList<BlockDiagramSpace> spaces = m_spaces;
    const auto target = std::find_if(spaces.begin(), spaces.end(),
                                     [&spaceID](const BlockDiagramSpace &space) { return space.id == spaceID; });
    // An unknown Space ends the call before anything is stored or sent.
    if (target == spaces.end())
        return;
    const qsizetype before = target->blockIDs.size();
    // The set skips ids the Space already holds as well as repeats within the argument: [a] with
    // ids [a, b, b] becomes [a, b]. The size then goes from 1 to 2, which marks the Space as
    // grown.
    QSet<QString> held = idSet(target->blockIDs);
    for (const QString &id : ids) {
        if (held.contains(id))
            continue;
        held.insert(id);
        target->blockIDs.append(id);
    }
    // New members: the whole Space is laid out automatically again.
    if (target->blockIDs.size() != before)
        target->positions.clear();
    setSpaces(spaces);
    persistSpaces();
}

void BlocksModel::updatePositions(const BlockDiagramSpace::Positions &positions, const QString &spaceID)
{
    QList<BlockDiagramSpace> spaces = m_spaces;
    const auto target = std::find_if(spaces.begin(), spaces.end(),
                                     [&spaceID](const BlockDiagramSpace &space) { return space.id == spaceID; });
    if (target == spaces.end())
        return;
    // Replaces the whole map and merges nothing, so the caller has to pass every offset that
    // should remain.
    target->positions = positions;
    setSpaces(spaces);
    persistSpaces();
}

// ---- Block actions -------------------------------------------------------------------
// Each reads the client and the stack when it starts; what comes back after the
// stack changed belongs to another screen's state and is dropped.

QCoro::Task<> BlocksModel::reactivate(BlockRow row)
{
    return runBlockTool(QStringLiteral("reactivate_block"), std::move(row));
}

QCoro::Task<> BlocksModel::disconnectBlock(BlockRow row)
{
    return runBlockTool(QStringLiteral("disconnect_block"), std::move(row));
}

// False means not sent, failed, or answered after a stack switch; only a failure for the active
// stack sets error(). Callers go on only after true.
QCoro::Task<bool> BlocksModel::sendBlockCall(BlockRow row, BlockCall send)
{
    QPointer<BlocksModel> self(this);
    // A row whose id was made up here names no Block of the backend.
    if (!m_client || !row.hasBlockID())
        co_return false;
    const APIClient client = *m_client;
    const QString group = currentGroup();
    std::optional<QString> failure;
    try {
        // The client, the group and the row live in this coroutine's frame, so the references
        // given to send stay valid until the reply is in.
        QCoro::Task<JSONValue> call = send(client, group, row.id);
        co_await std::move(call);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self || currentGroup() != group)
        co_return false;
    if (failure) {
        setError(*failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> BlocksModel::runBlockTool(QString tool, BlockRow row)
{
    QPointer<BlocksModel> self(this);
    QCoro::Task<bool> call = sendBlockCall(std::move(row), [tool](const APIClient &client, const QString &group,
                                                                  const QString &id) {
        return client.tool(tool, {{QStringLiteral("block_id"), id}, {QStringLiteral("group_id"), group}});
    });
    const bool done = co_await std::move(call);
    if (!self || !done)
        co_return;
    // The reply itself is not used; the Block's new state comes from the fresh list.
    QCoro::Task<> reload = load();
    co_await std::move(reload);
}

QCoro::Task<> BlocksModel::deleteBlock(BlockRow row)
{
    QPointer<BlocksModel> self(this);
    // Copied first, because the row is moved into the call below and the id is still needed
    // afterwards.
    const QString id = row.id;
    // An id that would put a "." or ".." segment in the path fails in the
    // client, before anything is sent.
    QCoro::Task<bool> call = sendBlockCall(std::move(row), [](const APIClient &client, const QString &group,
                                                              const QString &blockID) {
        return client.deleteBlock(blockID, group);
    });
    const bool done = co_await std::move(call);
    if (!self || !done)
        co_return;
    if (m_selectedID == id)
        setSelectedID(std::nullopt);
    QList<BlockDiagramSpace> spaces = m_spaces;
    // Taken out of every Space before the reload, so applyLoad() finds the id missing from the old
    // members too. The deletion then does not count as a membership change by itself, and the
    // remaining Blocks can keep their positions.
    for (BlockDiagramSpace &space : spaces) {
        space.blockIDs.removeAll(id);
        space.positions.remove(id);
    }
    setSpaces(spaces);
    // Comes before load(), which waits for this save and so fetches the Spaces only after the
    // removal has been sent.
    persistSpaces();
    QCoro::Task<> reload = load();
    co_await std::move(reload);
}
