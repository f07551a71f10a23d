/*
 * Pins down the fixed facts about each settings section: its place in the list, its raw value and
 * the way back from it, its texts and icon, and which buttons it offers. One data row stands for
 * one section, and the table test reads the section at the row's index and compares each fact with
 * the row. Two smaller tests close the gaps the table leaves: the length and ends of the list, and
 * texts that must not be taken for a section.
 */
#include "settings/SettingsSection.h"

#include <QtTest>

class TestSettingsSection : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("rawValue");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("stage"); // empty: no configuration test
        QTest::addColumn<bool>("restart");

        // The rows with this note are exactly those with the restart flag set, eight of the
        // eleven.
        const QString provider = QStringLiteral("Provider changes apply after restart.");
        QTest::newRow("chat") << 0 << "chat" << "Chat Model" << "cpu" << provider << "chat" << true;
        QTest::newRow("blockModels") << 1 << "blockModels" << "Block Models" << "square.stack.3d.up"
                                     << "Block profiles apply to the next run." << "" << false;
        // The stage need not equal the raw value: "flowModel" is tested as stage "flow".
        QTest::newRow("flowModel") << 2 << "flowModel" << "Flow Model" << "arrow.triangle.branch" << provider
                                   << "flow" << true;
        QTest::newRow("contextModel") << 3 << "contextModel" << "Context Model" << "text.bubble" << provider
                                      << "context" << true;
        QTest::newRow("trimmerModel") << 4 << "trimmerModel" << "Trimmer Model" << "scissors" << provider
                                      << "trimmer" << true;
        QTest::newRow("systemPrompt") << 5 << "systemPrompt" << "System Prompt" << "text.alignleft" << provider
                                      << "" << true;
        QTest::newRow("embedding") << 6 << "embedding" << "Embedding Model"
                                   << "point.3.connected.trianglepath.dotted" << provider << "embedding" << true;
        QTest::newRow("reranking") << 7 << "reranking" << "Reranking Model" << "arrow.up.arrow.down.circle"
                                   << provider << "" << true;
        QTest::newRow("mcp") << 8 << "mcp" << "MCP Tools" << "puzzlepiece.extension" << "MCP changes apply live."
                             << "" << false;
        QTest::newRow("tunnel") << 9 << "tunnel" << "Tunnel" << "network" << "Tunnel changes apply when started."
                                << "" << false;
        QTest::newRow("advanced") << 10 << "advanced" << "Advanced" << "gearshape.2" << provider << "" << true;
    }

    // Position in the list of all sections, raw value, title, icon, the
    // strip's note, the test stage and the restart button, and the way back
    // from the raw value.
    void table()
    {
        QFETCH(int, index);
        QFETCH(QString, rawValue);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, note);
        QFETCH(QString, stage);
        QFETCH(bool, restart);

        const auto &all = SettingsSections::all();
        // A failed QVERIFY leaves the test here, so at() below is not called with an index past
        // the end.
        QVERIFY(index < all.size());
        const SettingsSection section = all.at(index);
        QCOMPARE(SettingsSections::rawValue(section), rawValue);
        QCOMPARE(SettingsSections::title(section), title);
        QCOMPARE(SettingsSections::icon(section), icon);
        QCOMPARE(SettingsSections::fromRawValue(rawValue), std::optional(section));
        QCOMPARE(SettingsSections::note(section), note);
        // An empty column stands for "no stage": Tunnel expects nullopt, not an optional holding
        // an empty string.
        QCOMPARE(SettingsSections::testStage(section), stage.isEmpty() ? std::nullopt : std::optional(stage));
        QCOMPARE(SettingsSections::offersRestart(section), restart);
    }

    void allSectionsOnce()
    {
        const auto &all = SettingsSections::all();
        // The table has rows 0 to 10. A twelfth section appended without a row would pass the
        // table unnoticed, but fails here.
        QCOMPARE(all.size(), 11);
        QCOMPARE(all.first(), SettingsSection::chat);
        QCOMPARE(all.last(), SettingsSection::advanced);
    }

    // Raw values match exactly: no trimming, no case folding and no fallback to the title. "Chat"
    // and " chat" are therefore both unknown, although "chat" is a section.
    void unknownRawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("title, not raw value") << "Chat Model";
        QTest::newRow("other case") << "Chat";
        QTest::newRow("padded") << " chat";
        QTest::newRow("unknown") << "general";
    }

    void unknownRawValues()
    {
        QFETCH(QString, text);
        QCOMPARE(SettingsSections::fromRawValue(text), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSettingsSection)
#include "tst_SettingsSection.moc"
