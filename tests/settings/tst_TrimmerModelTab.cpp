/*
 * Drives the trimmer model tab as a user would, with typed text, clicked provider cards and slider
 * keys, and checks both what the tab shows and what reaches AppSettings. Each test makes its own
 * SettingsFixture, so no stored value carries over from one test to the next. Settings that a test
 * needs beforehand are written before the tab is built; later changes go through the tab's
 * widgets, or straight into the settings to see the tab follow. The table test hands the common
 * appearance checks to RoleTabLook and adds those that belong to this tab alone.
 */
#include "SettingsFixture.h"
#include "RoleTabLook.h"
#include "SettingsTabDriver.h"

#include "settings/TrimmerModelTab.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace SettingsTabDriver;

// Qt Test runs the private slots as tests, and look() once for each row of look_data(). setUp()
// stands above the slots because it is a helper and must not run as a test.
class TestTrimmerModelTab : public QObject
{
    Q_OBJECT

    static void setUp(AppSettings *s, const QString &fixture)
    {
        // A name that matches no branch, as "fresh" does, changes nothing, so a new row in
        // look_data() needs a branch here unless it wants the defaults. The provider is set
        // directly, not by a card click, so the tab does not apply a card's protocol and base URL.
        if (fixture == "gemini protocol"_L1)
            s->setTrimmerLLMAPI(u"gemini"_s);
        else if (fixture == "openai-compatible"_L1)
            s->setTrimmerLLMProvider(u"openai-compatible"_s);
        else if (fixture == "unknown provider"_L1)
            s->setTrimmerLLMProvider(u"custom"_s);
        else if (fixture == "model set"_L1)
            s->setTrimmerLLMModel(u"qwen-small"_s);
    }

private slots:
    // The expected texts group digits with commas, as in "8,192", and contextWindowExport() types
    // "2,000,000". Fixing the default locale before any tab exists keeps them independent of the
    // machine's region.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void look_data()
    {
        // No preset shows through: no connection pill, a fixed symbol, no
        // base URL placeholder.
        RoleTabLook::addColumns();
        // Values must stay in the order in which RoleTabLook::addColumns() declares the columns.
        // The status is "Disabled" because no model ID is stored.
        QTest::newRow("fresh") << "fresh" << QStringList{"lmstudio"} << "Disabled" << "" << "scissors"
                               << "Enter the model ID" << true << "" << "API key (optional)" << "trimmerLLMAPIKey"
                               << false;
        // Just the protocol changes here. The LM Studio card stays selected while the key's title
        // and entry turn to Gemini, so both follow the protocol and not the card.
        QTest::newRow("gemini protocol") << "gemini protocol" << QStringList{"lmstudio"} << "Disabled" << ""
                                         << "scissors" << "Enter the model ID" << false << "" << "Gemini API key"
                                         << "trimmerLLMAPIKey.gemini" << false;
        // The generic provider has a card of its own, a shorter model placeholder, and the last
        // flag set, unlike the other rows.
        QTest::newRow("openai-compatible") << "openai-compatible" << QStringList{"openai-compatible"} << "Disabled"
                                           << "" << "scissors" << "Model ID" << true << "" << "API key (optional)"
                                           << "trimmerLLMAPIKey" << true;
        // "custom" belongs to no card, so the list of cards is empty. The rest of the row equals
        // "fresh": an unknown provider must not change the other fields.
        QTest::newRow("unknown provider") << "unknown provider" << QStringList{} << "Disabled" << "" << "scissors"
                                          << "Enter the model ID" << true << "" << "API key (optional)"
                                          << "trimmerLLMAPIKey" << false;
        // Differs from "fresh" in the status alone. The symbol column stays "scissors" although
        // the pill's own icon, checked in look(), becomes a checkmark.
        QTest::newRow("model set") << "model set" << QStringList{"lmstudio"} << "Configured" << "" << "scissors"
                                   << "Enter the model ID" << true << "" << "API key (optional)"
                                   << "trimmerLLMAPIKey" << false;
    }

    void look()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, status);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // The seeding comes before setUp() because it is handed the protocol setter too; in this
        // order the protocol chosen by the "gemini protocol" row is the one the tab sees.
        seedKeys(s, &AppSettings::trimmerLLMAPI, &AppSettings::setTrimmerLLMAPI, &AppSettings::setTrimmerLLMAPIKey);
        setUp(s, fixture);
        TrimmerModelTab tab(s);
        show(&tab);
        RoleTabLook::verify(tab, s->trimmerLLMBaseURL());
        // Taken from the row and not from the tab, so icon and tint are checked against an
        // independent expectation: "Configured" wants a green checkmark, "Disabled" orange
        // scissors.
        const bool configured = status == "Configured"_L1;
        QCOMPARE(tab.statusPill()->icon(), configured ? u"checkmark.circle"_s : u"scissors"_s);
        QCOMPARE(tab.statusPill()->tint(), configured ? AppTheme::systemGreen() : AppTheme::systemOrange());
        QCOMPARE(tab.modelTitle()->text(), u"Model ID (leave empty to disable)"_s);
        QCOMPARE(tab.apiKeyMark()->toolTip(), QString());
    }

    // Fresh settings as the numbers show them.
    void freshNumbers()
    {
        // Nothing is stored first, so these texts are the defaults. The threshold is kept as a
        // fraction and shown as a percentage: 0.85 reads "85%".
        SettingsFixture f;
        TrimmerModelTab tab(f.settings());
        show(&tab);
        QCOMPARE(tab.modelField()->text(), QString());
        QCOMPARE(tab.baseURLField()->text(), u"http://localhost:1234/v1"_s);
        QCOMPARE(tab.temperatureValue()->text(), u"0.00"_s);
        QCOMPARE(tab.numberField(u"Timeout (seconds)"_s)->text(), u"120"_s);
        QCOMPARE(tab.numberField(u"Timeout (seconds)"_s)->placeholderText(), u"Seconds"_s);
        QCOMPARE(tab.numberField(u"Context window (tokens)"_s)->text(), u"8,192"_s);
        QCOMPARE(tab.numberField(u"Context window (tokens)"_s)->placeholderText(), u"Tokens"_s);
        QCOMPARE(tab.thresholdValue()->text(), u"85%"_s);
        QCOMPARE(tab.thinkingToggle()->text(), u"Enable thinking mode"_s);
    }

    // The tab applies a card itself: provider, protocol, base URL; model and
    // key stay. The OpenAI card, which needs a key, still reads "optional".
    void cards()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setTrimmerLLMModel(u"m"_s);
        TrimmerModelTab tab(s);
        show(&tab);
        // Typed while the default protocol is active, so the key belongs to that protocol's entry.
        // The checks below rely on this: the Gemini entry is still empty, and the key must come
        // back later.
        retype(tab.apiKeyField(), u"sk-trim"_s);

        clickCard(tab.page(), tab.providerGrid(), u"gemini"_s);
        QCOMPARE(s->trimmerLLMProvider(), u"gemini"_s);
        QCOMPARE(s->trimmerLLMAPI(), u"gemini"_s);
        // Compared with the preset itself, so a changed preset address needs no change here.
        QCOMPARE(s->trimmerLLMBaseURL(), findLLMProviderPreset(u"gemini"_s)->baseURL);
        QCOMPARE(s->trimmerLLMModel(), u"m"_s);
        // The base URL was written to the settings although its field is now hidden.
        QVERIFY(!shown(tab.baseURLField()));
        QCOMPARE(tab.apiKeyTitle()->text(), u"Gemini API key"_s);
        QCOMPARE(tab.apiKeyField()->text(), QString());

        // Leaving the Gemini protocol brings back the first key entry, so "sk-trim" reappears
        // without being typed again.
        clickCard(tab.page(), tab.providerGrid(), u"openai"_s);
        QCOMPARE(tab.apiKeyTitle()->text(), u"API key (optional)"_s);
        QCOMPARE(tab.apiKeyField()->text(), u"sk-trim"_s);
        QVERIFY(shown(tab.baseURLField()));
        QVERIFY(!shown(tab.wireProtocolPicker()));

        clickCard(tab.page(), tab.providerGrid(), u"openai-compatible"_s);
        QCOMPARE(tab.modelField()->placeholderText(), u"Model ID"_s);
        QVERIFY(shown(tab.wireProtocolPicker()));
        // Follows the generic card on purpose: the protocol picker, just shown, has to disappear
        // again.
        clickCard(tab.page(), tab.providerGrid(), u"ollama"_s);
        QVERIFY(!shown(tab.wireProtocolPicker()));
        QCOMPARE(s->trimmerLLMBaseURL(), u"http://127.0.0.1:11434/v1"_s);
    }

    // 10% to 100% in 5-point steps.
    void threshold()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        TrimmerModelTab tab(s);
        show(&tab);
        QSlider *slider = tab.thresholdSlider();
        slider->setFocus();
        // One key press is one step: 85% plus 5 points gives 0.9 in the settings and "90%" in the
        // label.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(s->toolResultTrimThreshold(), 0.9);
        QCOMPARE(tab.thresholdValue()->text(), u"90%"_s);
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(s->toolResultTrimThreshold(), 1.0);
        QCOMPARE(tab.thresholdValue()->text(), u"100%"_s);
        // A step past the end changes nothing: the value stays at 1.0 here, and at 0.1 for the
        // Left key below.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(s->toolResultTrimThreshold(), 1.0);
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(s->toolResultTrimThreshold(), 0.1);
        QCOMPARE(tab.thresholdValue()->text(), u"10%"_s);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(s->toolResultTrimThreshold(), 0.1);
        QTest::keyClick(slider, Qt::Key_Right);
        // QCOMPARE compares doubles with a tolerance, so a rounding error in 0.1 plus 0.05 does
        // not matter.
        QCOMPARE(s->toolResultTrimThreshold(), 0.15);
        QCOMPARE(tab.thresholdValue()->text(), u"15%"_s);
    }

    // Sliders set from stored values write nothing back.
    void storedValuesStay()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        // 0.123 falls between the threshold's 5-point steps and has more digits than either label
        // shows, so a value written back in rounded form would be noticed.
        s->setToolResultTrimThreshold(0.123);
        s->setTrimmerLLMTemperature(0.123);
        // The spies are made after the setters above and before the tab, so they count what the
        // tab writes while it is built, shown and refreshed.
        QSignalSpy thresholdWrites(s, &AppSettings::toolResultTrimThresholdChanged);
        QSignalSpy temperatureWrites(s, &AppSettings::trimmerLLMTemperatureChanged);
        TrimmerModelTab tab(s);
        show(&tab);
        QCOMPARE(tab.thresholdValue()->text(), u"12%"_s);
        s->setTrimmerLLMModel(u"other"_s); // a refresh
        QCOMPARE(thresholdWrites.count(), 0);
        QCOMPARE(temperatureWrites.count(), 0);
        QCOMPARE(s->toolResultTrimThreshold(), 0.123);
        QCOMPARE(s->trimmerLLMTemperature(), 0.123);
    }

    // The context window is stored as typed and clamped only at export.
    void contextWindowExport()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        TrimmerModelTab tab(s);
        show(&tab);
        QLineEdit *window = tab.numberField(u"Context window (tokens)"_s);
        // 100 is below the lower limit of the export: the setting keeps 100 while the environment
        // gets 512.
        retype(window, u"100"_s);
        QCOMPARE(s->trimmerLLMContextTokens(), 100);
        QCOMPARE(s->environment().value(u"RAG_TRIMMER_LLM_CONTEXT_TOKENS"_s), u"512"_s);
        // The field accepts its own digit grouping. 2,000,000 is stored whole and exported as the
        // upper limit, 1000000.
        retype(window, u"2,000,000"_s);
        QCOMPARE(s->trimmerLLMContextTokens(), 2000000);
        QCOMPARE(s->environment().value(u"RAG_TRIMMER_LLM_CONTEXT_TOKENS"_s), u"1000000"_s);
        // A change made outside the tab must reach the open field, grouped again: 16384 becomes
        // "16,384".
        s->setTrimmerLLMContextTokens(16384);
        QCOMPARE(window->text(), u"16,384"_s);
    }

    // The footer note sits outside the cards.
    void footerOutsideCards()
    {
        SettingsFixture f;
        TrimmerModelTab tab(f.settings());
        show(&tab);
        QCOMPARE(tab.footerNote()->text(), TrimmerModelTab::footerText);
        QVERIFY(shown(tab.footerNote()));
        // The walk starts at the note itself and goes up to the window, so a card at any depth
        // above it fails the test.
        for (QWidget *up = tab.footerNote(); up; up = up->parentWidget())
            QVERIFY(!qobject_cast<SurfaceCard *>(up));
    }

    // Makes no check of its own; it hands a tab with fresh settings to the screenshot helper.
    void screenshot()
    {
        SettingsFixture f;
        TrimmerModelTab tab(f.settings());
        saveScreenshot(&tab, u"trimmer-model-tab"_s);
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated moc code has to be included after the
// class.
QTEST_MAIN(TestTrimmerModelTab)
#include "tst_TrimmerModelTab.moc"
