/*
 * Checks the state object that decides what the window shows: the current section, the section to
 * return to from the settings, the chosen settings section, the selected log id and a prompt
 * waiting for the chat. toggleSettings() works as a pair of presses: the first stores the current
 * section and opens the settings, the second goes back to the stored one. The other ways of
 * changing section leave that stored value alone. A prompt moves through useInChat() and is then
 * taken once.
 */
#include "app/ContentSelection.h"

#include <QSignalSpy>
#include <QtTest>

// Each test has its own ContentSelection on the stack, so each starts from the values that
// startsOnChat() pins down.
class TestContentSelection : public QObject
{
    Q_OBJECT

private slots:
    void startsOnChat()
    {
        ContentSelection selection;
        QCOMPARE(selection.section(), SidebarItem::chat);
        QCOMPARE(selection.sectionBeforeSettings(), SidebarItem::chat);
        QCOMPARE(selection.settingsSection(), SettingsSection::chat);
        // nullopt means that nothing is selected, which is not the same as an empty id.
        QCOMPARE(selection.selectedLogId(), std::nullopt);
        QCOMPARE(selection.pendingPrompt(), std::nullopt);
    }

    void settingsToggleReturnsToChatAtStart()
    {
        ContentSelection selection;
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::settings);
        QCOMPARE(selection.settingsSection(), SettingsSection::chat);
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::chat);
    }

    void settingsToggleReturnsToPreviousSection()
    {
        ContentSelection selection;
        // Traced: flows is current, the first press stores it and shows the settings, the second
        // press shows flows again.
        selection.select(SidebarItem::flows);
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::settings);
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::flows);

        // A settings sub-section keeps the way back.
        selection.toggleSettings();
        selection.selectSettingsSection(SettingsSection::tunnel);
        QCOMPARE(selection.section(), SidebarItem::settings);
        QCOMPARE(selection.settingsSection(), SettingsSection::tunnel);
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::flows);
        // The last settings section is still chosen when the settings open again.
        selection.toggleSettings();
        QCOMPARE(selection.settingsSection(), SettingsSection::tunnel);
    }

    // Top rows chosen while the settings are open leave the way back alone; the
    // next press of Settings records the new screen.
    void topRowsWhileInSettings()
    {
        ContentSelection selection;
        selection.select(SidebarItem::logs);
        selection.toggleSettings();
        selection.select(SidebarItem::dashboard);
        QCOMPARE(selection.sectionBeforeSettings(), SidebarItem::logs);
        // The current section is dashboard, not settings, so this press opens the settings again
        // instead of returning to logs, and it replaces the stored logs with dashboard.
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::settings);
        QCOMPARE(selection.sectionBeforeSettings(), SidebarItem::dashboard);
        selection.toggleSettings();
        QCOMPARE(selection.section(), SidebarItem::dashboard);
    }

    void subSectionFromElsewhereOpensSettings()
    {
        ContentSelection selection;
        selection.select(SidebarItem::scripts);
        // Choosing a sub-section switches to the settings by itself. The stored section stays at
        // its starting value, chat, and does not become scripts.
        selection.selectSettingsSection(SettingsSection::mcp);
        QCOMPARE(selection.section(), SidebarItem::settings);
        // Not through the Settings row: the way back is unchanged.
        QCOMPARE(selection.sectionBeforeSettings(), SidebarItem::chat);
    }

    void promptHandOff()
    {
        ContentSelection selection;
        selection.select(SidebarItem::prompts);
        // The spies are made after the first select(), so they count only the signals of the
        // hand-off.
        QSignalSpy prompts(&selection, &ContentSelection::pendingPromptChanged);
        QSignalSpy sections(&selection, &ContentSelection::sectionChanged);

        selection.useInChat(QStringLiteral("Summarise this week."));
        QCOMPARE(selection.section(), SidebarItem::chat);
        QCOMPARE(selection.pendingPrompt(), std::optional<QString>(QStringLiteral("Summarise this week.")));
        // One hand-off gives one signal for the prompt and one for the section, so listeners act
        // once.
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(sections.size(), 1);

        // Taking returns the prompt and clears it in one step, so a second take finds nothing.
        QCOMPARE(selection.takePendingPrompt(), std::optional<QString>(QStringLiteral("Summarise this week.")));
        QCOMPARE(selection.pendingPrompt(), std::nullopt);
        // Coming back to Chat later inserts nothing.
        QCOMPARE(selection.takePendingPrompt(), std::nullopt);
    }

    void selectedLogSurvivesSectionChanges()
    {
        ContentSelection selection;
        selection.select(SidebarItem::logs);
        // The log id is held beside the section, not inside it, so leaving Logs does not clear it.
        selection.setSelectedLogId(QStringLiteral("log-7"));
        selection.select(SidebarItem::chat);
        selection.select(SidebarItem::logs);
        QCOMPARE(selection.selectedLogId(), std::optional<QString>(QStringLiteral("log-7")));
    }

    void sameSectionSignalsNothing()
    {
        ContentSelection selection;
        QSignalSpy sections(&selection, &ContentSelection::sectionChanged);
        // Chat is already the current section at the start, so this is no change and must stay
        // silent.
        selection.select(SidebarItem::chat);
        QCOMPARE(sections.size(), 0);
        selection.select(SidebarItem::search);
        QCOMPARE(sections.size(), 1);
    }
};

// Nothing here needs widgets, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestContentSelection)
#include "tst_ContentSelection.moc"
