/*
 * Turns the parsed records of a package into an installation plan and does no installing itself.
 * makePlan passes knowledge records through unchanged and gives flows, blocks, scripts and plays
 * names, texts and ids that fit the local limits. Missing display texts get a fallback and long
 * ones are cut, while an oversized procedure, script or play source throws AppError, so no partial
 * plan is returned. Blocks take several passes, ids before dependencies before records, because a
 * block may refer to one that comes later. makeKnowledgeBatches groups knowledge records by count
 * and measured size, and metadata builds the tags that tell where an installed item came from.
 */
#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "client/Graphemes.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <cmath>

namespace {

const QString knowledgePaths[] = {
    QStringLiteral("knowledge/knowledge.jsonl"),
    QStringLiteral("knowledge/entities.jsonl"),
    QStringLiteral("knowledge/relationships.jsonl"),
};
const QString flowsPath = QStringLiteral("flows/flows.jsonl");
const QString blocksPath = QStringLiteral("blocks/blocks.jsonl");
const QString linksPath = QStringLiteral("blocks/block_links.jsonl");
const QString scriptsPath = QStringLiteral("scripts/scripts.jsonl");
const QString playsPath = QStringLiteral("plays/plays.jsonl");
const QString emDash = QStringLiteral(" \u2014 ");

// The text limits count characters as Graphemes does, not UTF-16 units, so they must be checked
// through longerThan or Graphemes::prefix rather than QString::size().
constexpr int maxNameCharacters = 200;
constexpr int maxPlayNameCharacters = 120;
constexpr int maxPurposeCharacters = 2000;
constexpr int maxProcedureCharacters = 8000;
constexpr int maxNoteCharacters = 4000;
constexpr int maxSummaryCharacters = 4000;
constexpr int maxDescriptionCharacters = 4000;
constexpr int maxScriptCodeCharacters = 500000;
constexpr int maxRunCommandCharacters = 2000;
constexpr int maxPlaySourceCharacters = 100000;
constexpr int maxLocalIDPartCharacters = 32;
constexpr qint64 defaultScriptTimeout = 30;
constexpr qint64 minScriptTimeout = 1;
constexpr qint64 maxScriptTimeout = 3600;
constexpr qint64 batchMeasureOverhead = 12;

// Matched against the lowercased link type, so entries here must be lowercase. Links of another
// type add no dependency.
const QStringList dependencyLinkTypes = {
    QStringLiteral("dependency"), QStringLiteral("depends_on"), QStringLiteral("requires"),
    QStringLiteral("prerequisite")};

// Ids compare case-sensitively, canonically equivalent texts being equal.
QString canonical(const QString &id)
{
    // An accented letter written as one code point or as letter plus combining mark gives the same
    // key. Whatever is stored in or looked up from seenIDs, dependencies or kept must pass through
    // here, or equal ids miss each other.
    return id.normalized(QString::NormalizationForm_C);
}

// The first of `keys` whose member holds a string; chosen before any trimming.
std::optional<QString> firstString(const JSONValue &record, std::initializer_list<const char *> keys)
{
    // A member that isn't a string is skipped, but an empty string wins: with "name" empty and
    // "title" set to "X" the result is the empty text, and normalizedString then uses its
    // fallback, not "X".
    for (const char *key : keys) {
        if (const std::optional<JSONValue> value = record[QString::fromLatin1(key)]) {
            if (const std::optional<QString> text = value->string())
                return text;
        }
    }
    return std::nullopt;
}

// A missing member or one that isn't an array gives an empty list, and elements that aren't
// strings are dropped without an error.
QStringList stringArray(const JSONValue &record, const char *key)
{
    QStringList strings;
    const std::optional<JSONValue> value = record[QString::fromLatin1(key)];
    if (!value)
        return strings;
    const std::optional<JSONValue::Array> elements = value->array();
    if (!elements)
        return strings;
    for (const JSONValue &element : *elements) {
        if (const std::optional<QString> text = element.string())
            strings.append(*text);
    }
    return strings;
}

// Letters and digits of ASCII, "-" and "_", cut to 32.
QString reducedIDPart(const QString &text)
{
    QString reduced;
    // Other characters are dropped, not replaced: "My Block.1" becomes "MyBlock1". The result can
    // be empty, and different ids can reduce to the same text, which is why localBlockID adds a
    // random part.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            reduced.append(c);
        if (reduced.size() == maxLocalIDPartCharacters)
            break;
    }
    return reduced;
}

// Slug "My-Pack" and id "block-1" give "community-my-pack-block-1-" plus six random hex digits, at
// most 82 characters in all. The digits are drawn anew on each call, so planning the same package
// twice yields different local ids; keep the id from the plan instead of computing it again.
QString localBlockID(const QString &slug, const QString &originalID)
{
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
    return QStringLiteral("community-") + reducedIDPart(slug.toLower()) + QLatin1Char('-') + reducedIDPart(originalID)
           + QLatin1Char('-') + random;
}

bool longerThan(const QString &text, int limit)
{
    // A character is at least one UTF-16 unit: short texts need no counting.
    return text.size() > limit && Graphemes::count(text) > limit;
}

QList<JSONValue> recordsOf(const CommunityPackContents &contents, const QString &path)
{
    // A path with no entry yields an empty list, so a package without that file simply plans
    // nothing of that kind.
    return contents.recordsByPath.value(path);
}

CommunityPackageInstaller::ScriptRecord scriptRecord(const JSONValue &record, int n,
                                                     const CommunityPackageInstallContext &context)
{
    CommunityPackageInstaller::ScriptRecord script;
    script.name = CommunityPackageInstaller::normalizedString(
        firstString(record, {"name", "title"}), context.title + emDash + QStringLiteral("Script ") + QString::number(n),
        maxNameCharacters);
    // Code is taken untrimmed. A record with no string under these keys keeps its own JSON text as
    // the code, so nothing of it is lost.
    script.code = firstString(record, {"source", "code", "content"}).value_or(record.pretty());
    // A record with only a "language" of "python" gets "python" as its description.
    script.description = CommunityPackageInstaller::normalizedString(
        firstString(record, {"description", "language"}),
        QStringLiteral("Imported from Vantrel Studio Hub. Disabled by default; inspect before enabling."),
        maxDescriptionCharacters);
    if (longerThan(script.code, maxScriptCodeCharacters))
        throw AppError(QStringLiteral("Script ") + script.name + QStringLiteral(" is too large for the local workspace."));

    // Command and timeout share one error message, so both are checked before the throw. The
    // default command is for an absent member only; one that is present but blank, too long or not
    // a string makes the script invalid.
    bool valid = true;
    if (const std::optional<JSONValue> command = record[QStringLiteral("run_command")]) {
        const std::optional<QString> text = command->string();
        valid = text && !text->trimmed().isEmpty() && !longerThan(*text, maxRunCommandCharacters);
        // The command is stored as written, since trimming served only the blank check. The empty
        // value never reaches a plan, because valid is false in that case.
        script.runCommand = text.value_or(QString());
    } else {
        script.runCommand = QStringLiteral("python3 {script_path}");
    }
    script.timeout = defaultScriptTimeout;
    if (const std::optional<JSONValue> timeout = record[QStringLiteral("timeout")]) {
        const std::optional<double> number = timeout->number();
        // 30.0 passes and becomes 30, while 1.5, 0 and 3601 are refused. The range must be checked
        // before the cast below, since converting a double that doesn't fit into qint64 is
        // undefined.
        if (!number || !std::isfinite(*number) || *number != std::trunc(*number) || *number < minScriptTimeout
            || *number > maxScriptTimeout) {
            valid = false;
        } else {
            script.timeout = qint64(*number);
        }
    }
    if (!valid)
        throw AppError(QStringLiteral("Script ") + script.name + QStringLiteral(" has an invalid run command or timeout."));
    // Stays unset when the record has no id, unlike flows, which fall back to their name.
    script.originalID = firstString(record, {"script_id", "id"});
    return script;
}

// Base64 contains no quote, backslash or line break, so no content of the record can end the
// string literal it is placed in.
QString playDefinition(const JSONValue &record)
{
    // Carries the record without making it runnable.
    return QStringLiteral("# Imported community Play definition. Installation never executes this content.\n"
                          "COMMUNITY_PLAY_DEFINITION_BASE64 = \"")
           + QString::fromLatin1(record.pretty().toUtf8().toBase64()) + QStringLiteral("\"\n");
}

} // namespace

// Trims before testing for blank, so "  Tools " gives "Tools" and "   " gives the fallback. The
// fallback is cut to max as well, which matters where it is a whole record's JSON.
QString CommunityPackageInstaller::normalizedString(const std::optional<QString> &candidate, const QString &fallback,
                                                    int max)
{
    const QString trimmed = candidate.value_or(QString()).trimmed();
    return Graphemes::prefix(trimmed.isEmpty() ? fallback : trimmed, max);
}

CommunityPackageInstaller::InstallationPlan
CommunityPackageInstaller::makePlan(const CommunityPackContents &contents, const CommunityPackageInstallContext &context)
{
    InstallationPlan plan;

    // Each record keeps its path, because all three files go into one list and the path is what
    // tells them apart afterwards.
    for (const QString &path : knowledgePaths) {
        for (const JSONValue &record : recordsOf(contents, path))
            plan.knowledgeRecords.append({path, record});
    }

    // Counts records from 1, so a fallback name ending in "Flow 3" or an error about record 3
    // points to the third record in the package.
    int n = 0;
    for (const JSONValue &record : recordsOf(contents, flowsPath)) {
        ++n;
        FlowRecord flow;
        flow.name = normalizedString(firstString(record, {"name", "title"}),
                                     context.title + emDash + QStringLiteral("Flow ") + QString::number(n),
                                     maxNameCharacters);
        flow.purpose = normalizedString(firstString(record, {"purpose", "description"}),
                                        QStringLiteral("Imported from Vantrel Studio Hub package ") + context.slug
                                            + QStringLiteral(". Review before enabling."),
                                        maxPurposeCharacters);
        // A missing or blank procedure is replaced by the record's JSON, which must then fit the
        // limit too. Unlike name and purpose, the procedure is never shortened: exceeding the
        // limit stops the plan.
        const QString procedure = firstString(record, {"procedure"}).value_or(QString()).trimmed();
        flow.procedure = procedure.isEmpty() ? record.pretty() : procedure;
        if (longerThan(flow.procedure, maxProcedureCharacters)) {
            throw AppError(QStringLiteral("Flow record ") + QString::number(n)
                           + QStringLiteral(" cannot be installed: name, purpose, and procedure must fit Vantrel "
                                            "Studio's local schema."));
        }
        flow.note = normalizedString(firstString(record, {"note"}),
                                     QStringLiteral("Imported from the Vantrel Studio Hub. Disabled until reviewed."),
                                     maxNoteCharacters);
        // Without an id the flow is known by its final name, after trimming, fallback and cutting.
        flow.originalID = firstString(record, {"flow_id", "id"}).value_or(flow.name);
        plan.flows.append(flow);
    }

    // Block ids: explicit ones as written, else "block-" and the position.
    const QList<JSONValue> blockRecords = recordsOf(contents, blocksPath);
    // Runs parallel to blockRecords: entry i belongs to record i, and the pass that builds the
    // blocks relies on that.
    QStringList originalIDs;
    QSet<QString> seenIDs;
    n = 0;
    for (const JSONValue &record : blockRecords) {
        ++n;
        // A second block without an id becomes "block-2". If another block states "block-2"
        // explicitly, the two collide and the package is refused.
        const QString id = firstString(record, {"id", "block_id"}).value_or(QStringLiteral("block-") + QString::number(n));
        if (seenIDs.contains(canonical(id)))
            throw AppError(QStringLiteral("Block IDs must be unique inside the package."));
        seenIDs.insert(canonical(id));
        originalIDs.append(id);
    }

    // Dependencies, from Blocks with an explicit id and from dependency links.
    QHash<QString, QStringList> dependencies;
    // A block known only by its position gets dependencies just from links that name it, for
    // example with the source "block-2".
    for (const JSONValue &record : blockRecords) {
        if (const std::optional<QString> id = firstString(record, {"id", "block_id"}))
            dependencies[canonical(*id)].append(stringArray(record, "dependency_block_ids"));
    }
    for (const JSONValue &link : recordsOf(contents, linksPath)) {
        const std::optional<QString> type = firstString(link, {"type"});
        if (!type || !dependencyLinkTypes.contains(type->toLower()))
            continue;
        const std::optional<QString> source = firstString(link, {"source_block_id", "source", "from"});
        const std::optional<QString> target = firstString(link, {"target_block_id", "target", "to"});
        // The source depends on the target. A link lacking either end is skipped, and ends outside
        // the package are filtered out when the blocks are built.
        if (source && target)
            dependencies[canonical(*source)].append(*target);
    }

    n = 0;
    for (const JSONValue &record : blockRecords) {
        BlockRecord block;
        // Must be read before n is raised: the index starts at 0, the number in the fallback name
        // at 1.
        block.originalID = originalIDs[n];
        ++n;
        block.localID = localBlockID(context.slug, block.originalID);
        block.scope = normalizedString(firstString(record, {"scope", "name", "title"}),
                                       context.title + emDash + QStringLiteral("Block ") + QString::number(n),
                                       maxNameCharacters);
        block.summary = normalizedString(firstString(record, {"summary", "description"}), record.pretty(),
                                         maxSummaryCharacters);
        block.parentOriginalID = firstString(record, {"parent_block_id"});
        QSet<QString> kept;
        // Keeps each dependency once, in first-seen order and spelling, and only if the package
        // has that block. With blocks a and b, where b lists a, x, a and a link adds a again, b
        // ends up with just a.
        for (const QString &dependency : dependencies.value(canonical(block.originalID))) {
            const QString key = canonical(dependency);
            if (seenIDs.contains(key) && !kept.contains(key)) {
                kept.insert(key);
                block.dependencyOriginalIDs.append(dependency);
            }
        }
        // These three lists are copied as written; unlike dependencies they aren't checked against
        // the package here.
        block.knowledgeOriginalIDs = stringArray(record, "knowledge_ids");
        block.flowOriginalIDs = stringArray(record, "flow_ids");
        block.scriptOriginalIDs = stringArray(record, "script_ids");
        plan.blocks.append(block);
    }

    n = 0;
    for (const JSONValue &record : recordsOf(contents, scriptsPath))
        plan.scripts.append(scriptRecord(record, ++n, context));

    n = 0;
    for (const JSONValue &record : recordsOf(contents, playsPath)) {
        ++n;
        PlayRecord play;
        play.name = normalizedString(firstString(record, {"name", "title"}),
                                     context.title + emDash + QStringLiteral("Play ") + QString::number(n),
                                     maxPlayNameCharacters);
        // The limit below covers the generated definition too. Base64 grows text by a third, so a
        // record of 75000 bytes already fills all 100000 characters and fails with the surrounding
        // text added.
        play.source = firstString(record, {"source", "code"}).value_or(playDefinition(record));
        if (longerThan(play.source, maxPlaySourceCharacters))
            throw AppError(QStringLiteral("Play ") + play.name + QStringLiteral(" is too large for the local workspace."));
        plan.plays.append(play);
    }

    // Block links aren't counted, since they only feed the blocks' dependencies and become no
    // records of their own.
    const qsizetype installable = plan.knowledgeRecords.size() + plan.flows.size() + plan.blocks.size()
                                  + plan.scripts.size() + plan.plays.size();
    if (installable > maxInstallableRecords) {
        throw AppError(QStringLiteral("This package contains ") + QString::number(installable)
                       + QStringLiteral(" records. Split it into packages with no more than ")
                       + QString::number(maxInstallableRecords) + QStringLiteral(" installable records each."));
    }

    // A block counts once even with both a parent and dependencies. A parent outside the package
    // doesn't count, though its id stays in the plan; dependencies were already filtered.
    for (const BlockRecord &block : plan.blocks) {
        const bool parentInPackage = block.parentOriginalID && seenIDs.contains(canonical(*block.parentOriginalID));
        if (parentInPackage || !block.dependencyOriginalIDs.isEmpty())
            ++plan.linkedBlockCount;
    }
    return plan;
}

// Measures UTF-8 bytes, not QString units, so "é" counts as two. The fixed overhead is added per
// record.
qint64 CommunityPackageInstaller::batchMeasure(const PackRecord &record)
{
    return record.path.toUtf8().size() + record.value.pretty().toUtf8().size() + batchMeasureOverhead;
}

QList<QList<CommunityPackageInstaller::PackRecord>>
CommunityPackageInstaller::makeKnowledgeBatches(const QList<PackRecord> &records)
{
    QList<QList<PackRecord>> batches;
    QList<PackRecord> open;
    qint64 total = 0;
    for (const PackRecord &record : records) {
        const qint64 measure = batchMeasure(record);
        // An empty batch takes any record, so one that alone exceeds maxBatchBytes gets its own
        // batch instead of being dropped. If the byte limit were 100, measures 60, 30 and 20 would
        // give [60, 30] and [20]. Record order is kept.
        if (open.isEmpty() || (open.size() < maxBatchRecords && total + measure <= maxBatchBytes)) {
            open.append(record);
            total += measure;
            continue;
        }
        batches.append(open);
        open = {record};
        total = measure;
    }
    // Flushes the last batch; no records give no batches, not one empty batch.
    if (!open.isEmpty())
        batches.append(open);
    return batches;
}

JSONValue CommunityPackageInstaller::metadata(const CommunityPackageInstallContext &context, const QString &packageHash,
                                              const QString &kind)
{
    JSONValue::Object members{
        {QStringLiteral("source"), JSONValue(context.metadataSource)},
        {QStringLiteral("community_repository_slug"), JSONValue(context.slug)},
        {QStringLiteral("community_package_sha256"), JSONValue(packageHash)},
        {QStringLiteral("community_package_version"), JSONValue(context.version)},
        {QStringLiteral("installed_kind"), JSONValue(kind)},
    };
    // The member is left out rather than written as null when there is no asset id, as for a local
    // import, whose context never sets one.
    if (context.assetID)
        members.insert(QStringLiteral("community_asset_id"), JSONValue(*context.assetID));
    return JSONValue(members);
}
