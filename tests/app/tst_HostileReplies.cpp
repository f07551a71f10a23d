#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "automation/CronJobsModel.h"
#include "automation/PlaysModel.h"
#include "automation/PlaysView.h"
#include "automation/ScriptsModel.h"
#include "blocks/BlockGraphView.h"
#include "blocks/BlocksView.h"
#include "blocks/SpaceCard.h"
#include "blocks/SpacesView.h"
#include "chat/PromptLibraryItem.h"
#include "chat/PromptLibraryStorage.h"
#include "client/BoundedText.h"
#include "memory/FlowsModel.h"
#include "memory/SearchView.h"
#include "settings/SettingsSection.h"
#include "ui/LineClampLabel.h"
#include "ui/RowCap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 30000;
// How long a screen may take to show its error or its content. Generous: the
// tests run unoptimised under the sanitizers, where the issue measured stalls
// of twenty seconds and more.
constexpr int screenWait = 60000;
// A stall longer than this is reported. Reading a 10 MB string takes seconds
// in this unoptimised, instrumented build; the freeze of half a minute and
// more that a widget per record costs shows up here, and the screen's own
// bound is screenWait.
constexpr qint64 stallLimitMs = 20000;
constexpr int hugeSize = 10 * 1024 * 1024;
// Far past every cap a screen has (rows, diagram cards, list pages), yet small
// enough that an instrumented build on a busy machine reads it well within
// screenWait. How a hundred thousand records feel is bench_hostile's to measure.
constexpr int manyRecords = 10000;

// Where a screen's text comes from: the requests the stand-in spoils, or
// only what is on this computer (its pages are visited to see that they
// still open in bounded time beside a hostile backend).
enum class Source { backend, local };

struct Screen
{
    QString name;
    SidebarItem item;
    std::optional<SettingsSection> settings;
    Source source = Source::backend;
};

const QList<Screen> &screens()
{
    static const QList<Screen> list = [] {
        QList<Screen> screens{
            {QStringLiteral("Memories"), SidebarItem::episodes, std::nullopt},
            {QStringLiteral("Flows"), SidebarItem::flows, std::nullopt},
            {QStringLiteral("Stacks"), SidebarItem::stacks, std::nullopt},
            {QStringLiteral("Channels"), SidebarItem::channels, std::nullopt},
            {QStringLiteral("Logs"), SidebarItem::logs, std::nullopt},
            {QStringLiteral("Blocks"), SidebarItem::blocks, std::nullopt},
            {QStringLiteral("Spaces"), SidebarItem::spaces, std::nullopt},
            {QStringLiteral("Cron Jobs"), SidebarItem::cronJobs, std::nullopt},
            {QStringLiteral("Scripts"), SidebarItem::scripts, std::nullopt},
            {QStringLiteral("Plays"), SidebarItem::plays, std::nullopt},
            {QStringLiteral("Search"), SidebarItem::search, std::nullopt},
            {QStringLiteral("Prompt Library"), SidebarItem::prompts, std::nullopt, Source::local},
        };
        for (const SettingsSection section : SettingsSections::all()) {
            const bool reads = section == SettingsSection::mcp || section == SettingsSection::blockModels;
            screens.append({QStringLiteral("Settings ") + SettingsSections::title(section), SidebarItem::settings,
                            section, reads ? Source::backend : Source::local});
        }
        return screens;
    }();
    return list;
}

// The requests those screens read (the spoiling is limited to them, so that
// the rest of the application starts as usual).
const char *const spoiledRequests = "tool:get_episodes,tool:list_flows,/stacks,/channels,/tunnel/history,/tools,"
                                    "tool:list_blocks,/cron/jobs,tool:list_scripts,tool:search_memory_facts,"
                                    "/block-model-profiles,/plays/programs";

// Texts of an empty list: a screen whose load failed must not show them.
const QStringList &emptyListTexts()
{
    static const QStringList texts{
        QStringLiteral("No memories yet"), QStringLiteral("No Flows yet"),   QStringLiteral("No Blocks yet"),
        QStringLiteral("No Cron Jobs yet"), QStringLiteral("No Scripts yet"), QStringLiteral("No Block model profiles saved."),
        QStringLiteral("No results"), QStringLiteral("No saved Plays in this workspace"),
    };
    return texts;
}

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
    // Menus a click away (the Plays screen lists its saved Plays in one).
    for (const QMenu *menu : root->findChildren<QMenu *>()) {
        const QWidget *opener = menu->parentWidget();
        if (opener && opener->isVisible() && opener->isEnabled()) {
            for (const QAction *action : menu->actions())
                texts << action->text();
        }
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
// an empty body, a proxy's error page, records with 10 MB strings or 10,000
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
        QVERIFY(m_data.isValid());
        // The prompt library file lives under the data home: ours alone.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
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
        QTest::addColumn<QStringList>("expected"); // a text some label of the screen shows: any of these
        const QString notJSON = QStringLiteral("The backend sent a reply that is not JSON.");
        // Screens whose own wording the Parts give for a list they cannot read.
        const QStringList ownWording{CronJobsModel::invalidListMessage, ScriptsModel::invalidListMessage,
                                     PlaysModel::invalidListMessage};
        QTest::newRow("HTML page") << "html" << (QStringList{notJSON} + ownWording);
        QTest::newRow("empty body") << "empty" << (QStringList{notJSON} + ownWording);
        QTest::newRow("proxy error page") << "error"
                                          << QStringList{QStringLiteral("Backend request failed (HTTP 502): 502 Bad Gateway")};
        QTest::newRow("10 MB strings") << "huge" << QStringList{QStringLiteral("xxxxxxxxxxxxxxxxxxxx")};
        QTest::newRow("10,000 records") << "records" << QStringList{};
    }

    void everyScreen()
    {
        QFETCH(QString, profile);
        QFETCH(QStringList, expected);
        qputenv("VANTREL_STANDIN_SPOIL", profile.toUtf8());
        qputenv("VANTREL_STANDIN_SPOIL_ONLY", spoiledRequests);
        qputenv("VANTREL_STANDIN_SPOIL_SIZE", QByteArray::number(hugeSize));
        qputenv("VANTREL_STANDIN_SPOIL_RECORDS", QByteArray::number(manyRecords));
        // The prompt library is a file of this computer: as hostile as the backend.
        QVERIFY(writePromptLibrary(profile));

        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        // One saved Play, which the spoiled list of Plays is made from (saving is not spoiled).
        const auto saved = AsyncTest::settle(f.backend()->client()->createPlayProgram(
            QStringLiteral("Seeded Play"), QStringLiteral("print(\"hello\")"), QStringLiteral("main")));
        QVERIFY(saved.finished && !saved.error);
        MainWindow *window = f.app->mainWindow();
        ContentSelection *selection = window->contentView()->selection();

        for (const Screen &screen : screens()) {
            StallMeter stalls;
            QElapsedTimer clock;
            clock.start();
            if (screen.settings)
                selection->selectSettingsSection(*screen.settings);
            selection->select(screen.item);
            DetailPane *pane = window->contentView()->detailPane();
            QWidget *shown = screen.item == SidebarItem::plays ? pane->playsScreen() : pane->currentScreen();
            QVERIFY2(shown, qPrintable(screen.name));
            if (auto *search = screenOf<SearchView>(shown)) {
                // Search reads the backend when asked: a query, then the button.
                search->queryField()->setText(QStringLiteral("key"));
                QTRY_VERIFY(search->searchButton()->isEnabled());
                QTest::mouseClick(search->searchButton(), Qt::LeftButton);
            }

            const auto done = [&] {
                const QStringList texts = visibleLabelTexts(shown);
                if (screen.source == Source::local)
                    return true; // shown at all, in bounded time and with bounded labels (below)
                if (profile == QLatin1String("records")) {
                    // A list past the cap says so (of fewer records where a screen
                    // leaves some out, such as the built-in Block model profile);
                    // a model with a view holds every record.
                    if (anyContains(texts, QStringLiteral("Showing the first ")))
                        return true;
                    for (const QAbstractItemView *view : shown->findChildren<QAbstractItemView *>()) {
                        if (view->isVisible() && view->model() && view->model()->rowCount() >= manyRecords)
                            return true;
                    }
                    // Spaces list each Space with its count; its rows come once it opens.
                    if (screenOf<SpacesView>(shown))
                        return anyContains(texts, QStringLiteral("%1 Blocks").arg(manyRecords));
                    return screen.item == SidebarItem::channels && anyContains(texts, QStringLiteral("Telegram"));
                }
                // Channels shows a card per known channel: a record whose
                // name is ten megabytes long is no channel it knows.
                if (screen.item == SidebarItem::channels && profile == QLatin1String("huge"))
                    return anyContains(texts, QStringLiteral("Telegram"));
                // An error is never shown as an empty list.
                for (const QString &empty : emptyListTexts()) {
                    if (anyContains(texts, empty))
                        return false;
                }
                if (std::any_of(expected.cbegin(), expected.cend(),
                                [&](const QString &text) { return anyContains(texts, text); }))
                    return true;
                if (profile == QLatin1String("huge")) {
                    // The diagram paints its cards: the long record is among them.
                    if (const BlockGraphView *canvas = shown->findChild<BlockGraphView *>())
                        return canvas->isVisible() && !canvas->blocks().isEmpty();
                    // Spaces list each Space; the long record is a row of the open one.
                    if (screenOf<SpacesView>(shown))
                        return anyContains(texts, QStringLiteral("Main"));
                }
                return false;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(done(), qPrintable(screen.name + QStringLiteral(": ")
                                                         + visibleLabelTexts(shown).join(QStringLiteral(" | ")).left(2000)),
                                      screenWait);
            if (screenOf<SpacesView>(shown) && (profile == QLatin1String("records") || profile == QLatin1String("huge"))) {
                // Open Main: its rows are made now, as many as the cap allows.
                SpaceCard *main = shown->findChild<SpaceCard *>();
                QVERIFY(main);
                QTest::mouseClick(main->header(), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!main->blockRows().isEmpty(), screenWait);
                QVERIFY(main->blockRows().size() <= RowCap::rowLimit);
                if (profile == QLatin1String("records")) {
                    QVERIFY(main->capNote()->isVisible());
                    QCOMPARE(main->capNote()->text(), RowCap::note(manyRecords));
                } else {
                    QTRY_VERIFY(anyContains(visibleLabelTexts(shown), expected.first()));
                }
            }
            if (const BlockGraphView *canvas = shown->findChild<BlockGraphView *>())
                QVERIFY(canvas->blocks().size() <= BlocksView::diagramLimit);
            // Nothing on screen was laid out whole.
            for (const QString &text : visibleLabelTexts(shown))
                QVERIFY2(text.size() <= BoundedText::inlineLimit, qPrintable(screen.name + QStringLiteral(": ") + text.left(80)));
            capture(window, profile + QLatin1Char('-') + screen.name);
            qInfo("%s, %s: shown after %lld ms, longest stall %lld ms", qPrintable(profile), qPrintable(screen.name),
                  clock.elapsed(), stalls.longest());
            // How long the window stalls is the benchmark's to hold (bench_hostile):
            // here it depends on the machine's load, so it is only noted.
            if (stalls.longest() >= stallLimitMs)
                qWarning("%s, %s: the window stalled for %lld ms", qPrintable(profile), qPrintable(screen.name),
                         stalls.longest());
        }
    }

private:
    // The screen itself or the one it holds.
    template <typename T>
    static T *screenOf(QWidget *shown)
    {
        if (auto *screen = qobject_cast<T *>(shown))
            return screen;
        return shown->findChild<T *>();
    }

    // A prompt library of 10 MB prompts or of 10,000 prompts, for those
    // profiles; none otherwise.
    bool writePromptLibrary(const QString &profile)
    {
        const QString path = m_data.filePath(QStringLiteral("Quorvallent/prompt_library.json"));
        QFile::remove(path);
        QList<PromptLibraryItem> prompts;
        if (profile == QLatin1String("huge")) {
            for (int i = 0; i < 2; ++i)
                prompts.append({QUuid::createUuid(), QString(hugeSize, QLatin1Char('x')), QString(hugeSize, QLatin1Char('x'))});
        } else if (profile == QLatin1String("records")) {
            prompts.reserve(manyRecords);
            for (int i = 0; i < manyRecords; ++i)
                prompts.append({QUuid::createUuid(), QStringLiteral("Prompt %1").arg(i), QStringLiteral("Text %1").arg(i)});
        } else {
            return true;
        }
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(PromptLibraryStorage::encode(prompts)) >= 0 && file.commit();
    }

    QTemporaryDir m_data;
};

STUDIO_TEST_MAIN(TestHostileReplies)
#include "tst_HostileReplies.moc"
