// The local import: its checks and their order, the derived title, slug and
// version, and what it makes the install send.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/JSONValue.h"
#include "community/CommunityPackageInstaller.h"
#include "community/PackFixtures.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/ZipBuilder.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Installer = CommunityPackageInstaller;

// One finished run of the import: how it settled, and the progress texts it had reported by then,
// in order.
struct Import
{
    AsyncTest::Outcome<CommunityLocalImportResult> outcome;
    QStringList progress;

    // Folds the outcome into one string that a test can compare. An AppError gives its message,
    // any other failure gives a marker that no expected message equals, and no failure gives an
    // empty string.
    QString error() const
    {
        if (const std::optional<AppError> e = outcome.errorAs<AppError>())
            return e->message();
        return outcome.failed() ? QStringLiteral("<not an AppError>") : QString();
    }
};

// Starts the import and waits in AsyncTest::settle for at most timeoutMs, so the tests can read
// the result as if the call were synchronous. The defaults supply a valid group, which leaves only
// the checks rows to pass their own.
Import runImport(const QByteArray &data, const QString &fileName, const APIClient &client,
                 const QString &group = QStringLiteral("main"), int timeoutMs = 20000)
{
    Import run;
    // The callback shares ownership of this list because the import may still be running when the
    // wait times out. Capturing a local by reference would then let a late progress text write to
    // a dead stack frame.
    auto progress = std::make_shared<QStringList>();
    run.outcome = AsyncTest::settle(
        Installer::importLocalPackage(data, fileName, client, group,
                                      [progress](const QString &text) { progress->append(text); }),
        timeoutMs);
    run.progress = *progress;
    return run;
}

// A responder that accepts every call and hands out ids.
void answerEverything(HttpResponder &responder)
{
    // The handler outlives this function, so the counter lives on the heap and is owned by the
    // lambda. It is incremented before use: the first request gets ep-1, fl-1 and so on, the
    // second ep-2.
    auto counter = std::make_shared<int>(0);
    responder.setHandler([counter](const HttpResponder::Request &request) {
        const QByteArray n = QByteArray::number(++*counter);
        // Every reply carries all the id keys at once, so the same body serves whichever call the
        // install makes and the handler need not look at the request.
        return HttpResponder::Response::json(
            200, "{\"episode_id\": \"ep-" + n + "\", \"flow_id\": \"fl-" + n + "\", \"script_id\": \"sc-" + n
                     + "\", \"block_id\": \"bl-" + n + "\", \"id\": \"pl-" + n + "\"}");
        Q_UNUSED(request);
    });
}

// Builds the smallest fixture package. manifestMembers is raw JSON member text without outer
// braces, for example "title": "Sales Kit"; commas between several members are the caller's job.
QByteArray package(const QByteArray &manifestMembers)
{
    ZipBuilder zip;
    PackFixtures::minimal(zip, PackFixtures::manifest(manifestMembers));
    return zip.build();
}

// The first progress text of an import. The tests use it as a marker that the group, extension and
// size checks have passed and the reader's turn has come.
const QString checking = QStringLiteral("Checking local package manifest and file integrity\u2026");

} // namespace

class TestCommunityLocalImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Points temporary files that follow TMPDIR at m_temp, which QTemporaryDir removes when
        // the test object is destroyed. Qt Test runs initTestCase before the other slots, so the
        // setting is in place for every import.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    // Group, extension and size are checked in that order, before the hash
    // and before any progress text; nothing reaches the backend.
    void checks_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("progressTexts");
        const QString groupError = QStringLiteral("Choose a workspace before importing a package.");
        const QString extensionError = QStringLiteral("Choose a downloaded Vantrel Studio .pack file.");
        const QString sizeError = QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB.");
        const QString unreadable = QStringLiteral("The ZIP central directory is missing or malformed.");
        // All three inputs are wrong here: a blank group, no extension and 3 bytes. Getting the
        // group error is what proves that the group is checked first.
        QTest::newRow("spaces-only group first") << "  \n" << "team" << 3 << groupError << 0;
        // Only the last extension counts, so .pack.zip is refused. The 3 bytes are too few as
        // well, which shows that the extension is checked before the size.
        QTest::newRow("extension before size") << "main" << "team.pack.zip" << 3 << extensionError << 0;
        QTest::newRow("no extension") << "main" << "team" << 100 << extensionError << 0;
        // The size error proves that the upper-case extension was accepted. 21 is one byte below
        // the lower limit, 22 being the length of a ZIP end record without a comment.
        QTest::newRow("Team.PACK, 21 bytes") << "main" << "Team.PACK" << 21 << sizeError << 0;
        // 200 KiB is 200 * 1024 = 204,800 bytes, so this is the first size refused at the top; the
        // row for 204,800 shows that the limit itself is allowed.
        QTest::newRow("204,801 bytes") << "main" << "team.pack" << 204801 << sizeError << 0;
        QTest::newRow("22 bytes reach the reader") << "main" << "team.pack" << 22 << unreadable << 1;
        QTest::newRow("204,800 bytes reach the reader") << "main" << "team.pack" << 204800 << unreadable << 1;
        QTest::newRow("spaced group reaches the reader") << " main " << "team.pack" << 22 << unreadable << 1;
    }

    void checks()
    {
        QFETCH(QString, group);
        QFETCH(QString, fileName);
        QFETCH(int, size);
        QFETCH(QString, error);
        QFETCH(int, progressTexts);
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The data is all zero bytes, so it holds no ZIP signature. Rows with an allowed size
        // therefore still fail, but in the reader and after the first progress text.
        const Import run = runImport(QByteArray(size, '\0'), fileName, APIClient(responder.baseUrl(), QStringLiteral("t")),
                                     group);
        QCOMPARE(run.error(), error);
        QCOMPARE(run.progress, progressTexts ? QStringList{checking} : QStringList());
        QCOMPARE(responder.requestCount(), 0);
    }

    // A package the reader refuses: exactly one progress text, no backend call.
    void readerRefusal()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        ZipBuilder zip;
        zip.file("manifest.json", PackFixtures::manifest());
        // The archive and manifest are well formed, so the refusal comes from the record's
        // content, and the message must name both the entry and the line.
        zip.file("knowledge/knowledge.jsonl", "{oops}\n");
        const Import run = runImport(zip.build(), QStringLiteral("kit.pack"), APIClient(responder.baseUrl(), QStringLiteral("t")));
        QCOMPARE(run.error(), QStringLiteral("knowledge/knowledge.jsonl contains invalid JSON on line 1."));
        QCOMPARE(run.progress, QStringList{checking});
        QCOMPARE(responder.requestCount(), 0);
    }

    void identity_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("version");
        QTest::newRow("from the file name") << QByteArray() << "Team Notes.pack" << "Team Notes" << "team-notes" << "1.0.0";
        QTest::newRow("only the last extension goes") << QByteArray() << "Kit.Final.PACK" << "Kit.Final" << "kit-final"
                                                      << "1.0.0";
        // The package name wins over the file name for both title and slug; x.pack leaves no trace
        // in either.
        QTest::newRow("name as title and slug")
            << QByteArray(R"j("package": {"name": "Research.Kit 2.0"})j") << "x.pack" << "Research.Kit 2.0"
            << "research-kit-2-0" << "1.0.0";
        // A manifest title changes the title only. The slug still comes from the file name, so the
        // two can differ.
        QTest::newRow("title, slug from the file")
            << QByteArray(R"j("title": "Sales Kit")j") << "Sales Notes.pack" << "Sales Kit" << "sales-notes" << "1.0.0";
        // The title is cut from 150 to 120 characters and the version from 40 to 32. Overlong
        // values are shortened, not refused.
        QTest::newRow("long title and version cut")
            << ("\"title\": \"" + QByteArray(150, 't') + "\", \"version\": \"" + QByteArray(40, '9') + "\"")
            << "kit.pack" << QString(120, QLatin1Char('t')) << "kit" << QString(32, QLatin1Char('9'));
        QTest::newRow("spaces around the file's base name")
            << QByteArray() << "  Kit  .pack" << "Kit" << "kit" << "1.0.0";
    }

    void identity()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QFETCH(QString, slug);
        QFETCH(QString, version);
        HttpResponder responder;
        QVERIFY(responder.listen());
        answerEverything(responder);
        const QByteArray data = package(members);
        const Import run = runImport(data, fileName, APIClient(responder.baseUrl(), QStringLiteral("t")));
        // This must come before the value is dereferenced below: QVERIFY2 returns from the test on
        // failure, and a failed or unfinished run has no value to read.
        QVERIFY2(run.outcome.finished && !run.outcome.error, qPrintable(run.error()));
        const CommunityLocalImportResult result = *run.outcome.value;
        QCOMPARE(result.title, title);
        QCOMPARE(result.slug, slug);
        QCOMPARE(result.version, version);
        // The hash covers the whole archive as passed in, not the unpacked entries.
        QCOMPARE(result.installation.packageSHA256, Installer::sha256(data));
        QCOMPARE(result.installation.knowledgeRecords, 1);
        QCOMPARE(run.progress, (QStringList{checking, QStringLiteral("Installing 1 of 1: Knowledge batch 1")}));

        // What the local context makes the install write.
        const QList<HttpResponder::Request> requests = responder.requests();
        // Also guards the index below. The checks that follow look at the second request, whose
        // arguments carry the title, slug, version and hash derived above.
        QCOMPARE(requests.size(), 2);
        const JSONValue arguments = *(*JSONValue::decode(requests[1].body))[QStringLiteral("arguments")];
        QCOMPARE(arguments[QStringLiteral("name")]->string(), title + QStringLiteral(" \u2014 Knowledge 1"));
        QCOMPARE(arguments[QStringLiteral("thread")]->string(), QStringLiteral("community-") + slug);
        QCOMPARE(arguments[QStringLiteral("source_description")]->string(),
                 QStringLiteral("Installed from Vantrel Studio local .pack: ") + slug);
        const JSONValue metadata = *arguments[QStringLiteral("metadata")];
        QCOMPARE(metadata[QStringLiteral("source")]->string(), QStringLiteral("Vantrel Studio local .pack import"));
        QCOMPARE(metadata[QStringLiteral("community_repository_slug")]->string(), slug);
        QCOMPARE(metadata[QStringLiteral("community_package_version")]->string(), version);
        QCOMPARE(metadata[QStringLiteral("community_package_sha256")]->string(), Installer::sha256(data));
        // A local import has no community asset, so the key must be missing altogether, not merely
        // empty.
        QVERIFY(!metadata[QStringLiteral("community_asset_id")]);
    }

    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        const QString hash = QStringLiteral("0123456789abcdef");
        QTest::newRow("words around underscores and hyphens") << "__--Hello World--__" << "hello-world";
        // Two letters are too short for a slug, while "kit" in the identity rows is kept. The
        // fallback appends the first 8 characters of the hash, here 01234567.
        QTest::newRow("two letters") << "ab" << "imported-package-01234567";
        QTest::newRow("symbols only") << "!!! ???" << "imported-package-01234567";
        QTest::newRow("dots and spaces") << "Research.Kit 2.0" << "research-kit-2-0";
        QTest::newRow("100 letters") << QString(100, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
        // The space becomes a hyphen, giving 79 + 1 + 3 = 83 characters. The cut to 80 then ends
        // right on the hyphen, which stays because trimming came earlier.
        QTest::newRow("cut after the trim")
            << QString(79, QLatin1Char('a')) + QStringLiteral(" bbb") << QString(79, QLatin1Char('a')) + QLatin1Char('-');
        // The accented letter and the space after it collapse into a single hyphen; the letter is
        // not turned into a plain e.
        QTest::newRow("letters outside ASCII") << QStringLiteral("Caf\u00e9 Kit") << "caf-kit";
    }

    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(Installer::safePackageSlug(name, QStringLiteral("0123456789abcdef")), slug);
    }

    void baseNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("base");
        QTest::newRow("plain") << "Team Notes.pack" << "Team Notes";
        QTest::newRow("two dots") << "Kit.Final.PACK" << "Kit.Final";
        QTest::newRow("with a folder") << "some/where/kit.pack" << "kit";
        // An empty base name is a valid result here, and callers have to supply their own
        // fallback.
        QTest::newRow("extension alone") << ".pack" << "";
    }

    void baseNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, base);
        QCOMPARE(Installer::baseName(fileName), base);
    }

    // ".pack" alone: the fallback title and a slug made from the hash.
    void extensionAloneFallsBack()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        answerEverything(responder);
        const QByteArray data = package({});
        // The name passes the extension check although nothing is left once .pack is removed, so
        // the import succeeds and both fallbacks apply.
        const Import run = runImport(data, QStringLiteral(".pack"), APIClient(responder.baseUrl(), QStringLiteral("t")));
        QVERIFY2(!run.outcome.error, qPrintable(run.error()));
        QCOMPARE(run.outcome.value->title, QStringLiteral("Imported Vantrel Studio package"));
        QCOMPARE(run.outcome.value->slug, QStringLiteral("imported-package-") + Installer::sha256(data).left(8));
    }
};

// Runs the tests under a QCoreApplication, which gives the asynchronous import an event loop
// without needing a display. The moc include has to follow because the Q_OBJECT class is defined
// in this source file.
QTEST_GUILESS_MAIN(TestCommunityLocalImport)
#include "tst_CommunityLocalImport.moc"
