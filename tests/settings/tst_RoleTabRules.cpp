/*
 * Checks the rules that decide what the model role tabs show, as plain functions without widgets.
 * Most tests write a provider, protocol or model into AppSettings, ask a rule for the resulting
 * look and compare it field by field; others pass strings and numbers straight in. Two ideas
 * recur: an id that matches no preset still gets a fallback row to draw, while the selection and
 * some other checks go by the stored id. The last tests cover the conversions between stored
 * numbers, slider positions and text in a given locale.
 */
#include "SettingsFixture.h"

#include "settings/RoleTabRules.h"

#include <QtTest>

using namespace RoleTabRules;
// These types appear as table columns below, and QFETCH needs them known to the metatype system.
Q_DECLARE_METATYPE(RoleTabRules::ChatEndpoint)
Q_DECLARE_METATYPE(PillLook)

namespace QTest {
// Gives QCOMPARE readable text for a SummaryRow when a comparison fails. It has to come before the
// first comparison of that type, or the general version would be used instead.
template <>
inline char *toString(const RoleTabRules::SummaryRow &row)
{
    // QtTest frees the returned text with delete[], so it must be a qstrdup() copy. The temporary
    // QByteArray lives until the end of this statement, long enough for the copy.
    return qstrdup(QStringLiteral("%1 | %2 | %3 | %4")
                       .arg(row.title, row.value, row.symbol, row.configured ? "configured" : "not configured")
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestRoleTabRules : public QObject
{
    Q_OBJECT

private slots:
    void rolePreset_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("keyTitle");
        QTest::addColumn<bool>("picker");
        // A key is required here, so the title has no "(optional)". The protocol picker is left to
        // the OpenAI-compatible row, where the service alone does not settle the protocol.
        QTest::newRow("anthropic") << "anthropic" << "anthropic" << "API key" << false;
        QTest::newRow("local") << "ollama" << "ollama" << "API key (optional)" << false;
        QTest::newRow("compatible") << "openai-compatible" << "openai-compatible" << "API key (optional)" << true;
        // The other roles compare exactly: "custom" names no row and falls back.
        QTest::newRow("custom") << "custom" << "openai-compatible" << "API key (optional)" << true;
        QTest::newRow("other case") << "Anthropic" << "openai-compatible" << "API key (optional)" << true;
        // An empty provider is handled like any other unlisted id and does not need a special case
        // in the callers.
        QTest::newRow("empty") << "" << "openai-compatible" << "API key (optional)" << true;
    }

    void rolePreset()
    {
        QFETCH(QString, provider);
        QFETCH(QString, id);
        QFETCH(QString, keyTitle);
        QFETCH(bool, picker);
        const LLMProviderPreset preset = RoleTabRules::rolePreset(provider);
        QCOMPARE(preset.id, id);
        QCOMPARE(apiKeyTitle(preset), keyTitle);
        QCOMPARE(showsWireProtocolPicker(preset), picker);
        // A card is selected just when the stored id is exactly the preset's id. For "custom" the
        // preset is "openai-compatible", so that row is drawn but its card stays unselected.
        QCOMPARE(isCardSelected(provider, preset), provider == id);
    }

    // The chat role reads "custom" and unlisted ids as the OpenAI-compatible
    // row (placeholder, key title, picker, symbol) but selects no card.
    void chatRoleCustomProvider_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("custom") << "custom";
        QTest::newRow("unlisted") << "my-gateway";
    }

    void chatRoleCustomProvider()
    {
        QFETCH(QString, provider);
        SettingsFixture f;
        f.settings()->setLlmProvider(provider);
        // The chat role finds its preset through AppSettings instead of rolePreset(), so its
        // fallback is checked separately here.
        const LLMProviderPreset active = f.settings()->activeProvider();
        QCOMPARE(active.name, QStringLiteral("OpenAI Compatible"));
        QCOMPARE(active.modelPlaceholder, QStringLiteral("Model ID"));
        QCOMPARE(active.icon, QStringLiteral("slider.horizontal.3"));
        QCOMPARE(apiKeyTitle(active), QStringLiteral("API key (optional)"));
        QVERIFY(showsWireProtocolPicker(active));
        // Goes through the whole preset table, since looking at the fallback row alone would not
        // show that some other card is selected.
        for (const LLMProviderPreset &row : AppSettings::llmProviderPresets())
            QVERIFY(!isCardSelected(f.settings()->llmProvider(), row));
        // The first summary row is Chat. It must draw the same fallback symbol as the tab itself.
        QCOMPARE(configuredModels(*f.settings()).first().symbol, QStringLiteral("slider.horizontal.3"));
    }

    void chatEndpoint_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<ChatEndpoint>("endpoint");
        QTest::newRow("gemini") << "gemini" << ChatEndpoint::geminiCaption;
        QTest::newRow("openai") << "openai" << ChatEndpoint::openaiBaseURL;
        QTest::newRow("anthropic") << "anthropic" << ChatEndpoint::anthropicBaseURL;
        // Just the exact names "gemini" and "openai" have endpoints of their own. Anything else,
        // including an empty string or other capitals, is shown with the Anthropic base URL.
        QTest::newRow("other") << "bedrock" << ChatEndpoint::anthropicBaseURL;
        QTest::newRow("empty") << "" << ChatEndpoint::anthropicBaseURL;
        QTest::newRow("other case") << "Gemini" << ChatEndpoint::anthropicBaseURL;
    }

    void chatEndpoint()
    {
        QFETCH(QString, api);
        QFETCH(ChatEndpoint, endpoint);
        QCOMPARE(RoleTabRules::chatEndpoint(api), endpoint);
    }

    void wireProtocolsInOrder()
    {
        QStringList shown;
        // One string per protocol, so a swapped title, a wrong stored value or a changed order all
        // fail the same comparison.
        for (const WireProtocol &protocol : wireProtocols())
            shown << protocol.title + QLatin1Char('=') + protocol.value;
        QCOMPARE(shown, (QStringList{"OpenAI-compatible=openai", "Anthropic=anthropic", "Gemini=gemini"}));
    }

    void roleStatusPill()
    {
        QCOMPARE(RoleTabRules::roleStatusPill(QStringLiteral("m")),
                 (PillLook{"Configured", "checkmark.circle", SettingsTint::green}));
        // A model made of blanks and line breaks counts as missing, as an empty one does.
        QCOMPARE(RoleTabRules::roleStatusPill(QStringLiteral(" \n")),
                 (PillLook{"Not configured", "exclamationmark.triangle", SettingsTint::orange}));
    }

    // The five summary rows on fresh settings, then each rule's edge.
    void summaryDefaults()
    {
        SettingsFixture f;
        // The order of the rows is part of the contract: summaryRules() below reads them by index.
        const QList<SummaryRow> rows = configuredModels(*f.settings());
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0), (SummaryRow{"Chat", "Not configured", "slider.horizontal.3", false}));
        // Embedding and Reranking count as configured on fresh settings because the built-in hash
        // needs no model and a reranker that is off needs nothing.
        QCOMPARE(rows.at(1), (SummaryRow{"Embedding", "Built-in hash", "number", true}));
        QCOMPARE(rows.at(2), (SummaryRow{"Reranking", "Off", "bolt.slash", true}));
        QCOMPARE(rows.at(3), (SummaryRow{"Flow", "Spark-X2.5-4B-OptiQ-4bit", "rectangle.3.group", true}));
        QCOMPARE(rows.at(4), (SummaryRow{"Context", "Spark-X2.5-4B-OptiQ-4bit", "rectangle.3.group", true}));
    }

    void summaryRules()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Builds the list anew on every call, so each check sees the settings written just before
        // it.
        auto row = [s](int index) { return configuredModels(*s).at(index); };

        s->setLlmProvider(QStringLiteral("anthropic"));
        // The symbol follows the provider even while the model is blank; just the text and the
        // mark say that something is missing.
        s->setLlmModel(QStringLiteral(" \n "));
        QCOMPARE(row(0), (SummaryRow{"Chat", "Not configured", "bubble.left.and.bubble.right", false}));
        // Trimming is used to decide whether a model is present, not to change it: the row shows
        // the name with its blanks.
        s->setLlmModel(QStringLiteral(" claude "));
        QCOMPARE(row(0), (SummaryRow{"Chat", " claude ", "bubble.left.and.bubble.right", true}));

        // Embedding: orange only when the provider names no preset.
        s->setEmbedProvider(QStringLiteral("openai"));
        s->setEmbedMode(QStringLiteral("openai"));
        QCOMPARE(row(1).symbol, QStringLiteral("sparkles"));
        QVERIFY(row(1).configured);
        // The hash row stands in for the symbol, but here the mark turns false. A real "hash"
        // provider gives the same symbol and counts as configured.
        s->setEmbedProvider(QStringLiteral("vanished"));
        QCOMPARE(row(1).symbol, QStringLiteral("number"));
        QVERIFY(!row(1).configured);

        // Reranking: green while off, whatever the provider; on with "none" is not configured.
        s->setRerankEnabled(false);
        s->setRerankProvider(QStringLiteral("none"));
        QVERIFY(row(2).configured);
        // Switching on with no reranker chosen is the one combination here that is not configured.
        s->setRerankEnabled(true);
        QVERIFY(!row(2).configured);
        s->setRerankProvider(QStringLiteral("local"));
        QCOMPARE(row(2).symbol, QStringLiteral("desktopcomputer"));
        QVERIFY(row(2).configured);
        s->setRerankProvider(QStringLiteral("unlisted"));
        QCOMPARE(row(2).symbol, QStringLiteral("bolt.slash")); // the first row stands in
        // The check goes by the stored id, not by the row that stands in. "unlisted" borrows the
        // "none" row's symbol, yet it is not "none" and so counts as configured.
        QVERIFY(row(2).configured);

        // Flow: recording off changes the text, not the marks.
        s->setFlowRecordingEnabled(false);
        QCOMPARE(row(3), (SummaryRow{"Flow", "Recording off", "rectangle.3.group", true}));
        // Recording is still off at this point, so the mark depends on the model even while the
        // text would read "Recording off".
        s->setFlowLLMModel(QStringLiteral("  "));
        QVERIFY(!row(3).configured);
        // An unlisted provider falls back to the OpenAI-compatible row's symbol, as in the chat
        // role.
        s->setFlowLLMProvider(QStringLiteral("unlisted"));
        QCOMPARE(row(3).symbol, QStringLiteral("slider.horizontal.3"));

        s->setContextLLMProvider(QStringLiteral("openai"));
        s->setContextLLMModel(QString());
        QCOMPARE(row(4), (SummaryRow{"Context", "Not configured", "sparkles", false}));
    }

    void apiKeySlot_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("slot");
        // The Gemini protocol gets its own slot by adding ".gemini" to the base name. The other
        // protocols share the plain slot, so changing between them keeps the same key.
        QTest::newRow("gemini") << "gemini" << "flowLLMAPIKey.gemini";
        QTest::newRow("openai") << "openai" << "flowLLMAPIKey";
        QTest::newRow("anthropic") << "anthropic" << "flowLLMAPIKey";
        QTest::newRow("other case") << "Gemini" << "flowLLMAPIKey";
        QTest::newRow("empty") << "" << "flowLLMAPIKey";
    }

    void apiKeySlot()
    {
        QFETCH(QString, api);
        QFETCH(QString, slot);
        QCOMPARE(RoleTabRules::apiKeySlot(QStringLiteral("flowLLMAPIKey"), api), slot);
    }

    void roleConnection_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("baseURL");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("picker");
        // Runs the same cases for both roles, so a rule changed for one of them alone shows up as
        // a failing row.
        for (const char *role : {"flow", "context"}) {
            // The slot name is built from the role: "flow" gives "flowLLMAPIKey" and "context"
            // gives "contextLLMAPIKey".
            const QString key = QString::fromLatin1(role) + QStringLiteral("LLMAPIKey");
            // Adds a row named after role and case, fills the first column and returns the row so
            // that the caller can stream the rest. The explicit reference type matters: a plain
            // auto would try to return a copy instead of the row in the table.
            auto row = [role](const char *name) -> QTestData & { return QTest::addRow("%s %s", role, name) << QString::fromLatin1(role); };
            row("compatible") << "openai-compatible" << "openai" << "m" << "Configured" << "OpenAI Compatible" << true
                              << key << true;
            // Exact comparisons: no alias, no case folding.
            row("custom") << "custom" << "openai" << "m" << "Configured" << "OpenAI Compatible" << true << key
                          << false;
            row("other case") << "OpenAI-Compatible" << "openai" << "m" << "Configured" << "OpenAI Compatible"
                              << true << key << false;
            // Preset and protocol are independent. The name stays "Ollama", while the Gemini
            // protocol hides the base URL and moves the key to its own slot.
            row("gemini protocol") << "ollama" << "gemini" << "m" << "Configured" << "Ollama" << false
                                   << key + QStringLiteral(".gemini") << false;
            row("capital Gemini") << "ollama" << "Gemini" << "m" << "Configured" << "Ollama" << true << key << false;
            // A model of white space alone is not configured, but the rest of the connection is
            // still shown so that it can be filled in.
            row("blank model") << "anthropic" << "anthropic" << " \n\t" << "Not configured" << "Anthropic" << true
                               << key << false;
        }
    }

    // Flow and Context read their own settings through the same rules.
    void roleConnection()
    {
        QFETCH(QString, role);
        QFETCH(QString, provider);
        QFETCH(QString, api);
        QFETCH(QString, model);
        QFETCH(QString, status);
        QFETCH(QString, name);
        QFETCH(bool, baseURL);
        QFETCH(QString, slot);
        QFETCH(bool, picker);
        SettingsFixture f;
        AppSettings *s = f.settings();
        RoleConnectionLook look;
        if (role == QStringLiteral("flow")) {
            s->setFlowLLMProvider(provider);
            s->setFlowLLMAPI(api);
            s->setFlowLLMModel(model);
            look = flowConnection(*s);
            // Reads the other role after the writes. It must still show its default preset, which
            // proves that the two roles do not share settings.
            QCOMPARE(contextConnection(*s).connectionPill->title, QStringLiteral("LM Studio")); // untouched
        } else {
            s->setContextLLMProvider(provider);
            s->setContextLLMAPI(api);
            s->setContextLLMModel(model);
            look = contextConnection(*s);
            QCOMPARE(flowConnection(*s).connectionPill->title, QStringLiteral("LM Studio"));
        }
        QCOMPARE(look.status.title, status);
        // The pill is optional, since the trimmer has none. This check ends the test before the
        // pill is read.
        QVERIFY(look.connectionPill);
        QCOMPARE(look.connectionPill->title, name);
        // Pill and symbol are drawn from one preset, so they may not differ, even for a fallback
        // row.
        QCOMPARE(look.connectionPill->icon, look.connectionSymbol);
        QCOMPARE(look.connectionPill->tint, SettingsTint::secondary);
        QCOMPARE(look.showsBaseURL, baseURL);
        QCOMPARE(look.apiKeySlot, slot);
        QCOMPARE(look.showsWireProtocolPicker, picker);
    }

    void trimmerConnection_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("model");
        QTest::addColumn<PillLook>("status");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("baseURL");
        QTest::addColumn<QString>("keyTitle");
        QTest::addColumn<bool>("picker");
        // The trimmer words its states differently from the other roles: without a model it counts
        // as disabled, with the scissors on the pill instead of a warning sign.
        const PillLook disabled{"Disabled", "scissors", SettingsTint::orange};
        const PillLook configured{"Configured", "checkmark.circle", SettingsTint::green};
        QTest::newRow("fresh") << "lmstudio" << "openai" << "" << disabled << "Enter the model ID" << true
                               << "API key (optional)" << false;
        QTest::newRow("blank model") << "lmstudio" << "openai" << "  " << disabled << "Enter the model ID" << true
                                     << "API key (optional)" << false;
        // Blanks around the name do not matter here; one visible character is enough to enable the
        // trimmer.
        QTest::newRow("model") << "lmstudio" << "openai" << " m " << configured << "Enter the model ID" << true
                               << "API key (optional)" << false;
        QTest::newRow("compatible") << "openai-compatible" << "openai" << "" << disabled << "Model ID" << true
                                    << "API key (optional)" << true;
        // Placeholder and picker look for the exact id "openai-compatible". "custom" gets the
        // general placeholder and no picker, unlike the fallback used by rolePreset().
        QTest::newRow("custom") << "custom" << "openai" << "" << disabled << "Enter the model ID" << true
                                << "API key (optional)" << false;
        // The key title follows the protocol alone, not the preset's key need.
        QTest::newRow("openai card") << "openai" << "openai" << "" << disabled << "Enter the model ID" << true
                                     << "API key (optional)" << false;
        // The protocol hides the base URL and changes the key title, while the placeholder and the
        // picker still follow the provider. The picker has to stay, or there would be no way back
        // from Gemini in this tab state.
        QTest::newRow("gemini protocol") << "openai-compatible" << "gemini" << "" << disabled << "Model ID" << false
                                         << "Gemini API key" << true;
    }

    void trimmerConnection()
    {
        QFETCH(QString, provider);
        QFETCH(QString, api);
        QFETCH(QString, model);
        QFETCH(PillLook, status);
        QFETCH(QString, placeholder);
        QFETCH(bool, baseURL);
        QFETCH(QString, keyTitle);
        QFETCH(bool, picker);
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setTrimmerLLMProvider(provider);
        s->setTrimmerLLMAPI(api);
        s->setTrimmerLLMModel(model);
        const RoleConnectionLook look = RoleTabRules::trimmerConnection(*s);
        QCOMPARE(look.status, status);
        QCOMPARE(look.connectionSymbol, QStringLiteral("scissors"));
        // The trimmer reports its state through the status pill and the fixed scissors symbol, so
        // the connection pill must stay empty for every provider.
        QVERIFY(!look.connectionPill);
        QCOMPARE(look.modelPlaceholder, placeholder);
        QCOMPARE(look.showsBaseURL, baseURL);
        QCOMPARE(look.baseURLPlaceholder, QString());
        QCOMPARE(look.apiKeyTitle, keyTitle);
        // Derived from the protocol instead of given as a column, since the slot depends on
        // nothing else in the row.
        QCOMPARE(look.apiKeySlot, api == QStringLiteral("gemini") ? QStringLiteral("trimmerLLMAPIKey.gemini")
                                                                 : QStringLiteral("trimmerLLMAPIKey"));
        QCOMPARE(look.showsWireProtocolPicker, picker);
    }

    void chooseTrimmerProvider()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Set before any provider is chosen, so the last check can tell whether choosing one
        // touches the model.
        s->setTrimmerLLMModel(QStringLiteral("m"));
        // An id without a preset must not be stored. Afterwards the provider and the base URL
        // still read as the LM Studio ones.
        RoleTabRules::chooseTrimmerProvider(*s, QStringLiteral("no-such-row"));
        QCOMPARE(s->trimmerLLMProvider(), QStringLiteral("lmstudio"));
        QCOMPARE(s->trimmerLLMBaseURL(), QStringLiteral("http://localhost:1234/v1"));
        // A known id sets provider, protocol and base URL together, so they cannot point at
        // different services. The model is left as it was.
        RoleTabRules::chooseTrimmerProvider(*s, QStringLiteral("anthropic"));
        QCOMPARE(s->trimmerLLMProvider(), QStringLiteral("anthropic"));
        QCOMPARE(s->trimmerLLMAPI(), QStringLiteral("anthropic"));
        // Takes the address from the preset table, so an edit to the table does not need a second
        // edit here.
        QCOMPARE(s->trimmerLLMBaseURL(), findLLMProviderPreset(QStringLiteral("anthropic"))->baseURL);
        QCOMPARE(s->trimmerLLMModel(), QStringLiteral("m"));
    }

    void threshold_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        // A position is the value divided by the step of 0.05, so 0.85 gives 17.
        QTest::newRow("default") << 0.85 << 17 << "85%";
        QTest::newRow("bottom") << 0.1 << 2 << "10%";
        QTest::newRow("top") << 1.0 << 20 << "100%";
        // 0.05 would be position 1, which is below the slider's lowest position 2, so the handle
        // rests at 2 while the text still says 5%.
        QTest::newRow("below the slider") << 0.05 << 2 << "5%";
        // 0.123 / 0.05 is 2.46 and rounds to 2. The text is rounded on its own, from the value and
        // not from the position.
        QTest::newRow("between steps") << 0.123 << 2 << "12%";
        QTest::newRow("above") << 1.5 << 20 << "150%";
    }

    // The slider holds 0.1 to 1.0 in steps of 0.05; the text shows the value
    // as it is, a whole percent.
    void threshold()
    {
        QFETCH(double, value);
        QFETCH(int, position);
        QFETCH(QString, shown);
        QCOMPARE(sliderPosition(value, thresholdScale), position);
        QCOMPARE(formatPercent(value, QLocale(QLocale::English)), shown);
        // Converts the position back: 17 gives 0.85, or 85 percent, which is 17 * 5. For values
        // off the grid this is the slider's value, not the stored one.
        QCOMPARE(sliderValue(position, thresholdScale) * 100, position * 5.0);
    }

    void thresholdSteps()
    {
        // The scale's limits are positions, not thresholds, so they have to pass through
        // sliderValue() to become 0.1 and 1.0.
        QCOMPARE(sliderValue(thresholdScale.minimum, thresholdScale), 0.1);
        QCOMPARE(sliderValue(thresholdScale.maximum, thresholdScale), 1.0);
        QCOMPARE(sliderValue(17, thresholdScale), 0.85);
        QCOMPARE(sliderValue(0, thresholdScale), 0.1); // out of range clamps
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // Even a very narrow page gets one column; the count must not drop to zero.
        QTest::newRow("narrow") << 100 << 1;
        QTest::newRow("400") << 400 << 1;
        QTest::newRow("449") << 449 << 1;
        // Together with the row above this fixes the exact edge: one pixel more brings the second
        // column.
        QTest::newRow("450") << 450 << 2;
        QTest::newRow("700") << 700 << 3;
        QTest::newRow("910") << 910 << 4;
    }

    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(RoleTabRules::gridColumns(width), columns);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("integer"); // invalid: ignored
        QTest::addColumn<QVariant>("number");
        QTest::newRow("plain") << "en_US" << "2048" << QVariant(2048LL) << QVariant(2048.0);
        QTest::newRow("large") << "en_US" << "100000" << QVariant(100000LL) << QVariant(100000.0);
        QTest::newRow("grouped") << "en_US" << "100,000" << QVariant(100000LL) << QVariant(100000.0);
        // A fraction is refused as an integer instead of being cut to 2, while the number parser
        // takes it.
        QTest::newRow("fraction") << "en_US" << "2.5" << QVariant() << QVariant(2.5);
        // The comma is the decimal sign in German but the group separator in the "grouped" row, so
        // the locale decides what the same character means.
        QTest::newRow("german fraction") << "de_DE" << "2,5" << QVariant() << QVariant(2.5);
        QTest::newRow("negative") << "en_US" << "-3" << QVariant(-3LL) << QVariant(-3.0);
        QTest::newRow("letters") << "en_US" << "abc" << QVariant() << QVariant();
        QTest::newRow("empty") << "en_US" << "" << QVariant() << QVariant();
        // An infinite value is refused by both parsers, so it cannot reach the settings as a
        // number.
        QTest::newRow("not finite") << "en_US" << "inf" << QVariant() << QVariant();
    }

    // No range: whatever parses in the locale is taken as it is.
    void numbers()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QVariant, integer);
        QFETCH(QVariant, number);
        const QLocale l(locale);
        const auto parsedInteger = parseInteger(text, l);
        // An empty result means that the input is ignored. It is compared before the value, which
        // would be undefined to read when there is none.
        QCOMPARE(parsedInteger.has_value(), integer.isValid());
        if (parsedInteger)
            QCOMPARE(*parsedInteger, integer.toLongLong());
        const auto parsedNumber = parseNumber(text, l);
        QCOMPARE(parsedNumber.has_value(), number.isValid());
        if (parsedNumber)
            QCOMPARE(*parsedNumber, number.toDouble());
    }

    void temperature_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("default") << 0.1 << 2 << "0.10" << "0,10";
        QTest::newRow("zero") << 0.0 << 0 << "0.00" << "0,00";
        // 0.13 / 0.05 is 2.6, which rounds up to position 3. The text keeps 0.13, so showing a
        // value does not move it onto the grid.
        QTest::newRow("between steps") << 0.13 << 3 << "0.13" << "0,13";
        QTest::newRow("top") << 2.0 << 40 << "2.00" << "2,00";
        // 3.5 lies past the last position and the handle stops at 40, but the text still gives the
        // stored value.
        QTest::newRow("beyond") << 3.5 << 40 << "3.50" << "3,50";
    }

    void temperature()
    {
        QFETCH(double, value);
        QFETCH(int, position);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(temperatureSliderPosition(value), position);
        // The locale is passed in, so both decimal signs can be checked without touching the
        // default locale.
        QCOMPARE(formatTemperature(value, QLocale(QLocale::English)), english);
        QCOMPARE(formatTemperature(value, QLocale(QLocale::German)), german);
    }

    void temperatureRoundTrip()
    {
        QCOMPARE(temperatureForSliderPosition(0), 0.0);
        QCOMPARE(temperatureForSliderPosition(3), 0.15);
        QCOMPARE(temperatureForSliderPosition(40), 2.0);
        // Each position must survive the way to a temperature and back, or the handle would jump
        // after being moved. This needs rounding, not truncation: in doubles 0.15 / 0.05 comes out
        // just under 3 and would be cut to 2.
        for (int i = 0; i <= RoleTabRules::temperatureSteps; ++i)
            QCOMPARE(temperatureSliderPosition(temperatureForSliderPosition(i)), i);
    }
};

// These rules use settings and locales but no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestRoleTabRules)
#include "tst_RoleTabRules.moc"
