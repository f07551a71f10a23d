/*
 * Launches a backend told through its environment to spoil its replies on two paths, then shows
 * the dashboard and the status screen against it, once per data row. Each row names a spoiling
 * profile and says whether the reply counts as broken, which picks the checks: an error on display
 * and no stored data, or loaded data without an error. Both kinds of row end with a limit on label
 * length. Fixture and manager are rebuilt for each row, and the screens are locals that borrow the
 * manager, so they are gone before cleanup() stops it.
 */
#include "insight/StatusModel.h"
#include "insight/StatusView.h"
#include "insight/TokenUsageDashboardModel.h"
#include "insight/TokenUsageDashboardView.h"

#include "ui/PlainTextOutputView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "runtime/BackendFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Generous: the tests run unoptimised under the sanitizers.
constexpr int screenWait = 60000;
// No label may hold more than a bounded cut of what the backend sent.
constexpr qsizetype labelLimit = 1000;
constexpr int hugeSize = 10 * 1024 * 1024;
constexpr int manyRecords = 20000; // past every row cap; more only adds decoding time

// Searches the whole widget tree below root, hidden labels included, and measures the full text
// rather than what fits on screen. Gives 0 when there are no labels.
qsizetype longestLabel(const QWidget *root)
{
    qsizetype longest = 0;
    for (const QLabel *label : root->findChildren<QLabel *>())
        longest = std::max(longest, label->text().size());
    return longest;
}

} // namespace

// The Dashboard and Status screens against a hostile stand-in: a page that is
// not JSON, an empty body, a proxy's error page, 10 MB strings and 100,000
// records. Broken replies show as errors; big ones show, cut to bounds.
class tst_InsightHostileReplies : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_fixture;
    // Declared after the fixture that makes it, so it is also destroyed first.
    std::unique_ptr<BackendManager> m_manager;

    bool startSpoiled(const QString &profile)
    {
        // The old manager must go before the assignment below destroys the fixture it came from.
        m_manager.reset();
        m_fixture = std::make_unique<BackendFixture>();
        m_fixture->useStandIn();
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SPOIL"), profile);
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SPOIL_ONLY"), QStringLiteral("/token-usage,/status"));
        // Passed as decimal text: 10 * 1024 * 1024 becomes "10485760".
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SPOIL_SIZE"), QString::number(hugeSize));
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SPOIL_RECORDS"), QString::number(manyRecords));
        m_manager = m_fixture->make();
        m_manager->start();
        // Keeps the event loop running while it waits; false means the backend did not reach
        // Running within 60 seconds.
        return QTest::qWaitFor([this] { return m_manager->state().is(BackendManager::Phase::Running); }, screenWait);
    }

private slots:
    // Runs after each row, also when a failed check returned early from the test.
    void cleanup()
    {
        if (m_manager)
            m_manager->stop();
        m_manager.reset();
        m_fixture.reset();
    }

    void bothScreens_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("broken");
        // Read only for broken rows, so the last two leave it empty.
        QTest::addColumn<QString>("statusError");
        QTest::newRow("HTML page") << "html" << true << "The backend sent a reply that is not JSON.";
        QTest::newRow("empty body") << "empty" << true << "The backend sent a reply that is not JSON.";
        QTest::newRow("proxy error page") << "error" << true << "502 Bad Gateway";
        QTest::newRow("10 MB strings") << "huge" << false << "";
        QTest::newRow("20,000 records") << "records" << false << "";
    }

    void bothScreens()
    {
        QFETCH(QString, profile);
        QFETCH(bool, broken);
        QFETCH(QString, statusError);
        QVERIFY(startSpoiled(profile));

        TokenUsageDashboardView dashboard(m_manager.get(), std::nullopt);
        dashboard.resize(1100, 900);
        // Attached before show(), so a refresh that settles while the window is being exposed is
        // still counted.
        QSignalSpy settled(dashboard.model(), &TokenUsageDashboardModel::refreshSettled);
        dashboard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
        // wait() notices only new signals; without the count check, a load that had already
        // settled would time out here.
        QVERIFY(settled.count() > 0 || settled.wait(screenWait));
        QTest::mouseClick(dashboard.scopePicker()->segmentButton(1), Qt::LeftButton);
        // The count runs from the spy's creation: one settled load before the click, and the scope
        // change brings it to 2.
        QTRY_VERIFY_WITH_TIMEOUT(settled.count() >= 2, screenWait);
        if (broken) {
            QVERIFY(dashboard.errorBanner()->isVisible());
            QVERIFY2(dashboard.errorBanner()->message().startsWith(TokenUsageDashboardModel::failurePrefix),
                     qPrintable(dashboard.errorBanner()->message()));
            QVERIFY(!dashboard.model()->snapshot());
        } else {
            QVERIFY(!dashboard.model()->errorMessage());
            QCOMPARE(dashboard.model()->content(), TokenUsageDashboardModel::Content::data);
            // With 20,000 records sent, the view may still build no more than 200 bars.
            QVERIFY(dashboard.stageBars().size() <= 200);
        }
        QVERIFY(longestLabel(&dashboard) <= labelLimit);

        StatusView status(m_manager.get());
        status.resize(1000, 900);
        QSignalSpy loaded(status.model(), &StatusModel::loadFinished);
        status.show();
        QVERIFY(QTest::qWaitForWindowExposed(&status));
        QVERIFY(loaded.count() > 0 || loaded.wait(screenWait));
        if (broken) {
            QVERIFY(status.errorLabel()->isVisible());
            QVERIFY2(status.errorLabel()->text().contains(statusError), qPrintable(status.errorLabel()->text()));
            QVERIFY(!status.model()->status());
        } else {
            QVERIFY(!status.model()->error());
            QVERIFY(status.healthValue(QStringLiteral("Version")));
            // Opened before the length check below, so labels are measured with the raw reply on
            // show.
            QTest::mouseClick(status.rawToggle(), Qt::LeftButton);
            QVERIFY(status.rawView()->isVisible());
        }
        QVERIFY(longestLabel(&status) <= labelLimit);
    }
};

// Supplies main() with an application object, which the widgets need; the .moc include is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_InsightHostileReplies)
#include "tst_InsightHostileReplies.moc"
