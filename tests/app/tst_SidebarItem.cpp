/*
 * Pins the sidebar's item table: declaration order, titles, raw values and symbol names, and how
 * the items split between the workspace list and the top rows. One test is data driven and runs
 * once per table row; the others compare whole lists or loop over the items. The tests share no
 * state and touch no backend, so they do not depend on running order.
 */
#include "app/SidebarItem.h"
#include "platform/Icons.h"
#include "settings/SettingsSection.h"

#include <QtTest>

class TestSidebarItem : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds the position in SidebarItems::all() and the texts expected there. A new item
    // needs a row here, a new total in the test below, and a place in one of the two row lists.
    void declarationOrder_data()
    {
        // QFETCH looks columns up by name and type, so these names must match the variables in
        // declarationOrder().
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");

        QTest::newRow("chat") << 0 << "Chat" << "bubble.left.and.bubble.right";
        QTest::newRow("prompts") << 1 << "Prompt Library" << "text.quote";
        QTest::newRow("community") << 2 << "Community" << "person.2";
        QTest::newRow("logs") << 3 << "Logs" << "clock.arrow.circlepath";
        QTest::newRow("flows") << 4 << "Flows" << "arrow.triangle.branch";
        QTest::newRow("spaces") << 5 << "Spaces" << "square.grid.2x2";
        QTest::newRow("blocks") << 6 << "Blocks" << "rectangle.stack";
        QTest::newRow("scripts") << 7 << "Scripts" << "terminal";
        QTest::newRow("cronJobs") << 8 << "Cron Jobs" << "calendar.badge.clock";
        QTest::newRow("plays") << 9 << "Plays" << "chevron.left.forwardslash.chevron.right";
        // The row tag differs from the title here, and the title is also what serves as the raw
        // value.
        QTest::newRow("episodes") << 10 << "Memories" << "tray.full";
        QTest::newRow("search") << 11 << "Search" << "magnifyingglass";
        QTest::newRow("status") << 12 << "Status" << "waveform.path.ecg";
        QTest::newRow("settings") << 13 << "Settings" << "gearshape";
        QTest::newRow("dashboard") << 14 << "Dashboard" << "chart.bar.xaxis";
        // The same symbol as Chat: symbols need not be unique among items.
        QTest::newRow("channels") << 15 << "Channels" << "bubble.left.and.bubble.right";
        QTest::newRow("stacks") << 16 << "Stacks" << "square.stack.3d.up";
    }

    void declarationOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, icon);

        const auto &all = SidebarItems::all();
        // A failed comparison leaves the function, so at(index) below is reached only when indexes
        // 0 to 16 are in range.
        QCOMPARE(all.size(), 17);
        const SidebarItem item = all.at(index);
        QCOMPARE(SidebarItems::title(item), title);
        // Title and raw value are the same string, so renaming a title without the raw value, or
        // the reverse, fails here.
        QCOMPARE(SidebarItems::rawValue(item), title);
        QCOMPARE(SidebarItems::icon(item), icon);
        QCOMPARE(SidebarItems::fromRawValue(title), std::optional(item));
    }

    void unknownRawValue()
    {
        // The case name of episodes is not its raw value.
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("episodes")), std::nullopt);
        // The lookup is case sensitive: "Chat" is found, "chat" is not.
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("chat")), std::nullopt);
        QCOMPARE(SidebarItems::fromRawValue(QString()), std::nullopt);
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("New chat")), std::nullopt);
    }

    // The sidebar shows Memories fourth and Logs eleventh, unlike the declaration.
    void workspaceDisplayOrder()
    {
        QStringList titles;
        for (SidebarItem item : SidebarItems::workspaceRows())
            titles << SidebarItems::title(item);
        QCOMPARE(titles, (QStringList{"Chat", "Prompt Library", "Community", "Memories", "Flows", "Spaces",
                                      "Blocks", "Scripts", "Cron Jobs", "Plays", "Logs", "Status"}));
    }

    void topRowsOrder()
    {
        QStringList titles;
        for (SidebarItem item : SidebarItems::topRows())
            titles << SidebarItems::title(item);
        QCOMPARE(titles, (QStringList{"Search", "Settings", "Dashboard", "Channels", "Stacks"}));
    }

    // Every section is reachable from exactly one sidebar row.
    void everyItemHasOneRow()
    {
        QList<SidebarItem> rows = SidebarItems::workspaceRows() + SidebarItems::topRows();
        // 12 workspace rows and 5 top rows make 17. With the count of 1 per item below, nothing
        // can be missing, doubled or extra.
        QCOMPARE(rows.size(), SidebarItems::all().size());
        for (SidebarItem item : SidebarItems::all())
            QCOMPARE(rows.count(item), 1);
    }

    // Every symbol the sidebar and the settings sub-navigation name has an
    // icon of its own rather than the fallback.
    void everySymbolHasAnIcon()
    {
        for (SidebarItem item : SidebarItems::all())
            QVERIFY2(Icons::hasSymbol(SidebarItems::icon(item)), qPrintable(SidebarItems::icon(item)));
        for (SettingsSection section : SettingsSections::all())
            QVERIFY2(Icons::hasSymbol(SettingsSections::icon(section)), qPrintable(SettingsSections::icon(section)));
    }
};

QTEST_GUILESS_MAIN(TestSidebarItem)
#include "tst_SidebarItem.moc"
