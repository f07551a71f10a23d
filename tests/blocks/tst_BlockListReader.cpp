#include "blocks/BlockListReader.h"
#include "client/AppError.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QtTest>

using Mode = BlockListReader::MissingList;
Q_DECLARE_METATYPE(BlockListReader::MissingList)

// A page without its list: a reply that is not a JSON object (an HTML page, an
// empty body) fails whatever the mode, so that no screen shows it as an empty
// list; an object without "blocks" fails or ends the list as the mode says.
class TestBlockListReader : public QObject
{
    Q_OBJECT

private slots:
    void pageWithoutItsList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("error"); // empty: the read succeeds with no Blocks

        const QByteArray html = "<!DOCTYPE html><html><body><h1>Sign in</h1></body></html>";
        const QString notJSON = QStringLiteral("The backend sent a reply that is not JSON.");
        const QString notObject = QStringLiteral("The backend sent a reply that is not a JSON object.");
        for (const Mode mode : {Mode::Fails, Mode::EndsList}) {
            const char *name = mode == Mode::Fails ? "fails" : "ends list";
            QTest::addRow("HTML page, %s", name) << html << mode << notJSON;
            QTest::addRow("empty body, %s", name) << QByteArray() << mode << notJSON;
            QTest::addRow("an array, %s", name) << QByteArray("[]") << mode << notObject;
        }
        QTest::newRow("object without blocks, fails")
            << QByteArray(R"({"items":[]})") << Mode::Fails
            << BlockListReader::missingListMessage();
        QTest::newRow("object without blocks, ends list")
            << QByteArray(R"({"items":[]})") << Mode::EndsList << QString();
        QTest::newRow("blocks not a list, ends list")
            << QByteArray(R"({"blocks":{}})") << Mode::EndsList << QString();
    }

    void pageWithoutItsList()
    {
        QFETCH(QByteArray, body);
        QFETCH(Mode, mode);
        QFETCH(QString, error);
        HttpResponder backend;
        QVERIFY(backend.listen());
        backend.setHandler([&](const HttpResponder::Request &) { return HttpResponder::Response::json(200, body); });
        auto outcome = AsyncTest::settle(
            BlockListReader::read(APIClient(backend.baseUrl(), QStringLiteral("token")), QStringLiteral("main"), mode));
        QVERIFY(outcome.finished);
        if (error.isEmpty()) {
            QVERIFY(!outcome.error);
            QVERIFY(outcome.value->blocks.isEmpty());
        } else {
            QVERIFY(outcome.failed());
            QCOMPARE(outcome.errorAs<AppError>()->message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(TestBlockListReader)
#include "tst_BlockListReader.moc"
