/*
 * Checks the context model tab against its settings in three ways: how it looks for several stored
 * providers, how the memory limits are laid out, and how typed values travel to the settings and
 * on to environment(), the exported variables. The look test is table driven: look_data() names a
 * fixture, setUp() turns that name into settings, and RoleTabLook::verify() compares the tab with
 * the row. Each test owns a fresh SettingsFixture, declared before the tab so that the settings
 * outlive it.
 */
#include "SettingsFixture.h"
#include "RoleTabLook.h"
#include "SettingsTabDriver.h"

#include "settings/ContextModelTab.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace SettingsTabDriver;

class TestContextModelTab : public QObject
{
    Q_OBJECT

    static void setUp(AppSettings *s, const QString &fixture)
    {
        // The names must match those in look_data(). "fresh" matches no branch and so tests the
        // defaults. Two of the others call a single setter, while the two card fixtures apply a
        // whole preset, as a click on the card would.
        if (fixture == "gemini protocol"_L1)
            s->setContextLLMAPI(u"gemini"_s);
        else if (fixture == "gemini card"_L1)
            s->applyContextProviderPreset(u"gemini"_s);
        else if (fixture == "openai-compatible"_L1)
            s->applyContextProviderPreset(u"openai-compatible"_s);
        else if (fixture == "unknown provider"_L1)
            s->setContextLLMProvider(u"my-gateway"_s);
    }

private slots:
    // The thousands separator depends on the locale: the tests expect "1,100" to be shown and
    // "2,500" to be read as 2500.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row must give its values in the order in which RoleTabLook::addColumns() declares the
    // columns; QTestLib matches them by position.
    void look_data()
    {
        RoleTabLook::addColumns();
        QTest::newRow("fresh") << "fresh" << QStringList{"lmstudio"} << "Configured" << "LM Studio"
                               << "rectangle.3.group" << "Loaded LM Studio model" << true
                               << "http://127.0.0.1:1234/v1" << "API key (optional)" << "contextLLMAPIKey" << false;
        // Changing the protocol alone keeps the LM Studio card, its symbol, its model hint and its
        // URL. What moves is the key slot, which follows the protocol and not the provider.
        QTest::newRow("gemini protocol")
            << "gemini protocol" << QStringList{"lmstudio"} << "Configured" << "LM Studio" << "rectangle.3.group"
            << "Loaded LM Studio model" << false << "http://127.0.0.1:1234/v1" << "API key (optional)"
            << "contextLLMAPIKey.gemini" << false;
        // Applying the card changes provider, protocol and URL together, so here the key slot and
        // the visible texts agree on Gemini.
        QTest::newRow("gemini card") << "gemini card" << QStringList{"gemini"} << "Configured" << "Google Gemini"
                                     << "sparkles" << "Gemini model ID" << false
                                     << findLLMProviderPreset(u"gemini"_s)->baseURL << "API key"
                                     << "contextLLMAPIKey.gemini" << false;
        QTest::newRow("openai-compatible")
            << "openai-compatible" << QStringList{"openai-compatible"} << "Configured" << "OpenAI Compatible"
            << "slider.horizontal.3" << "Model ID" << true << "http://127.0.0.1:8000/v1" << "API key (optional)"
            << "contextLLMAPIKey" << true;
        // A provider without a preset reads like the OpenAI-compatible one, with the same name,
        // symbol, hint and URL, but no card is selected.
        QTest::newRow("unknown provider")
            << "unknown provider" << QStringList{} << "Configured" << "OpenAI Compatible" << "slider.horizontal.3"
            << "Model ID" << true << "http://127.0.0.1:8000/v1" << "API key (optional)" << "contextLLMAPIKey" << false;
    }

    void look()
    {
        QFETCH(QString, fixture);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // The keys are seeded first because this helper is handed the protocol setter too; the
        // fixture applied next has the last word on the protocol.
        seedKeys(s, &AppSettings::contextLLMAPI, &AppSettings::setContextLLMAPI, &AppSettings::setContextLLMAPIKey);
        setUp(s, fixture);
        ContextModelTab tab(s);
        show(&tab);
        // The expected base URL is read after the fixture is applied, so it is the value the tab
        // was built from.
        RoleTabLook::verify(tab, s->contextLLMBaseURL());
        QCOMPARE(tab.statusPill()->tint(), AppTheme::systemGreen());
        // The key mark shows for a set key and carries no hover help here.
        QVERIFY(shown(tab.apiKeyMark()));
        QCOMPARE(tab.apiKeyMark()->toolTip(), QString());
    }

    // A model name of spaces counts as no model. The pill turns orange, and the variable is left
    // out of the export altogether instead of being sent blank.
    void blankModel()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        ContextModelTab tab(s);
        show(&tab);
        retype(tab.modelField(), u"   "_s);
        QCOMPARE(tab.statusPill()->title(), u"Not configured"_s);
        QCOMPARE(tab.statusPill()->tint(), AppTheme::systemOrange());
        QVERIFY(!s->environment().contains(u"RAG_CONTEXT_LLM_MODEL"_s));
        // Emptying the key removes it and its mark.
        retype(tab.apiKeyField(), u"k"_s);
        QVERIFY(shown(tab.apiKeyMark()));
        retype(tab.apiKeyField(), QString());
        QCOMPARE(s->contextLLMAPIKey(), QString());
        QVERIFY(!shown(tab.apiKeyMark()));
    }

    // The memory limits: four columns in one vertically centred row, help
    // lines in caption2, "Max tokens" with a lower-case t; the timeout field
    // has no label of its own and stands beside "Enable thinking".
    void memoryLimits()
    {
        SettingsFixture f;
        ContextModelTab tab(f.settings());
        show(&tab);
        QStringList labels;
        int helpLines = 0;
        for (QLabel *label : tab.memoryLimitsRow()->findChildren<QLabel *>()) {
            // A column's title is tied to its field as a buddy; a label without one is a help
            // line. This tells the two apart without relying on their texts.
            if (label->buddy()) {
                labels << label->text();
            } else {
                QCOMPARE(label->font(), AppFont::style(AppFont::TextStyle::Caption2));
                ++helpLines;
            }
        }
        // findChildren() lists the labels in child order, so this comparison also fixes the order
        // of the columns.
        QCOMPARE(labels, (QStringList{"Requests", "Turns / request", "Previous episodes", "Max tokens"}));
        // Four columns but three help lines: "Max tokens" has none, which is why its column is the
        // one compared for centring below.
        QCOMPARE(helpLines, 3);
        const QStringList units{"Count", "Count", "Count", "Tokens"};
        QList<int> centres;
        for (int i = 0; i < labels.size(); ++i) {
            QLineEdit *field = tab.numberField(labels.at(i));
            QVERIFY(field);
            QCOMPARE(field->placeholderText(), units.at(i));
            // geometry() is relative to the parent widget, so these centres can be compared only
            // because the columns stand in the same row.
            QWidget *column = field->parentWidget();
            centres << column->geometry().center().y();
        }
        QCOMPARE(centres.at(3), centres.at(0)); // the help-less column is centred, not top-aligned
        QCOMPARE(tab.numberField(u"Requests"_s)->text(), u"20"_s);
        QCOMPARE(tab.numberField(u"Max tokens"_s)->text(), u"1,100"_s);

        QCOMPARE(tab.timeoutField()->placeholderText(), u"Timeout"_s);
        QCOMPARE(tab.timeoutField()->text(), u"120"_s);
        for (QLabel *label : tab.findChildren<QLabel *>())
            QVERIFY(label->buddy() != tab.timeoutField()); // no label or unit above it
        QCOMPARE(tab.thinkingToggle()->text(), u"Enable thinking"_s);
        // Having the same parent widget is what shows that the two share a row.
        QCOMPARE(tab.thinkingToggle()->parentWidget(), tab.timeoutField()->parentWidget());
        QCOMPARE(tab.temperatureValue()->text(), u"0.10"_s);
        // alignment() is a set of flags that may also hold a vertical part, so the horizontal bit
        // is tested by itself.
        QVERIFY(tab.temperatureValue()->alignment() & Qt::AlignHCenter);
    }

    // "stored" is what the form keeps and "exported" what the clamp makes of it. Requests have a
    // floor of 1, so 0 becomes 1; turns stop at 100, so 250 becomes 100; the lookback has a floor
    // of 0, so -2 becomes 0 while a typed 0 passes unchanged.
    void limitsReachTheExportClamped_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("exported");
        QTest::newRow("lookback off") << "Previous episodes" << "0" << "RAG_CONTEXT_LOOKBACK_REQUESTS" << 0LL << "0";
        QTest::newRow("no requests") << "Requests" << "0" << "RAG_CONTEXT_MAX_REQUESTS" << 0LL << "1";
        QTest::newRow("many turns") << "Turns / request" << "250" << "RAG_CONTEXT_MAX_TURNS" << 250LL << "100";
        QTest::newRow("negative lookback") << "Previous episodes" << "-2" << "RAG_CONTEXT_LOOKBACK_REQUESTS" << -2LL
                                           << "0";
        // The separator is accepted on input but must not reach the variable, which carries plain
        // digits.
        QTest::newRow("grouped tokens") << "Max tokens" << "2,500" << "RAG_CONTEXT_LLM_MAX_TOKENS" << 2500LL << "2500";
    }

    // The form stores what is typed; only the export clamps.
    void limitsReachTheExportClamped()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, variable);
        QFETCH(qint64, stored);
        QFETCH(QString, exported);
        SettingsFixture f;
        ContextModelTab tab(f.settings());
        show(&tab);
        retype(tab.numberField(label), typed);
        QCOMPARE(f.settings()->environment().value(variable), exported);
        // Built after the typing, because it copies the current values.
        const QMap<QString, qint64> storedValues{
            {u"Requests"_s, f.settings()->contextMaxRequests()},
            {u"Turns / request"_s, f.settings()->contextMaxTurns()},
            {u"Previous episodes"_s, f.settings()->contextLookbackRequests()},
            {u"Max tokens"_s, f.settings()->contextLLMMaxTokens()},
        };
        // value() returns 0 for a label that is not in the map, which would match the rows that
        // store 0. Each label used in the data therefore needs an entry above.
        QCOMPARE(storedValues.value(label), stored);
    }

    // The tool-trace note is a plain caption, with no symbol beside it.
    void toolTraceNote()
    {
        SettingsFixture f;
        ContextModelTab tab(f.settings());
        show(&tab);
        QLabel *note = nullptr;
        for (QLabel *label : tab.findChildren<QLabel *>()) {
            // Compared with the tab's own constant, so rewording the note does not break the test.
            if (label->text() == ContextModelTab::toolTraceNote)
                note = label;
        }
        QVERIFY(note);
        // A note with a symbol beside it would sit in a row widget of its own; having the card as
        // direct parent rules that out.
        QVERIFY(qobject_cast<SurfaceCard *>(note->parentWidget())); // a row of the card itself
        QVERIFY(shown(note));
    }

    void screenshot()
    {
        SettingsFixture f;
        // Nothing is set beforehand, so the picture shows the tab with its default values.
        ContextModelTab tab(f.settings());
        saveScreenshot(&tab, u"context-model-tab"_s);
    }
};

QTEST_MAIN(TestContextModelTab)
#include "tst_ContextModelTab.moc"
