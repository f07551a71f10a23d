#include "support/HttpResponder.h"

#include "client/APIClient.h"
#include "client/CurlLibrary.h"
#include "client/HttpTransport.h"
#include "client/TransportError.h"

#include <QtTest>

#include <thread>
#include <vector>

// The HTTP library is loaded when the program runs. This program names a
// library that does not exist, so every request must fail, and say why,
// rather than crash or hang; the real library's use is what every other
// transport test covers.
class TestCurlLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before anything loads the library: the name is read once.
        qputenv("VANTREL_CURL_LIBRARY", "libvantrel-no-such-curl.so.4");
    }

    void missingLibraryFailsEachRequest()
    {
        // Asked from several threads at once while a background load runs:
        // one answer for all of them.
        CurlLibrary::loadInBackground();
        std::vector<std::thread> askers;
        std::vector<const CurlLibrary *> answers(4, reinterpret_cast<const CurlLibrary *>(1));
        for (size_t i = 0; i < answers.size(); ++i)
            askers.emplace_back([&answers, i] { answers[i] = CurlLibrary::get(); });
        for (std::thread &asker : askers)
            asker.join();
        for (const CurlLibrary *answer : answers)
            QCOMPARE(answer, nullptr);
        QVERIFY2(CurlLibrary::loadError().contains(QStringLiteral("libvantrel-no-such-curl.so.4")),
                 qPrintable(CurlLibrary::loadError()));

        HttpResponder responder;
        QVERIFY(responder.listen());
        HttpRequest request;
        request.url = responder.baseUrl().toEncoded() + "/chats";
        HttpTransport transport;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::unique_ptr<HttpExchange> exchange = transport.start(request);
            QSignalSpy finished(exchange.get(), &HttpExchange::finished);
            QVERIFY(finished.wait(5000));
            QVERIFY(exchange->isFinished());
            QVERIFY(exchange->error());
            QCOMPARE(exchange->error()->code(), TransportError::Code::UnknownNetwork);
            QVERIFY(exchange->error()->description().startsWith(QStringLiteral("Could not load libvantrel-no-such-curl.so.4")));
            QCOMPARE(transport.activeCount(), 0);
        }
        QCOMPARE(responder.requestCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCurlLibrary)
#include "tst_CurlLibrary.moc"
