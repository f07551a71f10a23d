/*
 * Checks how DetailPane creates, keeps and drops the widgets it shows. The pane is given two
 * factories, one for section screens and one for the plays screen; the tests log the factory calls
 * and follow the widgets with QPointer to see when they die. A section screen lives only while its
 * section is selected, whereas the plays screen is built up front, once per stack, and merely
 * hidden. Changing the stack replaces both and keeps the section.
 */
#include "app/DetailPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestDetailPane : public QObject
{
    Q_OBJECT

    struct Builds
    {
        // The sections asked for, in call order and with repeats, so a rebuild of the same section
        // shows up as a second entry.
        QList<SidebarItem> screens;
        int plays = 0;
    };

    // The factories write into `builds` by reference, so it must outlive the pane; the tests
    // declare it first, and locals are destroyed in reverse order. The caller owns the returned
    // pane.
    static DetailPane *makePane(Builds &builds, SidebarItem section = SidebarItem::chat,
                                const QString &stack = QStringLiteral("main"))
    {
        auto screens = [&builds](SidebarItem item, QWidget *parent) -> QWidget * {
            builds.screens << item;
            auto *label = new QLabel(SidebarItems::title(item), parent);
            label->setObjectName(SidebarItems::title(item));
            return label;
        };
        auto plays = [&builds](QWidget *parent) -> QWidget * {
            ++builds.plays;
            // Stands for the Play editor's draft.
            return new QLineEdit(parent);
        };
        return new DetailPane(screens, plays, section, stack);
    }

private slots:
    void buildsOnlyTheSelectedScreen()
    {
        Builds builds;
        std::unique_ptr<DetailPane> pane(makePane(builds));
        pane->show();
        QCOMPARE(builds.screens, QList<SidebarItem>{SidebarItem::chat});
        QCOMPARE(builds.plays, 1);
        QCOMPARE(pane->currentScreen()->objectName(), QStringLiteral("Chat"));
        QVERIFY(pane->currentScreen()->isVisible());
        QVERIFY(!pane->playsScreen()->isVisible());
    }

    void screenDiscardedWhenLeft()
    {
        Builds builds;
        std::unique_ptr<DetailPane> pane(makePane(builds));
        pane->show();
        QPointer<QWidget> chat = pane->currentScreen();
        pane->setSection(SidebarItem::flows);
        QCOMPARE(pane->currentScreen()->objectName(), QStringLiteral("Flows"));
        // The old screen may be gone already or still await deletion; in the second case it must
        // at least be hidden.
        QVERIFY(!chat || !chat->isVisible());
        // QPointer turns null when its widget is destroyed, and QTRY_VERIFY keeps events running
        // until then.
        QTRY_VERIFY(!chat);

        // Coming back builds a fresh screen.
        pane->setSection(SidebarItem::chat);
        QCOMPARE(builds.screens,
                 (QList<SidebarItem>{SidebarItem::chat, SidebarItem::flows, SidebarItem::chat}));
        // Three labels have been built by now, and only the newest may remain once pending
        // deletions have run.
        QTRY_COMPARE(pane->findChildren<QLabel *>().size(), 1);
    }

    void playsSurviveSectionSwitches()
    {
        Builds builds;
        std::unique_ptr<DetailPane> pane(makePane(builds));
        pane->show();
        pane->setSection(SidebarItem::plays);
        QPointer<QWidget> plays = pane->playsScreen();
        QVERIFY(plays->isVisible());
        QCOMPARE(pane->currentScreen(), nullptr);
        auto *draft = qobject_cast<QLineEdit *>(plays.data());
        QTest::keyClicks(draft, "print(1)");

        for (SidebarItem other : {SidebarItem::chat, SidebarItem::settings, SidebarItem::logs}) {
            pane->setSection(other);
            QVERIFY(!plays->isVisible()); // hidden: no clicks, not in the accessibility tree
            // isVisibleTo() leaves aside whether the pane itself is on screen, so this shows that
            // the plays screen is hidden in its own right.
            QVERIFY(!plays->isVisibleTo(pane.get()));
        }
        pane->setSection(SidebarItem::plays);
        QCoreApplication::processEvents();
        QVERIFY(plays);
        QCOMPARE(pane->playsScreen(), plays.data());
        QVERIFY(plays->isVisible());
        QCOMPARE(draft->text(), QStringLiteral("print(1)"));
        QCOMPARE(builds.plays, 1);
    }

    void stackSwitchRebuildsEverything()
    {
        Builds builds;
        std::unique_ptr<DetailPane> pane(makePane(builds, SidebarItem::blocks));
        pane->show();
        QPointer<QWidget> plays = pane->playsScreen();
        QPointer<QWidget> blocks = pane->currentScreen();

        pane->setStack(QStringLiteral("main")); // the same stack: nothing happens
        QCOMPARE(builds.plays, 1);
        QCOMPARE(pane->currentScreen(), blocks.data());

        pane->setStack(QStringLiteral("research"));
        QCOMPARE(pane->section(), SidebarItem::blocks); // the section stays
        QCOMPARE(builds.plays, 2);
        QCOMPARE(builds.screens, (QList<SidebarItem>{SidebarItem::blocks, SidebarItem::blocks}));
        // A destroyed widget would make the QPointer null, so a reused address cannot be mistaken
        // for the old widget.
        QVERIFY(pane->playsScreen() != plays.data());
        QVERIFY(pane->currentScreen() != blocks.data());
        QTRY_VERIFY(!plays && !blocks);
        QVERIFY(pane->currentScreen()->isVisible());
    }

    void stackSwitchWhileOnPlays()
    {
        Builds builds;
        std::unique_ptr<DetailPane> pane(makePane(builds, SidebarItem::plays));
        pane->show();
        QPointer<QWidget> plays = pane->playsScreen();
        QTest::keyClicks(qobject_cast<QLineEdit *>(plays.data()), "draft");
        pane->setStack(QStringLiteral("other"));
        QTRY_VERIFY(!plays);
        auto *fresh = qobject_cast<QLineEdit *>(pane->playsScreen());
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->text(), QString());
    }

    // A screen that switches the section from one of its own handlers is not
    // deleted under its feet.
    void screenMayLeaveFromItsOwnHandler()
    {
        // The click handler needs the pane, but the pane needs the factory first. Capturing `raw`
        // by reference solves this: it is filled in after construction and read only on a click.
        DetailPane *raw = nullptr;
        auto screens = [&raw](SidebarItem item, QWidget *parent) -> QWidget * {
            auto *button = new QPushButton(SidebarItems::title(item), parent);
            QObject::connect(button, &QPushButton::clicked, button, [&raw, button] {
                raw->setSection(SidebarItem::chat);
                // Touches the button after setSection() has left its section, which works only if
                // the pane puts off the deletion until the handler has returned.
                button->setText(QStringLiteral("still alive"));
            });
            return button;
        };
        std::unique_ptr<DetailPane> pane(new DetailPane(screens, nullptr, SidebarItem::prompts, "main"));
        raw = pane.get();
        pane->show();
        QPointer<QPushButton> prompts = qobject_cast<QPushButton *>(pane->currentScreen());
        QTest::mouseClick(prompts, Qt::LeftButton);
        QCOMPARE(pane->section(), SidebarItem::chat);
        QTRY_VERIFY(!prompts);
    }
};

QTEST_MAIN(TestDetailPane)
#include "tst_DetailPane.moc"
