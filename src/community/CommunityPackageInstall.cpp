/*
 * Installs a package's contents into a workspace group through the API client and takes back what
 * it made when a step fails. install plans everything, sends a preflight, then creates Knowledge,
 * Flows, Scripts, Blocks, Block links and Plays in that order, because Blocks refer to ids the
 * backend returns for the first three. Every new item joins one list, which goes to the journal
 * after each addition and which rollback walks from the end. Package ids are translated to
 * workspace ids through hash maps whose keys all pass through canonical.
 */
#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "client/BackendReplyError.h"
#include "client/ErrorDescription.h"
#include "client/TransportError.h"
#include "community/CommunityErrors.h"

#include <QHash>

#include <algorithm>

namespace {

using Installer = CommunityPackageInstaller;
using Created = Installer::CreatedResource;

const QString rollbackNotice = QStringLiteral("Installation hit an error. Rolling back items already added\u2026");
const QString emDash = QStringLiteral(" \u2014 ");

QString canonical(const QString &id)
{
    // Used for every map key, on inserting and on looking up. If one side skipped it, an id
    // spelled with a combining accent would miss its composed twin and the reference would be
    // dropped without an error.
    return id.normalized(QString::NormalizationForm_C);
}

// A member that is a non-empty string.
std::optional<QString> nonEmptyString(const JSONValue &object, const QString &key)
{
    // A missing member, one of another type and an empty string all give nullopt, so callers need
    // a single test.
    const std::optional<JSONValue> value = object[key];
    if (!value)
        return std::nullopt;
    const std::optional<QString> text = value->string();
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

JSONValue stringArray(const QStringList &strings)
{
    JSONValue::Array array;
    for (const QString &text : strings)
        array.append(JSONValue(text));
    return JSONValue(array);
}

// Ids through a map: unmapped ones dropped, each once, in code-point order.
QStringList mappedIDs(const QStringList &originalIDs, const QHash<QString, QString> &map)
{
    // Several package ids can lead to one workspace id, since a whole batch of knowledge records
    // is saved as one episode. With k1 and k2 both mapped to ep7 and k9 unmapped, the list k1, k2,
    // k9 gives just ep7.
    QStringList mapped;
    for (const QString &id : originalIDs) {
        const auto it = map.constFind(canonical(id));
        if (it != map.cend() && !mapped.contains(*it))
            mapped.append(*it);
    }
    // QString's own comparison goes by UTF-16 units, which sorts characters above U+FFFF before
    // those from U+E000 to U+FFFF. Comparing UCS-4 gives true code-point order.
    std::sort(mapped.begin(), mapped.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return mapped;
}

// The package-side id of a knowledge record: the first candidate holding a non-empty string.
std::optional<QString> knowledgeID(const Installer::PackRecord &record)
{
    if (record.value.type() != JSONValue::Type::Object)
        return std::nullopt;
    // The file decides which names count, and their order decides which wins. Outside
    // knowledge.jsonl, a record with an empty "id" and an "edge_id" of e4 yields e4, because empty
    // strings are passed over.
    const QStringList candidates = record.path == QLatin1String("knowledge/knowledge.jsonl")
                                       ? QStringList{QStringLiteral("id"), QStringLiteral("episode_id")}
                                       : QStringList{QStringLiteral("id"), QStringLiteral("entity_id"),
                                                     QStringLiteral("edge_id"), QStringLiteral("fact_id")};
    for (const QString &key : candidates) {
        if (const std::optional<QString> id = nonEmptyString(record.value, key))
            return id;
    }
    return std::nullopt;
}

QString batchContent(const QList<Installer::PackRecord> &batch)
{
    // The path is repeated before each record, even when neighbours come from the same file, so
    // every piece of the joined text names its source.
    QStringList parts;
    for (const Installer::PackRecord &record : batch)
        parts.append(record.path + QStringLiteral(":\n") + record.value.pretty());
    return parts.join(QStringLiteral("\n\n"));
}

QString batchName(const CommunityPackageInstallContext &context, int batchNumber)
{
    // Serves both as the name sent to the backend and as the title of the created item, so a
    // message about leftovers uses the name the item was saved under.
    return context.title + emDash + QStringLiteral("Knowledge ") + QString::number(batchNumber);
}

JSONValue::Object memoryArguments(const QList<Installer::PackRecord> &batch, int batchNumber,
                                  const CommunityPackageInstallContext &context, const QString &packageHash,
                                  const QString &groupID)
{
    // Within one install the batches differ only in content and name; they share thread, source
    // description, group and metadata.
    return {
        {QStringLiteral("content"), JSONValue(batchContent(batch))},
        {QStringLiteral("content_type"), JSONValue(QStringLiteral("text"))},
        {QStringLiteral("name"), JSONValue(batchName(context, batchNumber))},
        {QStringLiteral("source_description"),
         JSONValue(QStringLiteral("Installed from ") + context.sourceLabel + QStringLiteral(": ") + context.slug)},
        {QStringLiteral("thread"), JSONValue(QStringLiteral("community-") + context.slug)},
        {QStringLiteral("group_id"), JSONValue(groupID)},
        {QStringLiteral("metadata"), Installer::metadata(context, packageHash, QStringLiteral("knowledge"))},
    };
}

JSONValue::Object flowArguments(const Installer::FlowRecord &flow, const QString &groupID)
{
    // Flows are saved with "enabled" false, so installing one does not ask for it to be switched
    // on. The source differs from the one removeCall sends, which tells an install from its
    // rollback.
    return {
        {QStringLiteral("name"), JSONValue(flow.name)},
        {QStringLiteral("purpose"), JSONValue(flow.purpose)},
        {QStringLiteral("procedure"), JSONValue(flow.procedure)},
        {QStringLiteral("note"), JSONValue(flow.note)},
        {QStringLiteral("group_id"), JSONValue(groupID)},
        {QStringLiteral("source"), JSONValue(QStringLiteral("community-install"))},
        {QStringLiteral("enabled"), JSONValue(false)},
    };
}

JSONValue scriptBody(const Installer::ScriptRecord &script, const QString &groupID)
{
    // This goes out through client.send and is therefore wrapped as a JSONValue, where the tool
    // calls take a bare object.
    return JSONValue(JSONValue::Object{
        {QStringLiteral("name"), JSONValue(script.name)},
        {QStringLiteral("description"), JSONValue(script.description)},
        {QStringLiteral("code"), JSONValue(script.code)},
        {QStringLiteral("run_command"), JSONValue(script.runCommand)},
        {QStringLiteral("timeout"), JSONValue(script.timeout)},
        {QStringLiteral("group_id"), JSONValue(groupID)},
    });
}

// "knowledge_ids" and "flow_ids" always, "script_ids" only when one maps.
JSONValue::Object blockArguments(const Installer::BlockRecord &block, const QString &groupID,
                                 const QHash<QString, QString> &knowledgeMap, const QHash<QString, QString> &flowMap,
                                 const QHash<QString, QString> &scriptMap)
{
    // The block id is chosen on this side and sent along. That lets install list a Block for
    // removal even when the reply names no id.
    JSONValue::Object arguments{
        {QStringLiteral("scope"), JSONValue(block.scope)},
        {QStringLiteral("summary"), JSONValue(block.summary)},
        {QStringLiteral("group_id"), JSONValue(groupID)},
        {QStringLiteral("block_id"), JSONValue(block.localID)},
        {QStringLiteral("knowledge_ids"), stringArray(mappedIDs(block.knowledgeOriginalIDs, knowledgeMap))},
        {QStringLiteral("flow_ids"), stringArray(mappedIDs(block.flowOriginalIDs, flowMap))},
    };
    const QStringList scriptIDs = mappedIDs(block.scriptOriginalIDs, scriptMap);
    if (!scriptIDs.isEmpty())
        arguments.insert(QStringLiteral("script_ids"), stringArray(scriptIDs));
    return arguments;
}

QString kindName(Created::Kind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a Kind added
    // later. The return after the switch covers a value outside the enum.
    switch (kind) {
    case Created::Kind::Memory:
        return QStringLiteral("Knowledge");
    case Created::Kind::Flow:
        return QStringLiteral("Flow");
    case Created::Kind::Block:
        return QStringLiteral("Block");
    case Created::Kind::Script:
        return QStringLiteral("Script");
    case Created::Kind::Play:
        return QStringLiteral("Play");
    }
    return QString();
}

// kindFromKey searches this list. A new Kind must be added here as well, or the key kindKey gives
// for it would not be recognised again.
const Created::Kind allKinds[] = {Created::Kind::Memory, Created::Kind::Flow, Created::Kind::Block,
                                  Created::Kind::Script, Created::Kind::Play};

// A removal that got no answer: the backend is gone or hung, and may yet
// take the call once it is back.
bool unanswered(const std::exception_ptr &error)
{
    // An exception_ptr cannot be asked for its type, so the error is thrown again and sorted by
    // the handlers. It must not be null: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether the failure of an item's removal is the backend's word that the
// item does not exist: the not-found answer of the very call that removes it.
bool isGone(const Created &item, const BackendReplyError &error)
{
    // The test has to match the way removeCall removes each kind: tools report a missing Memory,
    // Flow or Script, while Blocks and Plays are removed through client methods and checked as
    // path items.
    switch (item.kind) {
    case Created::Kind::Memory:
        return error.isToolItemMissing(QStringLiteral("Memory"), item.id);
    case Created::Kind::Flow:
        return error.isToolItemMissing(QStringLiteral("Flow"), item.id);
    case Created::Kind::Script:
        return error.isToolItemMissing(QStringLiteral("Script"), item.id);
    case Created::Kind::Block:
        return error.isPathItemMissing(QStringLiteral("Block"), item.id);
    case Created::Kind::Play:
        return error.isPathItemMissing(QStringLiteral("Saved Play"), item.id);
    }
    return false;
}

QCoro::Task<JSONValue> removeCall(const Created &item, const APIClient &client, const QString &groupID)
{
    // Not a coroutine itself: it hands back the client's task for rollback to await. Memories are
    // named by episode id alone; the other kinds also give the group.
    switch (item.kind) {
    case Created::Kind::Memory:
        return client.tool(QStringLiteral("delete_episode"), {{QStringLiteral("episode_id"), JSONValue(item.id)}});
    case Created::Kind::Flow:
        return client.tool(QStringLiteral("delete_flow"), {{QStringLiteral("flow_id"), JSONValue(item.id)},
                                                           {QStringLiteral("group_id"), JSONValue(groupID)},
                                                           {QStringLiteral("source"),
                                                            JSONValue(QStringLiteral("community-install-rollback"))}});
    case Created::Kind::Block:
        return client.deleteBlock(item.id, groupID);
    case Created::Kind::Script:
        return client.tool(QStringLiteral("delete_script"), {{QStringLiteral("script_id"), JSONValue(item.id)},
                                                             {QStringLiteral("group_id"), JSONValue(groupID)}});
    case Created::Kind::Play:
        return client.deletePlayProgram(item.id, groupID);
    }
    return client.deletePlayProgram(item.id, groupID);
}

} // namespace

QString CommunityPackageInstaller::CreatedResource::label() const
{
    // A Flow titled Digest reads as Flow “Digest”, the form used in the leftover message.
    return kindName(kind) + QStringLiteral(" \u201C") + title + QStringLiteral("\u201D");
}

QString CommunityPackageInstaller::CreatedResource::kindKey(Kind kind)
{
    // kindFromKey turns these words back into kinds by comparing with this function's results, so
    // a changed word makes any key saved earlier unknown.
    switch (kind) {
    case Kind::Memory:
        return QStringLiteral("memory");
    case Kind::Flow:
        return QStringLiteral("flow");
    case Kind::Block:
        return QStringLiteral("block");
    case Kind::Script:
        return QStringLiteral("script");
    case Kind::Play:
        return QStringLiteral("play");
    }
    return QString();
}

std::optional<CommunityPackageInstaller::CreatedResource::Kind>
CommunityPackageInstaller::CreatedResource::kindFromKey(const QString &key)
{
    // The match is exact, including case; an unknown key gives nullopt and not a default kind.
    for (const Kind kind : allKinds) {
        if (kindKey(kind) == key)
            return kind;
    }
    return std::nullopt;
}

QString CommunityPackageInstaller::labels(const QList<CreatedResource> &items)
{
    QStringList labels;
    for (const CreatedResource &item : items)
        labels.append(item.label());
    return labels.join(QStringLiteral(", "));
}

QString CommunityPackageInstaller::leftoverText(const QString &error, const QList<CreatedResource> &remaining)
{
    // "Connection closed" is a sentence too.
    QString sentence = CommunityErrors::sentence(error.trimmed());
    // An empty sentence gets no space, so the message then starts directly with "These items".
    if (!sentence.isEmpty())
        sentence += QLatin1Char(' ');
    return sentence + QStringLiteral("These items could not be removed and may remain in the workspace: ")
           + labels(remaining) + QLatin1Char('.');
}

QCoro::Task<CommunityPackageInstaller::RollbackOutcome>
CommunityPackageInstaller::rollback(QList<CreatedResource> created, APIClient client, QString groupID)
{
    // Both flag lists share their index with created. Removal runs newest first, so Plays and
    // Blocks go before the Scripts, Flows and Knowledge that Blocks refer to.
    QList<bool> removed(created.size(), false);
    QList<bool> silent(created.size(), false);
    for (qsizetype i = created.size() - 1; i >= 0; --i) {
        std::exception_ptr failure;
        try {
            // No handler below lets an exception out, so the loop reaches every item whatever
            // happens to the ones before.
            co_await removeCall(created[i], client, groupID);
            removed[i] = true;
        } catch (const BackendReplyError &error) {
            // An item the backend says it no longer has is as removed as can be.
            if (isGone(created[i], error))
                removed[i] = true;
            else
                failure = std::current_exception();
        } catch (...) {
            // One failure does not keep the older items in place.
            failure = std::current_exception();
        }
        // The flag stays false for items that were removed or refused; only a transport failure
        // sets it.
        if (failure)
            silent[i] = unanswered(failure);
    }
    // A second, forward pass puts the results back in creation order, and unanswered is always a
    // part of remaining. With A, B and C created, C timing out and B refused, removed holds A,
    // remaining holds B and C, and unanswered holds C.
    RollbackOutcome outcome;
    for (qsizetype i = 0; i < created.size(); ++i) {
        if (removed[i]) {
            outcome.removed.append(created[i]);
            continue;
        }
        outcome.remaining.append(created[i]);
        if (silent[i])
            outcome.unanswered.append(created[i]);
    }
    co_return outcome;
}

QCoro::Task<CommunityInstallResult> CommunityPackageInstaller::install(CommunityPackContents contents,
                                                                       QString packageHash,
                                                                       CommunityPackageInstallContext context,
                                                                       APIClient client, QString groupID,
                                                                       Progress progress, Journal journal)
{
    // Planning and batching come before the first request, so an error thrown here leaves nothing
    // to undo.
    const InstallationPlan plan = makePlan(contents, context);
    const QList<QList<PackRecord>> batches = makeKnowledgeBatches(plan.knowledgeRecords);
    // Steps are counted as report will count them: one for each batch, not for each knowledge
    // record, and one more for each linked Block. Two batches, three Flows and two Blocks, one of
    // them linked, make 2 + 3 + 2 + 1 = 8.
    const qsizetype total = batches.size() + plan.flows.size() + plan.blocks.size() + plan.scripts.size()
                            + plan.plays.size() + plan.linkedBlockCount;
    if (total < 1)
        throw AppError(QStringLiteral("This package contains no installable Vantrel Studio assets."));

    // The deleting tools are listed too, because rollback depends on them. Blocks and Plays have
    // none here since client methods remove them, and Scripts list only theirs because they are
    // created through an endpoint.
    QStringList tools;
    if (!plan.knowledgeRecords.isEmpty())
        tools << QStringLiteral("add_memory") << QStringLiteral("delete_episode");
    if (!plan.flows.isEmpty())
        tools << QStringLiteral("save_flow") << QStringLiteral("delete_flow");
    if (!plan.blocks.isEmpty())
        tools << QStringLiteral("create_block");
    if (plan.linkedBlockCount > 0)
        tools << QStringLiteral("update_block");
    if (!plan.scripts.isEmpty())
        tools << QStringLiteral("delete_script");
    // Request bodies are built before each co_await: GCC 12 cannot keep an
    // initializer list alive across a suspension.
    JSONValue::Object preflight;
    preflight.insert(QStringLiteral("tools"), stringArray(tools));
    // A refusal leaves the function before the journal's first entry and before the rollback
    // block, as nothing has been created yet.
    co_await client.send(QStringLiteral("/community/import/preflight"), QStringLiteral("POST"), JSONValue(preflight));

    QList<CreatedResource> created;
    // The journal knows the install before anything exists in the workspace:
    // when it cannot be written, nothing is made.
    if (journal)
        journal(context.title, created);
    // The item joins the list before the journal is called. If the journal throws, the item is
    // already in created and rollback removes it.
    auto add = [&](CreatedResource::Kind kind, const QString &id, const QString &title) {
        created.append(CreatedResource{kind, id, title});
        if (journal)
            journal(context.title, created);
    };
    int step = 0;
    // Called after a step is done, so "Installing 1 of 8" appears once the first item exists.
    // progress is called without a test and must be set, while journal may be empty.
    auto report = [&](const QString &label) {
        ++step;
        progress(QStringLiteral("Installing ") + QString::number(step) + QStringLiteral(" of ")
                 + QString::number(total) + QStringLiteral(": ") + label);
    };
    QHash<QString, QString> knowledgeMap;
    QHash<QString, QString> flowMap;
    QHash<QString, QString> scriptMap;
    QHash<QString, QString> blockMap;
    const JSONValue group(groupID);

    std::exception_ptr failure;
    try {
        int batchNumber = 0;
        for (const QList<PackRecord> &batch : batches) {
            ++batchNumber;
            const JSONValue::Object arguments = memoryArguments(batch, batchNumber, context, packageHash, groupID);
            const JSONValue reply = co_await client.tool(QStringLiteral("add_memory"), arguments);
            const std::optional<QString> episodeID = nonEmptyString(reply, QStringLiteral("episode_id"));
            // An item without an id cannot be put on the removal list, so the install stops here
            // before making more.
            if (!episodeID) {
                throw AppError(QStringLiteral("The workspace saved Knowledge but did not return its episode ID; import "
                                              "was stopped to avoid an untracked install."));
            }
            // Every record of the batch points to the one episode it was saved in; records without
            // an id cannot be referred to and are passed over. If an id turns up again in a later
            // batch, that batch's episode replaces the earlier one.
            for (const PackRecord &record : batch) {
                if (const std::optional<QString> id = knowledgeID(record))
                    knowledgeMap.insert(canonical(*id), *episodeID);
            }
            add(CreatedResource::Kind::Memory, *episodeID, batchName(context, batchNumber));
            report(QStringLiteral("Knowledge batch ") + QString::number(batchNumber));
        }

        for (const FlowRecord &flow : plan.flows) {
            const JSONValue::Object arguments = flowArguments(flow, groupID);
            const JSONValue reply = co_await client.tool(QStringLiteral("save_flow"), arguments);
            const std::optional<QString> flowID = nonEmptyString(reply, QStringLiteral("flow_id"));
            if (!flowID)
                throw AppError(QStringLiteral("A Flow was saved without returning its ID; import was stopped."));
            flowMap.insert(canonical(flow.originalID), *flowID);
            add(CreatedResource::Kind::Flow, *flowID, flow.name);
            report(QStringLiteral("Flow: ") + flow.name);
        }

        for (const ScriptRecord &script : plan.scripts) {
            const JSONValue body = scriptBody(script, groupID);
            const JSONValue reply = co_await client.send(QStringLiteral("/community/import/script"),
                                                         QStringLiteral("POST"), body);
            const std::optional<QString> scriptID = nonEmptyString(reply, QStringLiteral("script_id"));
            if (!scriptID)
                throw AppError(QStringLiteral("A Script was created without returning its ID; import was stopped."));
            // Unlike a Flow, a Script may come without a package id. It is installed all the same,
            // but no Block can refer to it.
            if (script.originalID && !script.originalID->isEmpty())
                scriptMap.insert(canonical(*script.originalID), *scriptID);
            add(CreatedResource::Kind::Script, *scriptID, script.name);
            report(QStringLiteral("Script saved disabled: ") + script.name);
        }

        for (const BlockRecord &block : plan.blocks) {
            const JSONValue::Object arguments = blockArguments(block, groupID, knowledgeMap, flowMap, scriptMap);
            const JSONValue reply = co_await client.tool(QStringLiteral("create_block"), arguments);
            // The id is accepted at the top level of the reply or inside its "block" object; the
            // nested one is read only when the top level gives no string.
            std::optional<QString> blockID;
            if (const std::optional<JSONValue> top = reply[QStringLiteral("block_id")])
                blockID = top->string();
            if (!blockID) {
                if (const std::optional<JSONValue> nested = reply[QStringLiteral("block")]) {
                    if (const std::optional<JSONValue> inner = (*nested)[QStringLiteral("block_id")])
                        blockID = inner->string();
                }
            }
            if (!blockID || blockID->isEmpty()) {
                // The Block may exist under the id that was sent: it is removed too.
                add(CreatedResource::Kind::Block, block.localID, block.scope);
                throw AppError(QStringLiteral("A Block was created without returning its ID; import was stopped."));
            }
            blockMap.insert(canonical(block.originalID), *blockID);
            add(CreatedResource::Kind::Block, *blockID, block.scope);
            report(QStringLiteral("Block: ") + block.scope);
        }

        // Links need a second pass because a Block may name a parent or dependency that comes
        // later in the list. If A's parent B is listed after A, B's workspace id is unknown while
        // A is being created.
        for (const BlockRecord &block : plan.blocks) {
            JSONValue::Object arguments;
            // The first pass has entered every Block in the map, so localID is only the fallback
            // value.
            arguments.insert(QStringLiteral("block_id"), JSONValue(blockMap.value(canonical(block.originalID), block.localID)));
            arguments.insert(QStringLiteral("group_id"), group);
            bool linked = false;
            if (block.parentOriginalID) {
                // A parent that is not in the package has no entry here and is left out of the
                // request.
                const auto parent = blockMap.constFind(canonical(*block.parentOriginalID));
                if (parent != blockMap.cend()) {
                    arguments.insert(QStringLiteral("parent_block_id"), JSONValue(*parent));
                    linked = true;
                }
            }
            // Dependencies keep the package's order, unlike the sorted lists from mappedIDs, and
            // unmapped ones are dropped.
            QStringList dependencies;
            for (const QString &dependency : block.dependencyOriginalIDs) {
                const auto mapped = blockMap.constFind(canonical(dependency));
                if (mapped != blockMap.cend())
                    dependencies.append(*mapped);
            }
            if (!dependencies.isEmpty()) {
                arguments.insert(QStringLiteral("dependency_block_ids"), stringArray(dependencies));
                linked = true;
            }
            // A Block with nothing to link costs no request and no step, so the total holds only
            // while linkedBlockCount follows this same rule.
            if (!linked)
                continue;
            // Nothing is added to created: the update changes a Block already on the list, and
            // removing that Block is what undoes it.
            co_await client.tool(QStringLiteral("update_block"), arguments);
            report(QStringLiteral("Block links: ") + block.scope);
        }

        for (const PlayRecord &play : plan.plays) {
            const JSONValue reply = co_await client.createPlayProgram(play.name, play.source, groupID);
            std::optional<QString> playID;
            if (const std::optional<JSONValue> program = reply[QStringLiteral("program")]) {
                if (const std::optional<JSONValue> id = (*program)[QStringLiteral("id")])
                    playID = id->string();
            }
            // The id inside "program" is preferred, and the top-level one is read only when that
            // gives no string.
            if (!playID) {
                if (const std::optional<JSONValue> id = reply[QStringLiteral("id")])
                    playID = id->string();
            }
            if (!playID || playID->isEmpty())
                throw AppError(QStringLiteral("A Play was saved without returning its ID; import was stopped."));
            add(CreatedResource::Kind::Play, *playID, play.name);
            report(QStringLiteral("Play saved (not run): ") + play.name);
        }
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the exception is only stored here and
        // the rollback runs after the block.
        failure = std::current_exception();
    }

    if (failure) {
        progress(rollbackNotice);
        const RollbackOutcome outcome = co_await rollback(created, client, groupID);
        // What the backend did not answer for stays in the journal, to be
        // removed once the backend is back.
        if (journal) {
            try {
                // This replaces the whole journalled list, and when every removal was answered the
                // new list is empty. Items the backend refused to remove are not kept here; they
                // appear in the error text below.
                journal(context.title, outcome.unanswered);
            } catch (...) {
                // The install's own error is the one to tell.
            }
        }
        // After a full rollback the first error goes on with its type intact. Otherwise a new
        // AppError joins its description to the names of what is left.
        if (outcome.remaining.isEmpty())
            std::rethrow_exception(failure);
        throw AppError(leftoverText(describeError(failure), outcome.remaining));
    }

    // The counts come from the plan, so knowledge is given in records: 40 records saved in two
    // batches are reported as 40.
    CommunityInstallResult result;
    result.packageSHA256 = packageHash;
    result.knowledgeRecords = int(plan.knowledgeRecords.size());
    result.flows = int(plan.flows.size());
    result.blocks = int(plan.blocks.size());
    result.scripts = int(plan.scripts.size());
    result.plays = int(plan.plays.size());
    co_return result;
}
