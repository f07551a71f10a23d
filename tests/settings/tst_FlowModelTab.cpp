/*
 * Checks the flow model tab: how it presents stored settings, and how clicks, keys and typing
 * change them. The look test turns a fixture name into settings and leaves the common comparisons
 * to RoleTabLook, which also declares the columns the rows must fill. The other tests operate the
 * tab directly and read the result from the settings, the widgets or the exported environment.
 * Each builds its own fixture before the tab, so no state passes between tests.
 */
#include "SettingsFixture.h"
#include "RoleTabLook.h"
#include "SettingsTabDriver.h"

#include "settings/FlowModelTab.h"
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

class TestFlowModelTab : public QObject
{
    Q_OBJECT

    static void setUp(AppSettings *s, const QString &fixture)
    {
        // "fresh" matches no branch and so keeps the defaults. The Gemini branch changes only the
        // protocol, which leaves the provider at LM Studio and lets the two be tested apart.
        if (fixture == "gemini protocol"_L1)
            s->setFlowLLMAPI(u"gemini"_s);
        else if (fixture == "openai-compatible"_L1)
            s->applyFlowProviderPreset(u"openai-compatible"_s);
        else if (fixture == "unknown provider"_L1)
            s->setFlowLLMProvider(u"custom"_s); // no alias here, unlike the chat role
        else if (fixture == "blank model"_L1)
            s->setFlowLLMModel(u" \n"_s);
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void look_data()
    {
        // The columns are declared in the shared helper, so the rows below must stream their
        // values in its order and with its types.
        RoleTabLook::addColumns();
        QTest::newRow("fresh") << "fresh" << QStringList{"lmstudio"} << "Configured" << "LM Studio"
                               << "rectangle.3.group" << "Loaded LM Studio model" << true
                               << "http://127.0.0.1:1234/v1" << "API key (optional)" << "flowLLMAPIKey" << false;
        // The card and texts still follow the provider, LM Studio, while the key slot follows the
        // protocol and becomes the Gemini one.
        QTest::newRow("gemini protocol")
            << "gemini protocol" << QStringList{"lmstudio"} << "Configured" << "LM Studio" << "rectangle.3.group"
            << "Loaded LM Studio model" << false << "http://127.0.0.1:1234/v1" << "API key (optional)"
            << "flowLLMAPIKey.gemini" << false;
        QTest::newRow("openai-compatible")
            << "openai-compatible" << QStringList{"openai-compatible"} << "Configured" << "OpenAI Compatible"
            << "slider.horizontal.3" << "Model ID" << true << "http://127.0.0.1:8000/v1" << "API key (optional)"
            << "flowLLMAPIKey" << true;
        // No card is selected, yet the texts equal those of the "openai-compatible" row, which
        // stands in for a provider that names no row.
        QTest::newRow("unknown provider")
            << "unknown provider" << QStringList{} << "Configured" << "OpenAI Compatible" << "slider.horizontal.3"
            << "Model ID" << true << "http://127.0.0.1:8000/v1" << "API key (optional)" << "flowLLMAPIKey" << false;
        // A model of only a space and a line break counts as not set: the pill differs from the
        // "fresh" row and the rest stays the same.
        QTest::newRow("blank model") << "blank model" << QStringList{"lmstudio"} << "Not configured" << "LM Studio"
                                     << "rectangle.3.group" << "Loaded LM Studio model" << true
                                     << "http://127.0.0.1:1234/v1" << "API key (optional)" << "flowLLMAPIKey"
                                     << false;
    }

    // What the tab shows over each settings fixture.
    void look()
    {
        // Only the fixture name is fetched here; comparing the expected values is left to
        // RoleTabLook::verify.
        QFETCH(QString, fixture);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Seeded before setUp, so the protocol that setUp chooses is the one in force when the tab
        // picks its key.
        seedKeys(s, &AppSettings::flowLLMAPI, &AppSettings::setFlowLLMAPI, &AppSettings::setFlowLLMAPIKey);
        setUp(s, fixture);
        FlowModelTab tab(s);
        show(&tab);
        RoleTabLook::verify(tab, s->flowLLMBaseURL());
        QVERIFY(shown(tab.recordingToggle()));
        QVERIFY(tab.recordingToggle()->isChecked());
    }

    // Recording off hides and disables nothing, and the pill still reports
    // only whether a model is set.
    void recordingHidesNothing()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        FlowModelTab tab(s);
        show(&tab);
        QCheckBox *recording = tab.recordingToggle();
        // Aims at the box near the left edge, because the middle of a wide check box may lie
        // outside the part that reacts to clicks.
        QTest::mouseClick(recording, Qt::LeftButton, {}, QPoint(8, recording->height() / 2));
        QVERIFY(!s->flowRecordingEnabled());
        // The label in the settings does report the switch, unlike the pill checked further down,
        // which stays at "Configured".
        QCOMPARE(s->flowModelLabel(), u"Recording off"_s);
        // The element type is spelled out because the pointers have different widget classes and
        // share only the QWidget base.
        for (QWidget *control : QList<QWidget *>{tab.providerGrid(), tab.modelField(), tab.baseURLField(),
                                                 tab.apiKeyField(), tab.temperatureSlider(), tab.thinkingToggle(),
                                                 tab.numberField(u"Flow Candidates"_s)}) {
            QVERIFY(shown(control));
            QVERIFY(control->isEnabled());
        }
        QCOMPARE(tab.statusPill()->title(), u"Configured"_s);
        // Being enabled is not enough: an edit made with recording off must still reach the
        // settings.
        retype(tab.modelField(), u"flow-model"_s);
        QCOMPARE(s->flowLLMModel(), u"flow-model"_s);
    }

    // A card sets provider, protocol and the one base URL; the model stays.
    void anthropicCard()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        FlowModelTab tab(s);
        show(&tab);
        clickCard(tab.page(), tab.providerGrid(), u"anthropic"_s);
        QCOMPARE(s->flowLLMProvider(), u"anthropic"_s);
        QCOMPARE(s->flowLLMAPI(), u"anthropic"_s);
        // The expected address comes from the preset table, so this checks that the card copies it
        // and does not fix its value.
        QCOMPARE(s->flowLLMBaseURL(), findLLMProviderPreset(u"anthropic"_s)->baseURL);
        QCOMPARE(s->flowLLMModel(), u"Spark-X2.5-4B-OptiQ-4bit"_s);
        QCOMPARE(tab.baseURLField()->text(), s->flowLLMBaseURL());
        QCOMPARE(tab.apiKeyTitle()->text(), u"API key"_s);
        QCOMPARE(selectedCards(tab.providerGrid()), QStringList{u"anthropic"_s});
    }

    // The picker switches the key shown between the two slots and copies
    // nothing across; Gemini hides the base URL, which keeps its value.
    void protocolSwitchesKeySlot()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        FlowModelTab tab(s);
        show(&tab);
        clickCard(tab.page(), tab.providerGrid(), u"openai-compatible"_s);
        QVERIFY(shown(tab.wireProtocolPicker()));
        // No key has been typed yet, so the mark is hidden; it appears as soon as the field below
        // is filled.
        QVERIFY(!shown(tab.apiKeyMark()));
        retype(tab.apiKeyField(), u"sk-flow"_s);
        QVERIFY(shown(tab.apiKeyMark()));
        QCOMPARE(tab.apiKeyMark()->toolTip(), u"An API key is configured"_s);

        QComboBox *picker = tab.wireProtocolPicker();
        picker->setFocus();
        // End moves a focused combo box to its last entry without opening the popup, and that
        // entry is Gemini. Home, further down, returns to the first one.
        QTest::keyClick(picker, Qt::Key_End);
        QCOMPARE(s->flowLLMAPI(), u"gemini"_s);
        QCOMPARE(tab.apiKeyField()->text(), QString());
        // The getter reads the slot of the current protocol, so it is empty here while "sk-flow"
        // stays in the other slot until the picker goes back.
        QCOMPARE(s->flowLLMAPIKey(), QString());
        QVERIFY(!shown(tab.baseURLField()));
        QCOMPARE(s->flowLLMBaseURL(), u"http://127.0.0.1:8000/v1"_s);
        QTest::keyClick(picker, Qt::Key_Home);
        QCOMPARE(tab.apiKeyField()->text(), u"sk-flow"_s);
        QVERIFY(shown(tab.baseURLField()));
    }

    // Three columns, the third "Flow Candidates"; numbers in the locale's
    // format, parsed the same way, unclamped.
    void generation()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        FlowModelTab tab(s);
        show(&tab);
        QLineEdit *timeout = tab.numberField(u"Timeout"_s);
        QLineEdit *maxTokens = tab.numberField(u"Max Tokens"_s);
        QLineEdit *candidates = tab.numberField(u"Flow Candidates"_s);
        // Stops the test here if a title finds no field, since the pointers are dereferenced from
        // the next line on.
        QVERIFY(timeout && maxTokens && candidates);
        QCOMPARE(candidates->placeholderText(), u"Count"_s);
        // Positions are mapped to the tab first, because x values are comparable only in one
        // shared coordinate system.
        QVERIFY(timeout->mapTo(&tab, QPoint()).x() < maxTokens->mapTo(&tab, QPoint()).x());
        QVERIFY(maxTokens->mapTo(&tab, QPoint()).x() < candidates->mapTo(&tab, QPoint()).x());
        QCOMPARE(timeout->text(), u"120"_s);
        QCOMPARE(maxTokens->text(), u"900"_s);
        // The comma is a group separator in the US locale set by initTestCase, so this reads as
        // 12000. A locale with a decimal comma would read it differently.
        retype(maxTokens, u"12,000"_s);
        QCOMPARE(s->flowLLMMaxTokens(), 12000);
        retype(candidates, u"2"_s);
        QCOMPARE(s->flowLLMCandidateLimit(), 2);
        // The setting keeps the 2 that was typed while the environment carries 4, so the number is
        // adjusted on the way out and not on entry.
        QCOMPARE(s->environment().value(u"RAG_FLOW_LLM_CANDIDATE_LIMIT"_s), u"4"_s);
        QCOMPARE(tab.thinkingToggle()->text(), u"Enable thinking mode"_s);
    }

    // A stored value between steps is shown as it is and not written back.
    void storedTemperatureStays()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setFlowLLMTemperature(0.123);
        // Created after the test's own write, so that one is not counted, and before the tab, so a
        // write while the tab is built or shown would be.
        QSignalSpy writes(s, &AppSettings::flowLLMTemperatureChanged);
        FlowModelTab tab(s);
        show(&tab);
        // Only the text is rounded, 0.123 to two decimals; the stored number must stay exact.
        QCOMPARE(tab.temperatureValue()->text(), u"0.12"_s);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(s->flowLLMTemperature(), 0.123);
    }

    // Uses untouched default settings and compares nothing itself.
    void screenshot()
    {
        SettingsFixture f;
        FlowModelTab tab(f.settings());
        saveScreenshot(&tab, u"flow-model-tab"_s);
    }
};

// Creates the application object that the widgets and the simulated input need.
QTEST_MAIN(TestFlowModelTab)
#include "tst_FlowModelTab.moc"
