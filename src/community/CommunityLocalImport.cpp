/*
 * Imports a package file picked from disk. importLocalPackage checks workspace, file name and size
 * before the costlier hashing and reading, parses the bytes on a worker thread, derives title,
 * slug and version, and passes everything to install. Failures leave the task as exceptions,
 * including those raised on the worker.
 */
#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "client/Graphemes.h"

#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>

namespace {

constexpr int slugHashDigits = 8;
constexpr int minSlugCharacters = 3;

// What the worker thread hands back: the contents or the reader's error.
struct ReadOutcome
{
    // One of the two is set: contents when reading succeeded, error when it threw.
    std::optional<CommunityPackContents> contents;
    std::exception_ptr error;
};

ReadOutcome readOnWorker(const QByteArray &data)
{
    ReadOutcome outcome;
    try {
        outcome.contents = CommunityPackageInstaller::readAndValidate(data);
    } catch (...) {
        // Holding the exception as a pointer lets the awaiting coroutine rethrow it with its
        // original type.
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

// Only the last extension goes: "dir/tools.v2.pack" gives "tools.v2". A file named just ".pack"
// gives an empty name, which the caller's fallbacks cover.
QString CommunityPackageInstaller::baseName(const QString &fileName)
{
    const QString last = fileName.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? last : last.left(dot);
}

QString CommunityPackageInstaller::safePackageSlug(const QString &name, const QString &hash)
{
    const QRegularExpression others(QStringLiteral("[^a-z0-9_-]+"));
    QString slug = name.toLower();
    // Each run of other characters becomes one dash: "My Pack!!" turns into "my-pack-" and, once
    // trimmed, "my-pack".
    slug.replace(others, QStringLiteral("-"));
    qsizetype start = 0;
    qsizetype end = slug.size();
    auto trimmable = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); };
    while (start < end && trimmable(slug[start]))
        ++start;
    while (end > start && trimmable(slug[end - 1]))
        --end;
    slug = slug.mid(start, end - start);
    // Length is tested after trimming, so "A!" leaves "a", is too short and gets the name built
    // from the hash.
    if (slug.size() >= minSlugCharacters)
        return slug.left(maxSlugCharacters); // ASCII only by now: units are characters
    return QStringLiteral("imported-package-") + hash.left(slugHashDigits);
}

// Parameters are taken by value because the coroutine outlives the call's first suspension, when
// references to the caller's objects could dangle.
QCoro::Task<CommunityLocalImportResult> CommunityPackageInstaller::importLocalPackage(QByteArray data, QString fileName,
                                                                                      APIClient client, QString groupID,
                                                                                      Progress progress, Journal journal)
{
    if (groupID.trimmed().isEmpty())
        throw AppError(QStringLiteral("Choose a workspace before importing a package."));
    if (!fileName.toLower().endsWith(QLatin1String(".pack")))
        throw AppError(QStringLiteral("Choose a downloaded Vantrel Studio .pack file."));
    if (data.size() < minPackageBytes || data.size() > maxPackageBytes)
        throw AppError(QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB."));

    const QString packageHash = sha256(data);
    progress(QStringLiteral("Checking local package manifest and file integrity\u2026"));
    // The reader waits on the system's ZIP reader: off the main thread.
    ReadOutcome outcome = co_await QtConcurrent::run(readOnWorker, data);
    // Must come before contents is dereferenced, which is unset after a failed read.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    const CommunityPackContents contents = *outcome.contents;

    const QString base = baseName(fileName);
    const QString trimmedBase = base.trimmed();
    const QString fallbackTitle = Graphemes::prefix(
        trimmedBase.isEmpty() ? QStringLiteral("Imported Vantrel Studio package") : trimmedBase, maxLocalTitleCharacters);
    // Chosen by presence, not content: a blank package title leads to the file name, not to the
    // package name.
    const std::optional<QString> titleSource = contents.packageTitle ? contents.packageTitle : contents.packageName;
    const QString title = normalizedString(titleSource, fallbackTitle, maxLocalTitleCharacters);
    const QString slug = safePackageSlug(contents.packageName.value_or(base), packageHash);
    const QString version = normalizedString(contents.packageVersion, QStringLiteral("1.0.0"), maxVersionCharacters);

    CommunityPackageInstallContext context;
    context.title = title;
    context.slug = slug;
    context.version = version;
    context.metadataSource = QStringLiteral("Vantrel Studio local .pack import");
    context.sourceLabel = QStringLiteral("Vantrel Studio local .pack");

    CommunityLocalImportResult result;
    // The journal is moved because this is its last use; title, slug and version are still needed
    // for the result.
    result.installation = co_await install(contents, packageHash, context, client, groupID, progress,
                                                   std::move(journal));
    result.title = title;
    result.slug = slug;
    result.version = version;
    co_return result;
}
