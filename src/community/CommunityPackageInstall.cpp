#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"

#include <QHash>

#include <algorithm>

namespace {

using Installer = CommunityPackageInstaller;
using Created = Installer::CreatedResource;

const QString rollbackNotice = QStringLiteral("Installation hit an error. Rolling back items already added\u2026");
const QString emDash = QStringLiteral(" \u2014 ");

QString canonical(const QString &id)
{
    return id.normalized(QString::NormalizationForm_C);
}

// A member that is a non-empty string.
std::optional<QString> nonEmptyString(const JSONValue &object, const QString &key)
{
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
    QStringList mapped;
    for (const QString &id : originalIDs) {
        const auto it = map.constFind(canonical(id));
        if (it != map.cend() && !mapped.contains(*it))
            mapped.append(*it);
    }
    std::sort(mapped.begin(), mapped.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return mapped;
}

// The package-side id of a knowledge record: the first candidate holding a non-empty string.
std::optional<QString> knowledgeID(const Installer::PackRecord &record)
{
    if (record.value.type() != JSONValue::Type::Object)
        return std::nullopt;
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
    QStringList parts;
    for (const Installer::PackRecord &record : batch)
        parts.append(record.path + QStringLiteral(":\n") + record.value.pretty());
    return parts.join(QStringLiteral("\n\n"));
}

JSONValue::Object memoryArguments(const QList<Installer::PackRecord> &batch, int batchNumber,
                                  const CommunityPackageInstallContext &context, const QString &packageHash,
                                  const QString &groupID)
{
    return {
        {QStringLiteral("content"), JSONValue(batchContent(batch))},
        {QStringLiteral("content_type"), JSONValue(QStringLiteral("text"))},
        {QStringLiteral("name"),
         JSONValue(context.title + emDash + QStringLiteral("Knowledge ") + QString::number(batchNumber))},
        {QStringLiteral("source_description"),
         JSONValue(QStringLiteral("Installed from ") + context.sourceLabel + QStringLiteral(": ") + context.slug)},
        {QStringLiteral("thread"), JSONValue(QStringLiteral("community-") + context.slug)},
        {QStringLiteral("group_id"), JSONValue(groupID)},
        {QStringLiteral("metadata"), Installer::metadata(context, packageHash, QStringLiteral("knowledge"))},
    };
}

JSONValue::Object flowArguments(const Installer::FlowRecord &flow, const QString &groupID)
{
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
    switch (kind) {
    case Created::Kind::Memory:
        return QStringLiteral("Memory");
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

QCoro::Task<JSONValue> removeCall(const Created &item, const APIClient &client, const QString &groupID)
{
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
    return kindName(kind) + QLatin1Char(' ') + id;
}

QCoro::Task<QList<CommunityPackageInstaller::CreatedResource>>
CommunityPackageInstaller::rollback(QList<CreatedResource> created, APIClient client, QString groupID)
{
    QList<CreatedResource> remaining;
    for (qsizetype i = created.size() - 1; i >= 0; --i) {
        const CreatedResource item = created[i];
        try {
            co_await removeCall(item, client, groupID);
        } catch (...) {
            // One failure does not keep the older items in place.
            remaining.append(item);
        }
    }
    co_return remaining;
}

QCoro::Task<CommunityInstallResult> CommunityPackageInstaller::install(CommunityPackContents contents,
                                                                       QString packageHash,
                                                                       CommunityPackageInstallContext context,
                                                                       APIClient client, QString groupID,
                                                                       Progress progress)
{
    const InstallationPlan plan = makePlan(contents, context);
    const QList<QList<PackRecord>> batches = makeKnowledgeBatches(plan.knowledgeRecords);
    const qsizetype total = batches.size() + plan.flows.size() + plan.blocks.size() + plan.scripts.size()
                            + plan.plays.size() + plan.linkedBlockCount;
    if (total < 1)
        throw AppError(QStringLiteral("This package contains no installable Vantrel Studio assets."));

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
    co_await client.send(QStringLiteral("/community/import/preflight"), QStringLiteral("POST"), JSONValue(preflight));

    QList<CreatedResource> created;
    int step = 0;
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
            if (!episodeID) {
                throw AppError(QStringLiteral("The workspace saved Knowledge but did not return its episode ID; import "
                                              "was stopped to avoid an untracked install."));
            }
            for (const PackRecord &record : batch) {
                if (const std::optional<QString> id = knowledgeID(record))
                    knowledgeMap.insert(canonical(*id), *episodeID);
            }
            created.append(CreatedResource{CreatedResource::Kind::Memory, *episodeID});
            report(QStringLiteral("Knowledge batch ") + QString::number(batchNumber));
        }

        for (const FlowRecord &flow : plan.flows) {
            const JSONValue::Object arguments = flowArguments(flow, groupID);
            const JSONValue reply = co_await client.tool(QStringLiteral("save_flow"), arguments);
            const std::optional<QString> flowID = nonEmptyString(reply, QStringLiteral("flow_id"));
            if (!flowID)
                throw AppError(QStringLiteral("A Flow was saved without returning its ID; import was stopped."));
            flowMap.insert(canonical(flow.originalID), *flowID);
            created.append(CreatedResource{CreatedResource::Kind::Flow, *flowID});
            report(QStringLiteral("Flow: ") + flow.name);
        }

        for (const ScriptRecord &script : plan.scripts) {
            const JSONValue body = scriptBody(script, groupID);
            const JSONValue reply = co_await client.send(QStringLiteral("/community/import/script"),
                                                         QStringLiteral("POST"), body);
            const std::optional<QString> scriptID = nonEmptyString(reply, QStringLiteral("script_id"));
            if (!scriptID)
                throw AppError(QStringLiteral("A Script was created without returning its ID; import was stopped."));
            if (script.originalID && !script.originalID->isEmpty())
                scriptMap.insert(canonical(*script.originalID), *scriptID);
            created.append(CreatedResource{CreatedResource::Kind::Script, *scriptID});
            report(QStringLiteral("Script saved disabled: ") + script.name);
        }

        for (const BlockRecord &block : plan.blocks) {
            const JSONValue::Object arguments = blockArguments(block, groupID, knowledgeMap, flowMap, scriptMap);
            const JSONValue reply = co_await client.tool(QStringLiteral("create_block"), arguments);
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
                created.append(CreatedResource{CreatedResource::Kind::Block, block.localID});
                throw AppError(QStringLiteral("A Block was created without returning its ID; import was stopped."));
            }
            blockMap.insert(canonical(block.originalID), *blockID);
            created.append(CreatedResource{CreatedResource::Kind::Block, *blockID});
            report(QStringLiteral("Block: ") + block.scope);
        }

        for (const BlockRecord &block : plan.blocks) {
            JSONValue::Object arguments;
            arguments.insert(QStringLiteral("block_id"), JSONValue(blockMap.value(canonical(block.originalID), block.localID)));
            arguments.insert(QStringLiteral("group_id"), group);
            bool linked = false;
            if (block.parentOriginalID) {
                const auto parent = blockMap.constFind(canonical(*block.parentOriginalID));
                if (parent != blockMap.cend()) {
                    arguments.insert(QStringLiteral("parent_block_id"), JSONValue(*parent));
                    linked = true;
                }
            }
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
            if (!linked)
                continue;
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
            if (!playID) {
                if (const std::optional<JSONValue> id = reply[QStringLiteral("id")])
                    playID = id->string();
            }
            if (!playID || playID->isEmpty())
                throw AppError(QStringLiteral("A Play was saved without returning its ID; import was stopped."));
            created.append(CreatedResource{CreatedResource::Kind::Play, *playID});
            report(QStringLiteral("Play saved (not run): ") + play.name);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        progress(rollbackNotice);
        const QList<CreatedResource> remaining = co_await rollback(created, client, groupID);
        if (remaining.isEmpty())
            std::rethrow_exception(failure);
        QStringList labels;
        for (const CreatedResource &item : remaining)
            labels.append(item.label());
        throw AppError(describeError(failure)
                       + QStringLiteral(" These items could not be removed and may remain in the workspace: ")
                       + labels.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }

    CommunityInstallResult result;
    result.packageSHA256 = packageHash;
    result.knowledgeRecords = int(plan.knowledgeRecords.size());
    result.flows = int(plan.flows.size());
    result.blocks = int(plan.blocks.size());
    result.scripts = int(plan.scripts.size());
    result.plays = int(plan.plays.size());
    co_return result;
}
