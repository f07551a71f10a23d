/*
 * Takes one application instance through the backend's phases in a single long test and renders
 * the window at each stop. The fixture's Python path is a shared string: a step rewrites it, or
 * prepares files, and then calls restart(), so each step starts from the state the one before it
 * left and the order cannot be changed freely. Texts are read from the live labels, then the
 * widget is grabbed, rejected if nearly uniform, and saved when screenshots are enabled.
 * Everything from the settings pages onwards needs the running backend that is reached midway.
 */
#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "app/SetupView.h"
#include "ui/UIComponents.h"
#include "chat/ChatModel.h"
#include "memory/FlowsModel.h"
#include "memory/FlowsView.h"

#include "support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;

// Only QLabel texts are collected, so wording on buttons or in editors is not found. Callers use
// QStringList::contains(), which compares whole entries: an expected text must equal a label's
// full text, not just a part of it.
QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // isVisible() is false as soon as an ancestor is hidden, so labels on a page that is built
        // but not shown are left out.
        if (label->isVisibleTo(root->window()) && label->isVisible())
            texts << label->text();
    }
    return texts;
}

// The number of distinct colours in a coarse sample: a blank or one-colour
// window has one or two.
int colourCount(const QImage &image)
{
    // Sampling every seventh pixel both ways keeps this cheap: an image of 1100 by 741 pixels
    // gives 158 columns and 106 rows, 16748 lookups. A null image has no pixels and gives 0, which
    // capture() rejects as blank.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

// The main window as the user sees it in each backend state, from the launch
// view through the setup screen to the workspace with the stand-in, and the
// Settings window. Each view is rendered and checked for its texts; with
// VANTREL_SCREENSHOT_DIR set, the images are also saved there (on the xcb
// platform the whole screen is captured, as the window system shows it).
class TestAppScreens : public QObject
{
    Q_OBJECT

    void capture(QWidget *window, const QString &name)
    {
        QCoreApplication::processEvents();
        QTest::qWait(50); // lets a busy indicator and the log's scrolling settle in the picture
        // The blank check uses the widget's own rendering, which needs no window system, even when
        // the saved picture is a grab of the whole screen.
        const QImage image = window->grab().toImage();
        // A failed check returns from capture() alone; the calling test is marked as failed but
        // goes on to its next line.
        QVERIFY2(colourCount(image) > 8, qPrintable(name + QStringLiteral(" renders as a blank window")));
        if (!Screenshots::enabled())
            return;
        QImage shot = image;
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            shot = window->screen()->grabWindow(0).toImage();
        QVERIFY(Screenshots::save(shot, name));
    }

private slots:
    void initTestCase()
    {
        // The C locale keeps number and date formatting the same whatever the machine's settings
        // are.
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void everyState()
    {
        StudioFixture f;
        *f.pythonPath = f.silentPython();
        f.create();
        QVERIFY(f.launch());
        MainWindow *window = f.app->mainWindow();
        QWidget *content = window->contentView();
        window->move(window->screen()->availableGeometry().center() - window->rect().center());

        // The phase has to stay at Starting through the text checks and the capture below, so this
        // step needs an interpreter that does not bring the backend up.
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Starting, backendWait);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Starting backend…")));
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Loading your local memory engine and indexes.")));
        capture(window, QStringLiteral("1-launch"));

        *f.pythonPath = QString();
        // With an empty path and no environment installed yet, the restart ends in NeedsSetup.
        f.backend()->restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::NeedsSetup, backendWait);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Welcome to Vantrel Studio")));
        capture(window, QStringLiteral("2-setup-needed"));

        // The path is still empty here; the environment put in place before the restart is what
        // leads to Installing instead of NeedsSetup again.
        f.installWaitingVenv();
        f.backend()->restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Installing, backendWait);
        // The phase can change before the installer has written anything, so the log line is
        // awaited separately and the picture shows a log with content.
        QTRY_VERIFY(f.backend()->log().contains(QStringLiteral("pypdf installed")));
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Preparing your workspace")));
        capture(window, QStringLiteral("3-setup-installing"));

        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        f.backend()->restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("We hit a setup problem")));
        // The backend's own failure message must appear unaltered as the full text of one label.
        QVERIFY(visibleTexts(content).contains(f.backend()->state().message));
        capture(window, QStringLiteral("4-setup-failed"));

        *f.pythonPath = StudioFixture::systemPython();
        f.backend()->restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        // Running only says that the backend is up; the chat loads after that, and the welcome
        // text is checked once without a retry.
        QTRY_VERIFY_WITH_TIMEOUT(window->contentView()->chat()->loaded(), 10000);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("How can I help with your memory?")));
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Backend running")));
        capture(window, QStringLiteral("5-workspace"));

        auto *selection = window->contentView()->selection();
        selection->selectSettingsSection(SettingsSection::chat);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Chat model configuration")));
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Configured models")));
        capture(window, QStringLiteral("6-workspace-settings-chat-model"));
        // Each section is paired with a label that its page must show; the heading doubles as the
        // failure message, so a failed run names the page.
        const QList<QPair<SettingsSection, QString>> modelPages{
            {SettingsSection::flowModel, QStringLiteral("Flow Model provider")},
            {SettingsSection::contextModel, QStringLiteral("Context Model provider")},
            {SettingsSection::trimmerModel, QStringLiteral("Trimmer connection")},
            {SettingsSection::embedding, QStringLiteral("Embedding provider")},
            {SettingsSection::reranking, QStringLiteral("Reranking model")},
        };
        for (const auto &[section, heading] : modelPages) {
            // The texts are checked right after this call with no retry, so selecting a section
            // has to switch the page synchronously.
            selection->selectSettingsSection(section);
            QVERIFY2(visibleTexts(content).contains(heading), qPrintable(heading));
            capture(window, QStringLiteral("6-workspace-settings-") + SettingsSections::rawValue(section));
        }
        selection->selectSettingsSection(SettingsSection::advanced);
        QVERIFY(visibleTexts(content).contains(QStringLiteral("Application updates")));
        capture(window, QStringLiteral("6-workspace-settings-advanced"));

        f.app->showSettingsWindow();
        QWidget *settings = f.app->settingsWindow();
        // Labels count as visible only once their window is shown, so the texts are read after the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        settings->move(window->geometry().center() - settings->rect().center());
        QVERIFY(visibleTexts(settings).contains(QStringLiteral("Chat model configuration")));
        capture(settings, QStringLiteral("7-settings-window"));

        // Narrow: the strip's status stands above its buttons.
        settings->resize(640, 600);
        // The strip rearranges itself in response to the resize, which may be handled later, hence
        // the retry.
        QTRY_VERIFY(!f.app->settingsView()->statusStrip()->isOneRow());
        capture(settings, QStringLiteral("8-settings-window-narrow"));
        settings->close();

        // The Flows section over the running backend's client.
        const auto saved = AsyncTest::settle(f.backend()->client()->tool(
            QStringLiteral("save_flow"), {{QStringLiteral("name"), QStringLiteral("Weekly report")},
                                          {QStringLiteral("purpose"), QStringLiteral("Every Friday")},
                                          {QStringLiteral("procedure"), QStringLiteral("Collect, write, send.")},
                                          {QStringLiteral("group_id"), QStringLiteral("main")}}));
        // The flow is stored before the section is opened, so the list that loads there has
        // exactly one entry to show.
        QVERIFY(saved.value);
        selection->select(SidebarItem::flows);
        auto *flows = qobject_cast<FlowsView *>(window->contentView()->detailPane()->currentScreen());
        QVERIFY(flows);
        QTRY_COMPARE(flows->model()->flows().size(), 1);
        // The entry can arrive while the model still reports loading; waiting for both keeps a
        // busy state out of the picture.
        QTRY_VERIFY(!flows->model()->loading());
        capture(window, QStringLiteral("9-workspace-flows"));

        // Cron Jobs and Spaces at the window's default size.
        window->resize(1100, 741);
        selection->select(SidebarItem::cronJobs);
        QTRY_VERIFY(visibleTexts(content).contains(QStringLiteral("Cron History")));
        capture(window, QStringLiteral("10-workspace-cron-jobs"));
        selection->select(SidebarItem::spaces);
        QTRY_VERIFY(visibleTexts(content).contains(QStringLiteral("Main")));
        capture(window, QStringLiteral("11-workspace-spaces"));
    }
};

STUDIO_TEST_MAIN(TestAppScreens)
#include "tst_AppScreens.moc"
