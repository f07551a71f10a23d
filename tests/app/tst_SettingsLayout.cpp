#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/SettingsSection.h"

#include "support/Screenshots.h"

#include <QAbstractScrollArea>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;

// Lets every due layout run, as the event loop does before it paints: a new
// size asks the parent to lay out again, so a few rounds.
void settle()
{
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Every tile of the visible provider grids that does not get the room its
// text and border need: lower than its wrapped text, outside its grid, or its
// grid outside its card or cut at the page's side.
QStringList cutTiles(QWidget *root)
{
    QStringList cut;
    for (ProviderCardGrid *grid : root->findChildren<ProviderCardGrid *>()) {
        if (!grid->isVisible())
            continue;
        QWidget *card = grid->parentWidget();
        if (!card->contentsRect().contains(QRect(grid->mapTo(card, QPoint(0, 0)), grid->size())))
            cut.append(QStringLiteral("grid outside its card"));
        if (grid->height() < grid->heightForWidth(grid->width()))
            cut.append(QStringLiteral("grid ") + QString::number(grid->height()) + QStringLiteral(" high, needs ")
                       + QString::number(grid->heightForWidth(grid->width())));
        QWidget *viewport = grid->parentWidget();
        while (viewport && !qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()))
            viewport = viewport->parentWidget();
        for (ProviderCard *tile : grid->cards()) {
            const QString id = tile->providerID();
            if (!grid->rect().contains(tile->geometry()))
                cut.append(id + QStringLiteral(" outside its grid"));
            if (tile->height() < tile->heightForWidth(tile->width()))
                cut.append(id + QStringLiteral(" ") + QString::number(tile->height()) + QStringLiteral(" high, needs ")
                           + QString::number(tile->heightForWidth(tile->width())));
            if (viewport) {
                const QRect box(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
                if (box.left() < 0 || box.right() >= viewport->width())
                    cut.append(id + QStringLiteral(" cut at the side"));
            }
        }
    }
    return cut;
}

} // namespace

// The Settings section of the main window at its default size, with the
// stand-in backend running: after every choice of a provider card on every
// tab that has them, each tile keeps its text and borders.
class TestSettingsLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void tilesFitAfterEveryChoice()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        MainWindow *window = f.app->mainWindow();
        window->resize(1100, 741);
        ContentView *content = window->contentView();
        QStringList cut;
        for (SettingsSection section : SettingsSections::all()) {
            content->selection()->selectSettingsSection(section);
            settle();
            const QString name = SettingsSections::rawValue(section);
            QList<ProviderCardGrid *> grids = content->detailPane()->findChildren<ProviderCardGrid *>();
            for (ProviderCardGrid *grid : grids) {
                if (!grid->isVisible())
                    continue;
                for (ProviderCard *tile : grid->cards()) {
                    const QString id = tile->providerID();
                    tile->click();
                    settle();
                    for (const QString &fault : cutTiles(content->detailPane()))
                        cut.append(name + QStringLiteral(" after ") + id + QStringLiteral(": ") + fault);
                    if (section == SettingsSection::reranking || section == SettingsSection::embedding)
                        QVERIFY(Screenshots::save(window, QStringLiteral("settings-") + name + QLatin1Char('-') + id));
                }
            }
        }
        for (const QString &fault : std::as_const(cut))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(cut.isEmpty(), qPrintable(QString::number(cut.size()) + QStringLiteral(" cut tiles")));
    }
};

STUDIO_TEST_MAIN(TestSettingsLayout)
#include "tst_SettingsLayout.moc"
