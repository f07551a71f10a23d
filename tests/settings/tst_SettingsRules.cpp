/*
 * Checks the rules that turn settings and backend state into the pills and buttons of the settings
 * screen, with no window and no running backend. The chat pill rows supply a provider and a model,
 * and the provider goes through a preset lookup before the rule is called. The strip rows supply a
 * backend phase, and their test walks the whole section list for each phase: SettingsSections
 * tells whether a button should exist, the row tells whether it is enabled. The last test spells
 * the sections out by name, so a mistake shared by the rules and SettingsSections still shows.
 */
#include "settings/SettingsRules.h"

#include "client/SettingsRecords.h"

#include <QtTest>

using Phase = BackendManager::Phase;
Q_DECLARE_METATYPE(SettingsSection)

namespace QTest {
// QCOMPARE uses this to print both pills on a mismatch. QtTest frees the returned text with
// delete[], so it has to be a fresh copy from qstrdup.
template <>
inline char *toString(const PillLook &pill)
{
    return qstrdup(QStringLiteral("%1 / %2 / %3").arg(pill.title, pill.icon).arg(int(pill.tint)).toUtf8().constData());
}
} // namespace QTest

class TestSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    void chatModelPill_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("required");
        const QString warning = QStringLiteral("exclamationmark.triangle");
        QTest::newRow("no model") << "openai" << "" << "Chat model required" << warning << true;
        // A model of nothing but whitespace counts as no model, whichever provider is chosen.
        QTest::newRow("blanks and newlines") << "openai" << " \n\t \r\n" << "Chat model required" << warning << true;
        QTest::newRow("preset") << "anthropic" << "claude" << "Anthropic" << "bubble.left.and.bubble.right" << false;
        QTest::newRow("padded model") << "openai" << "  gpt  " << "OpenAI" << "sparkles" << false;
        QTest::newRow("custom") << "custom" << "m" << "OpenAI Compatible" << "slider.horizontal.3" << false;
        QTest::newRow("unknown provider") << "nowhere" << "m" << "OpenAI Compatible" << "slider.horizontal.3" << false;
    }

    // The header pill, with the provider read as AppSettings::activeProvider reads it.
    void chatModelPill()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(bool, required);
        QString id = provider == QStringLiteral("custom") ? QStringLiteral("openai-compatible") : provider;
        // value_or evaluates its argument even when the lookup succeeds, so the openai-compatible
        // preset must exist for every row. "nowhere" finds no preset and takes that one.
        const LLMProviderPreset active =
            findLLMProviderPreset(id).value_or(*findLLMProviderPreset(QStringLiteral("openai-compatible")));
        QCOMPARE(SettingsRules::chatModelPill(model, active),
                 (PillLook{title, icon, required ? SettingsTint::orange : SettingsTint::accent}));
    }

    void strip_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("hasClient");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<bool>("applyEnabled");
        // Installing is the one phase that disables the restart button, and Running the one that
        // changes the pill. Starting and Failed still allow a restart.
        QTest::newRow("idle") << Phase::Idle << false << "Restart required" << true;
        QTest::newRow("needs setup") << Phase::NeedsSetup << false << "Restart required" << true;
        QTest::newRow("installing") << Phase::Installing << false << "Restart required" << false;
        QTest::newRow("starting") << Phase::Starting << false << "Restart required" << true;
        QTest::newRow("failed") << Phase::Failed << false << "Restart required" << true;
        QTest::newRow("running") << Phase::Running << true << "Backend running" << true;
    }

    // Backend state by section kind: the pill, and both buttons with and
    // without a test running.
    void strip()
    {
        QFETCH(Phase, phase);
        QFETCH(bool, hasClient);
        QFETCH(QString, pill);
        QFETCH(bool, applyEnabled);

        const PillLook look = SettingsRules::backendPill(phase);
        QCOMPARE(look.title, pill);
        QCOMPARE(look.icon, QStringLiteral("circle.fill"));
        QCOMPARE(look.tint, phase == Phase::Running ? SettingsTint::green : SettingsTint::orange);

        for (SettingsSection section : SettingsSections::all()) {
            const bool testable = SettingsSections::testStage(section).has_value();
            const auto idle = SettingsRules::testButton(section, hasClient, false);
            const auto testing = SettingsRules::testButton(section, hasClient, true);
            QCOMPARE(idle.has_value(), testable);
            QCOMPARE(testing.has_value(), testable);
            if (testable) {
                QCOMPARE(*idle, (StripButtonSpec{QStringLiteral("Test configuration"), hasClient}));
                // A running test disables the button even when there is a client.
                QCOMPARE(*testing, (StripButtonSpec{QStringLiteral("Testing…"), false}));
            }
            const auto apply = SettingsRules::applyButton(section, phase);
            QCOMPARE(apply.has_value(), SettingsSections::offersRestart(section));
            if (apply)
                QCOMPARE(*apply, (StripButtonSpec{QStringLiteral("Apply & Restart Backend"), applyEnabled}));
        }
    }

    // Which sections show which buttons, by name.
    void buttonsBySection()
    {
        QStringList both, applyOnly, none;
        for (SettingsSection section : SettingsSections::all()) {
            const bool test = SettingsRules::testButton(section, true, false).has_value();
            const bool apply = SettingsRules::applyButton(section, Phase::Running).has_value();
            // A testable section must also offer a restart. Without this check a section with only
            // a test button would be filed under "both" below.
            QVERIFY(!test || apply);
            (test ? both : apply ? applyOnly : none) << SettingsSections::rawValue(section);
        }
        // The names come in the order of SettingsSections::all(), so reordering that list breaks
        // these comparisons too.
        QCOMPARE(both, (QStringList{"chat", "flowModel", "contextModel", "trimmerModel", "embedding"}));
        QCOMPARE(applyOnly, (QStringList{"systemPrompt", "reranking", "advanced"}));
        QCOMPARE(none, (QStringList{"blockModels", "mcp", "tunnel"}));
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_SettingsRules.moc"
