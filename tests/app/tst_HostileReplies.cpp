#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "client/BoundedText.h"
#include "memory/FlowsModel.h"
#include "settings/SettingsSection.h"
#include "ui/LineClampLabel.h"
#include "ui/RowCap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 30000;
// How long a screen may take to show its error or its content. Generous: the
// tests run unoptimised under the sanitizers, where the issue measured stalls
// of twenty seconds and more.
constexpr int screenWait = 60000;
// The longest the window may stop answering while a screen loads. Reading a
// reply of 100,000 records (some 20 MB of JSON) takes seconds in this
// unoptimised, instrumented build; what this catches is the freeze of half a
// minute and more that a list of widgets per record costs.
constexpr qint64 stallLimitMs = 20000;
constexpr int hugeSize = 10 * 1024 * 1024;
constexpr int manyRecords = 100000;

struct Screen
{
    QString name;
    SidebarItem item;
    std::optional<SettingsSection> settings;
};

const QList<Screen> &screens()
{
    static const QList<Screen> list{
        {QStringLiteral("Memories"), SidebarItem::episodes, std::nullopt},
        {QStringLiteral("Flows"), SidebarItem::flows, std::nullopt},
        {QStringLiteral("Stacks"), SidebarItem::stacks, std::nullopt},
        {QStringLiteral("Channels"), SidebarItem::channels, std::nullopt},
        {QStringLiteral("Logs"), SidebarItem::logs, std::nullopt},
        {QStringLiteral("MCP Tools"), SidebarItem::settings, SettingsSection::mcp},
    };
    return list;
}

// The requests those screens read (the spoiling is limited to them, so that
// the rest of the application starts as usual).
const char *const spoiledRequests = "tool:get_episodes,tool:list_flows,/stacks,/channels,/tunnel/history,/tools";

// What the screen shows as text: its labels, clamped labels, buttons and the
// first rows of its item views.
QStringList visibleLabelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    for (const LineClampLabel *label : root->findChildren<LineClampLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            texts << button->text();
    }
    for (const QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!view->isVisible() || !model)
            continue;
        for (int row = 0; row < std::min(model->rowCount(), 3); ++row) {
            for (int column = 0; column < model->columnCount(); ++column)
                texts << model->index(row, column).data(Qt::DisplayRole).toString();
        }
    }
    return texts;
}

bool anyContains(const QStringList &texts, const QString &part)
{
    return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return text.contains(part); });
}

// Counts how long the event loop went without running a 20 ms timer.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start();
    }
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_longest = 0;
};

} // namespace

// The application against a hostile backend: every screen that lists backend
// records is visited while the stand-in answers its request with an HTML page,
// an empty body, a proxy's error page, records with 10 MB strings or 100,000
// records. Each screen shows its error or its content within a bound, cut to
// what a screen can show, and the window keeps answering meanwhile.
class TestHostileReplies : public QObject
{
    Q_OBJECT

    // With VANTREL_SCREENSHOT_DIR set, each screen is saved there as it was checked.
    void capture(QWidget *window, const QString &name)
    {
        const QString dir = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QVERIFY(QDir().mkpath(dir));
        QTest::qWait(500); // lets pending layouts settle in the picture
        QString file = name;
        file.replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(window->grab().save(QDir(dir).filePath(QStringLiteral("hostile-") + file + QStringLiteral(".png"))));
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void cleanup()
    {
        for (const char *name : {"VANTREL_STANDIN_SPOIL", "VANTREL_STANDIN_SPOIL_ONLY", "VANTREL_STANDIN_SPOIL_SIZE",
                                 "VANTREL_STANDIN_SPOIL_RECORDS"})
            qunsetenv(name);
    }

    void everyScreen_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("expected"); // a text some label of the screen shows
        QTest::newRow("HTML page") << "html" << "The backend sent a reply that is not JSON.";
        QTest::newRow("empty body") << "empty" << "The backend sent a reply that is not JSON.";
        QTest::newRow("proxy error page") << "error" << "Backend request failed (HTTP 502): 502 Bad Gateway";
        QTest::newRow("10 MB strings") << "huge" << "xxxxxxxxxxxxxxxxxxxx";
        QTest::newRow("100,000 records") << "records" << "";
    }

    void everyScreen()
    {
        QFETCH(QString, profile);
        QFETCH(QString, expected);
        qputenv("VANTREL_STANDIN_SPOIL", profile.toUtf8());
        qputenv("VANTREL_STANDIN_SPOIL_ONLY", spoiledRequests);
        qputenv("VANTREL_STANDIN_SPOIL_SIZE", QByteArray::number(hugeSize));
        qputenv("VANTREL_STANDIN_SPOIL_RECORDS", QByteArray::number(manyRecords));

        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        MainWindow *window = f.app->mainWindow();
        ContentSelection *selection = window->contentView()->selection();

        for (const Screen &screen : screens()) {
            StallMeter stalls;
            QElapsedTimer clock;
            clock.start();
            if (screen.settings)
                selection->selectSettingsSection(*screen.settings);
            selection->select(screen.item);
            QWidget *shown = window->contentView()->detailPane()->currentScreen();
            QVERIFY2(shown, qPrintable(screen.name));

            const auto done = [&] {
                const QStringList texts = visibleLabelTexts(shown);
                if (profile == QLatin1String("records")) {
                    // A list past the cap says so; a model with a view holds every record.
                    if (anyContains(texts, RowCap::note(manyRecords))
                        || anyContains(texts, RowCap::note(manyRecords, FlowsModel::listLimit)))
                        return true;
                    for (const QAbstractItemView *view : shown->findChildren<QAbstractItemView *>()) {
                        if (view->isVisible() && view->model() && view->model()->rowCount() >= manyRecords)
                            return true;
                    }
                    return screen.item == SidebarItem::channels && anyContains(texts, QStringLiteral("Telegram"));
                }
                // Channels shows a card per known channel: a record whose
                // name is ten megabytes long is no channel it knows.
                if (screen.item == SidebarItem::channels && profile == QLatin1String("huge"))
                    return anyContains(texts, QStringLiteral("Telegram"));
                // An error is never shown as an empty list.
                if (anyContains(texts, QStringLiteral("No memories yet")) || anyContains(texts, QStringLiteral("No Flows yet")))
                    return false;
                return anyContains(texts, expected);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(done(), qPrintable(screen.name + QStringLiteral(": ")
                                                         + visibleLabelTexts(shown).join(QStringLiteral(" | "))),
                                      screenWait);
            // Nothing on screen was laid out whole.
            for (const QString &text : visibleLabelTexts(shown))
                QVERIFY2(text.size() <= BoundedText::inlineLimit, qPrintable(screen.name + QStringLiteral(": ") + text.left(80)));
            capture(window, profile + QLatin1Char('-') + screen.name);
            qInfo("%s, %s: shown after %lld ms, longest stall %lld ms", qPrintable(profile), qPrintable(screen.name),
                  clock.elapsed(), stalls.longest());
            QVERIFY2(stalls.longest() < stallLimitMs, qPrintable(screen.name));
        }
    }
};

STUDIO_TEST_MAIN(TestHostileReplies)
#include "tst_HostileReplies.moc"
