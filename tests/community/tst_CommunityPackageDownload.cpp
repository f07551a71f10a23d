/*
 * Runs CommunityPackageDownload::downloadAndVerify against test servers and checks which request
 * goes out, how much is read and which error text comes back. download() seeds one shared
 * CommunityServicePeer with the release of the row, builds a matching asset, lets the call settle,
 * then compares the recorded requests before the result. sizeRefusals() starts a fresh
 * HttpResponder for its row, because it needs control over body length and framing. Both use the
 * transport that init() creates before a row and cleanup() destroys after it, so request counts
 * and peak sizes belong to a single row.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityPackageDownload.h"
#include "community/CommunityPackageInstaller.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/HttpResponder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// QTest keeps column values by meta type, so these types are declared at global scope, ahead of
// the first addColumn() or QFETCH that uses them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(HttpResponder::Response)

namespace {

// Fills the array with a repeating run of seven characters: seed 'p' gives "pqrstuvpq" and so on.
// The result depends on size and seed alone, so a checksum made for a row matches a body built
// later by a separate call. Another seed keeps the length and changes the content.
QByteArray packageBytes(int size, char seed = 'p')
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 7);
    return bytes;
}

// goodSha is computed from good during static initialisation, which follows the order of
// definition within a file. Swapping the two lines would hash an array that is not built yet.
const QByteArray good = packageBytes(300);
const QString goodSha = CommunityPackageInstaller::sha256(good);

// The two checksums have the same type, so swapping them compiles without a word; the repository's
// comes first. An absent value stays distinct from a present but empty one, which several rows
// depend on. The fixed repository id "repo-1" has to agree with the first folder of the paths in
// the rows.
CommunityAsset asset(const std::optional<QString> &path, const std::optional<QString> &repositorySha,
                     const std::optional<QString> &assetSha, const std::optional<qint64> &size)
{
    CommunityAsset a;
    a.id = QStringLiteral("asset-1");
    a.title = QStringLiteral("Notes");
    a.artifactType = QStringLiteral("flow");
    a.sha256 = assetSha;
    a.repository.id = QStringLiteral("repo-1");
    a.repository.slug = QStringLiteral("notes");
    a.repository.title = QStringLiteral("Notes");
    a.repository.packageStoragePath = path;
    a.repository.packageSha256 = repositorySha;
    a.repository.packageSizeBytes = size;
    return a;
}

} // namespace

class CommunityPackageDownloadTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    std::unique_ptr<HttpTransport> transport;

private slots:
    void initTestCase()
    {
        // QtTest skips the test functions when initTestCase() fails, so a server that cannot start
        // gives one clear failure instead of one for each row.
        QVERIFY2(service.start(), qPrintable(service.errorString()));
    }

    void init()
    {
        // init() also runs between the rows of a data-driven test, so recorded requests from an
        // earlier row cannot upset the exact count in download().
        transport = std::make_unique<HttpTransport>();
        service.clearRequests();
    }

    void cleanup() { transport.reset(); }

    void download_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("repositorySha");
        QTest::addColumn<std::optional<QString>>("assetSha");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<QString>("served");  // what the release serves: "good", "21", "endless", "missing"
        QTest::addColumn<QString>("target");  // the request's path, empty when nothing may be sent
        QTest::addColumn<QString>("failure"); // empty: the download succeeds

        const std::optional<QString> none;
        const std::optional<qint64> noSize;
        // A column accepts its exact type, so a bare string has to be wrapped before it goes into
        // an optional column. text(QString()) is present but empty, unlike none.
        auto text = [](const QString &t) { return std::optional<QString>(t); };
        const QString prefix = QStringLiteral("/storage/v1/object/public/community-releases/");
        const QString plain = prefix + QStringLiteral("repo-1/v1/VantrelStudio.pack");
        const QString badPath = QStringLiteral("The published package storage path is invalid.");
        const QString badSum =
            QStringLiteral("This community release has no valid SHA-256 checksum, so it cannot be installed securely.");
        const QString badSize = QStringLiteral("The published .pack download has an invalid size.");
        const QString mismatch = QStringLiteral("Downloaded package size does not match the catalog release metadata.");

        QTest::newRow("id, folder, file") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none
                                          << std::optional<qint64>(300) << "good" << plain << QString();
        QTest::newRow("leading slash") << text("/repo-1/v1/VantrelStudio.pack") << text(goodSha) << none << noSize
                                       << "good" << plain << QString();
        // Dropping the empty parts leaves repo-1, v1 and VantrelStudio.pack, so this still counts
        // as three parts and asks for the same target as the plain path.
        QTest::newRow("doubled slash") << text("repo-1//v1/VantrelStudio.pack/") << text(goodSha) << none << noSize
                                       << "good" << plain << QString();
        QTest::newRow("other allowed name") << text("repo-1/v1/Quorvallent.pack") << text(goodSha) << none << noSize << "good"
                                            << prefix + QStringLiteral("repo-1/v1/Quorvallent.pack") << QString();
        // The space becomes %20 and the accented letter its two UTF-8 bytes, %C3%A9, while - . _ ~
        // stay as they are. The slashes between the parts must survive, which encoding the joined
        // path as one piece would not ensure.
        QTest::newRow("folder encoded part by part")
            << text(QStringLiteral("repo-1/v 1\u00e9-a.b_c~d/VantrelStudio.pack")) << text(goodSha) << none << noSize
            << "good" << prefix + QStringLiteral("repo-1/v%201%C3%A9-a.b_c~d/VantrelStudio.pack") << QString();
        QTest::newRow("no path") << none << text(goodSha) << none << noSize << "good" << QString()
                                 << "No published package release is attached to this community asset.";
        // A path that is present but empty counts as no release, not as a malformed path.
        QTest::newRow("empty path") << text(QString()) << text(goodSha) << none << noSize << "good" << QString()
                                    << "No published package release is attached to this community asset.";
        QTest::newRow("two parts") << text("repo-1/VantrelStudio.pack") << text(goodSha) << none << noSize << "good"
                                   << QString() << badPath;
        QTest::newRow("four parts") << text("repo-1/a/b/VantrelStudio.pack") << text(goodSha) << none << noSize << "good"
                                    << QString() << badPath;
        // Three parts and an allowed file name are not enough: the first part here is not the
        // asset's repository id, repo-1.
        QTest::newRow("user id first") << text("6f1c1a52-2c0e-4c8e-9a55-0d5e3c7a9b01/v1/VantrelStudio.pack") << text(goodSha)
                                       << none << noSize << "good" << QString() << badPath;
        QTest::newRow("name in lower case") << text("repo-1/v1/vantrelstudio.pack") << text(goodSha) << none << noSize
                                            << "good" << QString() << badPath;
        QTest::newRow("other extension") << text("repo-1/v1/VantrelStudio.zip") << text(goodSha) << none << noSize << "good"
                                         << QString() << badPath;
        // This has the right number of parts, so the folder itself must be refused. It has to
        // happen before a request is made, as URL handling could otherwise resolve the dots away.
        QTest::newRow("dot-dot folder") << text("repo-1/../VantrelStudio.pack") << text(goodSha) << none << noSize << "good"
                                        << QString() << badPath;
        // The C++ literal holds a single backslash. Splitting at slashes still gives three parts,
        // so the part count does not catch it.
        QTest::newRow("backslash") << text("repo-1/a\\b/VantrelStudio.pack") << text(goodSha) << none << noSize << "good"
                                   << QString() << badPath;
        // A repository checksum that is present is final. An unusable one stops the download and
        // does not fall back to the asset's, even though that one is correct; the next row shows
        // the same for an empty string.
        QTest::newRow("bad repository checksum beside a good asset one")
            << text("repo-1/v1/VantrelStudio.pack") << text("xyz") << text(goodSha) << noSize << "good" << QString() << badSum;
        QTest::newRow("empty repository checksum wins") << text("repo-1/v1/VantrelStudio.pack") << text(QString())
                                                        << text(goodSha) << noSize << "good" << QString() << badSum;
        // A trailing line break is easily missed: in a regular expression, $ also matches just
        // before a final one.
        QTest::newRow("checksum with a line break") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha + u'\n') << none
                                                    << noSize << "good" << QString() << badSum;
        QTest::newRow("no checksum") << text("repo-1/v1/VantrelStudio.pack") << none << none << noSize << "good" << QString()
                                     << badSum;
        // With no repository checksum the asset's is used, and letter case does not matter. The
        // success branch of download() then expects the result to carry goodSha as computed, not
        // the upper-case form.
        QTest::newRow("asset checksum in upper case") << text("repo-1/v1/VantrelStudio.pack") << none << text(goodSha.toUpper())
                                                      << noSize << "good" << plain << QString();
        // 200 KiB is 204,800 bytes, and the limit itself is allowed, so the request goes out. The
        // 300 bytes that arrive then differ from the declared size. One byte more, in the next
        // row, is refused without a request.
        QTest::newRow("declared 204,800 passes the pre-check")
            << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none << std::optional<qint64>(204800) << "good"
            << plain << mismatch;
        QTest::newRow("declared 204,801") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none
                                          << std::optional<qint64>(204801) << "good" << QString()
                                          << "The community package exceeds the 200 KiB install limit.";
        QTest::newRow("404") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none << noSize << "missing" << plain
                             << "Could not retrieve the public package (HTTP 404). Refresh the Community catalog and try again.";
        // The checksum and the declared size both fit these 21 bytes, so what refuses them is the
        // lower bound on size.
        QTest::newRow("21 bytes, as declared") << text("repo-1/v1/VantrelStudio.pack")
                                               << text(CommunityPackageInstaller::sha256(packageBytes(21)))
                                               << none << std::optional<qint64>(21) << "21" << plain << badSize;
        QTest::newRow("endless body") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none << noSize << "endless"
                                      << plain << badSize;
        // The checksum fits the 300 bytes served; one byte of difference from the catalog's 299 is
        // enough to refuse them.
        QTest::newRow("size differs from the catalog") << text("repo-1/v1/VantrelStudio.pack") << text(goodSha) << none
                                                       << std::optional<qint64>(299) << "good" << plain << mismatch;
        // Both bodies are 300 bytes long, so the size checks pass and the checksum alone tells
        // them apart.
        QTest::newRow("hash mismatch") << text("repo-1/v1/VantrelStudio.pack")
                                       << text(CommunityPackageInstaller::sha256(packageBytes(300, 'q'))) << none << noSize
                                       << "good" << plain << "Package SHA-256 verification failed. Nothing was installed.";
    }
    void download()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, repositorySha);
        QFETCH(std::optional<QString>, assetSha);
        QFETCH(std::optional<qint64>, size);
        QFETCH(QString, served);
        QFETCH(QString, target);
        QFETCH(QString, failure);

        if (path) {
            // The release is seeded under the cleaned, unencoded path, so rows with stray slashes
            // or escaped characters still find it.
            QStringList parts = path->split(u'/', Qt::SkipEmptyParts);
            QJsonObject release{{QStringLiteral("path"), parts.join(u'/')}};
            if (served == u"missing")
                release.insert(QStringLiteral("status"), 404);
            // A "missing" release also gets the good body, so its row proves that a 404 is refused
            // even when the content would verify.
            if (served == u"endless")
                release.insert(QStringLiteral("endless"), true);
            else
                release.insert(QStringLiteral("body_b64"),
                               QString::fromLatin1((served == u"21" ? packageBytes(21) : good).toBase64()));
            service.seed({{QStringLiteral("releases"), QJsonArray{release}}});
        }

        const CommunityBackendConfiguration configuration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")};
        const auto outcome = AsyncTest::settle(
            CommunityPackageDownload::downloadAndVerify(asset(path, repositorySha, assetSha, size), configuration, transport.get()),
            30000);
        QVERIFY(outcome.finished);
        const QJsonArray sent = service.requests();
        // Rows without a target must be refused before anything reaches the network.
        if (target.isEmpty()) {
            QVERIFY(sent.isEmpty());
        } else {
            QCOMPARE(sent.size(), 1);
            const QJsonObject request = sent.first().toObject();
            QCOMPARE(request.value(QStringLiteral("target")).toString(), target);
            // Host belongs to HTTP itself and is set aside. Comparing the whole remaining list
            // makes a further header, such as one with a user's credentials, fail the row.
            QStringList names = CommunityServicePeer::headerNames(request);
            names.removeAll(QStringLiteral("host"));
            QCOMPARE(names, QStringList{QStringLiteral("apikey")});
        }
        if (failure.isEmpty()) {
            // QVERIFY2 returns from the test on failure, so outcome.value is read below just when
            // the download succeeded.
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorAs<AppError>() ? outcome.errorAs<AppError>()->message() : QString()));
            QCOMPARE(outcome.value->data, good);
            QCOMPARE(outcome.value->sha256, goodSha);
        } else {
            const auto error = outcome.errorAs<AppError>();
            QVERIFY(error);
            QCOMPARE(error->message(), failure);
        }
    }

    // The download is held to the package limit in the transfer itself: past
    // 204,800 bytes, announced by its length or counted as it arrives, it
    // ends at once with the package's own text (a refused status keeps its
    // own), holding no more than the limit and one transfer chunk.
    void sizeRefusals_data()
    {
        using Response = HttpResponder::Response;
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("failure");
        const QString badSize = QStringLiteral("The published .pack download has an invalid size.");
        const qint64 limit = CommunityPackageInstaller::maxPackageBytes;
        // Builds limit + 1 bytes in pieces: four of 50,000 and a last one of 4,801 make 204,801.
        QList<Response::Part> pastByOne;
        for (qint64 sent = 0; sent < limit + 1; sent += 50000)
            pastByOne.append({0, QByteArray(int(std::min<qint64>(50000, limit + 1 - sent)), 'p')});
        Response announced = Response::text(200, QByteArray(limit + 1, 'p'));
        QTest::newRow("announced one byte past") << announced << badSize;
        QTest::newRow("counted one byte past") << Response::stream(200, pastByOne) << badSize;
        // Twelve blocks of 16 KiB are 196,608 bytes, still within the limit; the thirteenth
        // crosses it.
        QTest::newRow("endless") << Response::endless(QByteArray(16 * 1024, 'p')) << badSize;
        QTest::newRow("announced 20 MB") << Response::text(200, QByteArray(20 * 1024 * 1024, 'p')) << badSize;
        QTest::newRow("404, announced past")
            << Response::text(404, QByteArray(limit + 1, 'e'))
            << "Could not retrieve the public package (HTTP 404). Refresh the Community catalog and try again.";
        // The limit itself is allowed, so the body is read to its end and fails later, on its
        // checksum.
        QTest::newRow("exactly the limit: read, then checked") << Response::text(200, QByteArray(limit, 'p'))
                                                               << "Package SHA-256 verification failed. Nothing was installed.";
    }

    void sizeRefusals()
    {
        QFETCH(HttpResponder::Response, response);
        QFETCH(QString, failure);
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(response);
        const CommunityBackendConfiguration configuration{responder.baseUrl(), QStringLiteral("key"),
                                                          QStringLiteral("https://vantrel.studio/")};
        transport->resetPeakBodyBytes();
        // The path is valid and no size is declared, so nothing refuses the download before the
        // transfer starts.
        const auto outcome = AsyncTest::settle(
            CommunityPackageDownload::downloadAndVerify(asset(QStringLiteral("repo-1/v1/VantrelStudio.pack"), goodSha,
                                                              std::nullopt, std::nullopt),
                                                        configuration, transport.get()),
            30000);
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<AppError>();
        QVERIFY2(error, "not an AppError");
        QCOMPARE(error->message(), failure);
        // The transport notices the excess after a chunk has arrived, hence the allowance of one
        // chunk. A body read in full before being measured would break this bound in the 20 MB
        // row.
        QVERIFY2(transport->peakBodyBytes() <= CommunityPackageInstaller::maxPackageBytes + HttpTransport::transferChunkBytes,
                 qPrintable(QString::number(transport->peakBodyBytes())));
        // Ending early must also release the connection, on the responder's side and in the
        // transport's own count.
        QVERIFY(responder.waitForClosed(0));
        QCOMPARE(transport->activeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(CommunityPackageDownloadTest)
#include "tst_CommunityPackageDownload.moc"
