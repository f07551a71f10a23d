/*
 * Checks the embedding settings tab in both directions: what it shows for settings already stored,
 * and what card clicks and typing write back into them. The look test is table-driven: it prepares
 * the settings, builds the tab and compares its widgets with one data row. The interactive tests
 * start from a new fixture and click through cards in sequence, so each later check depends on the
 * model, address and key left by earlier clicks. The tab is shown before it is clicked or tested
 * for visible rows.
 */
#include "SettingsFixture.h"
#include "SettingsTabDriver.h"

#include "settings/EmbeddingModelTab.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace SettingsTabDriver;

namespace {

// The lookup result is dereferenced unchecked, so the id must name an existing preset.
QString embeddingURL(const QString &id)
{
    return findEmbeddingProviderPreset(id)->baseURL;
}

} // namespace

class TestEmbeddingModelTab : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test and fixes the locale, so text that depends on it does not
    // vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void look_data()
    {
        // `preset`: the card chosen first ("" for none); `provider`: a value
        // stored afterwards ("" to leave it).
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("provider");
        // Ids of the cards expected to be selected; an empty list means that none is.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("rows"); // "local", "remote" or "hash"
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("baseURL");
        QTest::addColumn<QString>("keyTitle");
        // Names the key slot whose seeded key the field must hold, which shows which slot the mode
        // picked. It is compared for the hash and local rows too, although their remote rows are
        // hidden.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("caption");
        const QString compatible = u"The endpoint must expose the OpenAI-compatible /embeddings API."_s;
        // Key title and caption stay empty here because they are compared only when the remote
        // rows are shown.
        QTest::newRow("fresh") << "" << "" << QStringList{"hash"} << "Built-in Hash" << "number" << "hash" << ""
                               << false << "" << "embedAPIKey" << "";
        QTest::newRow("local") << "local" << "" << QStringList{"local"} << "Sentence Transformers"
                               << "desktopcomputer" << "local" << "sentence-transformers/all-MiniLM-L6-v2" << false
                               << "" << "embedAPIKey" << "";
        // The model name here is the placeholder, not the stored model: geminiCrossing shows that
        // clicking this card leaves the stored default in place.
        QTest::newRow("openai") << "openai" << "" << QStringList{"openai"} << "OpenAI" << "sparkles" << "remote"
                                << "text-embedding-3-small" << true << "API key" << "embedAPIKey" << compatible;
        QTest::newRow("gemini protocol")
            << "gemini" << "" << QStringList{"gemini"} << "Google Gemini" << "sparkles" << "remote"
            << "gemini-embedding-001" << false << "API key" << "embedAPIKey.gemini"
            << "Uses the Google AI Studio endpoint.";
        QTest::newRow("openai-compatible (custom)")
            << "custom" << "" << QStringList{"custom"} << "Custom" << "slider.horizontal.3" << "remote"
            << "Embedding model ID" << true << "API key (optional)" << "embedAPIKey" << compatible;
        // A provider that names no row: the first (hash) row stands in and
        // no card is selected; the key slot still follows embedMode.
        QTest::newRow("unknown provider") << "gemini" << "vanished" << QStringList{} << "Built-in Hash" << "number"
                                          << "hash" << "" << false << "" << "embedAPIKey.gemini" << "";
    }

    void look()
    {
        QFETCH(QString, preset);
        QFETCH(QString, provider);
        QFETCH(QStringList, selected);
        QFETCH(QString, pill);
        QFETCH(QString, symbol);
        QFETCH(QString, rows);
        QFETCH(QString, placeholder);
        QFETCH(bool, baseURL);
        QFETCH(QString, keyTitle);
        QFETCH(QString, slot);
        QFETCH(QString, caption);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // The keys go in before the preset, so the mode the preset leaves behind is the one the
        // tab reads.
        seedKeys(s, &AppSettings::embedMode, &AppSettings::setEmbedMode, &AppSettings::setEmbedAPIKey);
        if (!preset.isEmpty())
            s->applyEmbeddingProviderPreset(preset);
        // Written after the preset on purpose: the "unknown provider" row needs the Gemini mode
        // with its key slot together with a provider that has no card.
        if (!provider.isEmpty())
            s->setEmbedProvider(provider);
        // Built only once the settings are complete, so the checks cover the state the tab starts
        // in and not its reaction to later changes.
        EmbeddingModelTab tab(s);
        show(&tab);

        QCOMPARE(selectedCards(tab.providerGrid()), selected);
        QCOMPARE(tab.providerSymbol()->symbol(), symbol);
        QCOMPARE(tab.providerSymbol()->tint(), AppTheme::accent());
        QCOMPARE(tab.connectionSymbol()->symbol(), symbol);
        QCOMPARE(tab.connectionPill()->title(), pill);
        QCOMPARE(tab.connectionPill()->icon(), symbol);
        // The pill has the same secondary tint in all rows, while the provider symbol has the
        // accent tint.
        QCOMPARE(tab.connectionPill()->tint(), AppTheme::secondaryText());
        // The three comparisons together require exactly one group to be visible: for "remote" the
        // local and hash groups must both be hidden.
        QCOMPARE(shown(tab.localRows()), rows == "local"_L1);
        QCOMPARE(shown(tab.remoteRows()), rows == "remote"_L1);
        QCOMPARE(shown(tab.hashRows()), rows == "hash"_L1);
        if (rows == "local"_L1)
            QCOMPARE(tab.localModelField()->placeholderText(), placeholder);
        if (rows == "remote"_L1) {
            QCOMPARE(tab.remoteModelField()->placeholderText(), placeholder);
            QCOMPARE(shown(tab.baseURLField()), baseURL);
            // Holds for Gemini as well, where the field itself is hidden.
            QCOMPARE(tab.baseURLField()->placeholderText(), QString());
            QCOMPARE(tab.apiKeyTitle()->text(), keyTitle);
            QCOMPARE(tab.remoteCaption()->text(), caption);
        }
        QCOMPARE(tab.apiKeyField()->text(), seededKey(slot));
        // No key mark on this tab, set key or not.
        QVERIFY(tab.apiKeyField()->parentWidget()->findChildren<SymbolView *>().isEmpty());
    }

    // OpenAI keeps the default model; crossing to and from Gemini replaces it.
    void geminiCrossing()
    {
        // Locals are destroyed in reverse order, so declaring the fixture first lets the tab go
        // before the settings it was given.
        SettingsFixture f;
        AppSettings *s = f.settings();
        EmbeddingModelTab tab(s);
        show(&tab);
        clickCard(tab.page(), tab.providerGrid(), u"openai"_s);
        // The click changes the address but not the model, so the default stays although the card
        // suggests another name as its placeholder.
        QCOMPARE(s->remoteEmbedModel(), u"nomic-embed-text-v1.5"_s);
        QCOMPARE(s->embedBaseURL(), embeddingURL(u"openai"_s));
        QCOMPARE(tab.baseURLField()->text(), embeddingURL(u"openai"_s));
        // Typed while OpenAI is selected, so it lands in that slot; the last check of this test
        // relies on it still being there.
        retype(tab.apiKeyField(), u"sk-embed"_s);
        QCOMPARE(s->embedAPIKey(), u"sk-embed"_s);

        clickCard(tab.page(), tab.providerGrid(), u"gemini"_s);
        QCOMPARE(s->remoteEmbedModel(), u"gemini-embedding-001"_s);
        QCOMPARE(tab.remoteModelField()->text(), u"gemini-embedding-001"_s);
        QVERIFY(!shown(tab.baseURLField()));
        QCOMPARE(tab.remoteCaption()->text(), u"Uses the Google AI Studio endpoint."_s);
        QCOMPARE(tab.apiKeyField()->text(), QString()); // the Gemini slot, nothing copied
        // The getter follows the current mode: it returns the empty Gemini slot although
        // "sk-embed" was stored a few steps earlier.
        QCOMPARE(s->embedAPIKey(), QString());

        clickCard(tab.page(), tab.providerGrid(), u"openai"_s);
        // The model from before the crossing is not restored: nomic-embed-text-v1.5 became
        // gemini-embedding-001, and the way back gives OpenAI's own text-embedding-3-small.
        QCOMPARE(s->remoteEmbedModel(), u"text-embedding-3-small"_s);
        QCOMPARE(tab.apiKeyField()->text(), u"sk-embed"_s);
    }

    // Between two non-Gemini rows the model stays and the address changes;
    // choosing a card again puts its address back.
    void localServers()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        EmbeddingModelTab tab(s);
        show(&tab);
        clickCard(tab.page(), tab.providerGrid(), u"lmstudio"_s);
        QCOMPARE(s->remoteEmbedModel(), u"nomic-embed-text-v1.5"_s);
        QCOMPARE(tab.remoteModelField()->placeholderText(), u"Loaded embedding model"_s);
        clickCard(tab.page(), tab.providerGrid(), u"ollama"_s);
        QCOMPARE(s->remoteEmbedModel(), u"nomic-embed-text-v1.5"_s);
        QCOMPARE(s->embedBaseURL(), u"http://127.0.0.1:11434/v1"_s);
        retype(tab.baseURLField(), u"http://lan:11434/v1"_s);
        QCOMPARE(s->embedBaseURL(), u"http://lan:11434/v1"_s);
        // The card is already selected, so this click must apply the preset again and not be
        // ignored as no change.
        clickCard(tab.page(), tab.providerGrid(), u"ollama"_s);
        QCOMPARE(tab.baseURLField()->text(), u"http://127.0.0.1:11434/v1"_s);
    }

    // The hash card writes "hash" as the remote model; Custom keeps it.
    void hashThenCustom()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        EmbeddingModelTab tab(s);
        show(&tab);
        // Starts from a card that keeps the default model, so the hash click has a different value
        // to overwrite.
        clickCard(tab.page(), tab.providerGrid(), u"openai"_s);
        clickCard(tab.page(), tab.providerGrid(), u"hash"_s);
        QCOMPARE(s->remoteEmbedModel(), u"hash"_s);
        QVERIFY(shown(tab.hashRows()));
        clickCard(tab.page(), tab.providerGrid(), u"custom"_s);
        QCOMPARE(s->remoteEmbedModel(), u"hash"_s);
        QCOMPARE(tab.remoteModelField()->text(), u"hash"_s);
        QCOMPARE(tab.apiKeyTitle()->text(), u"API key (optional)"_s);
        QCOMPARE(s->embedBaseURL(), embeddingURL(u"custom"_s));
    }

    // Local mode: the default model kept or refilled; downloads off export
    // RAG_OFFLINE "1".
    void local()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        EmbeddingModelTab tab(s);
        show(&tab);
        QCOMPARE(tab.providerGrid()->card(u"local"_s)->subtitle(), u"Run locally on this computer"_s);
        clickCard(tab.page(), tab.providerGrid(), u"local"_s);
        QCOMPARE(tab.localModelField()->text(), u"sentence-transformers/all-MiniLM-L6-v2"_s);
        QVERIFY(tab.allowDownloadToggle()->isChecked());
        // The variable is the inverse of the checkbox: downloads allowed gives "0", downloads off
        // gives "1".
        QCOMPARE(s->environment().value(u"RAG_OFFLINE"_s), u"0"_s);
        QCheckBox *download = tab.allowDownloadToggle();
        // Clicks near the left edge at half height, where the box is drawn. A check box reacts
        // only over its box and label, so the centre of a wide widget could miss.
        QTest::mouseClick(download, Qt::LeftButton, {}, QPoint(8, download->height() / 2));
        QVERIFY(!s->allowDownload());
        QCOMPARE(s->environment().value(u"RAG_OFFLINE"_s), u"1"_s);

        retype(tab.localModelField(), QString());
        // Local is already selected and its model now empty; choosing it again fills in the
        // default. A name that is not empty, such as "my/model" below, survives the same click.
        clickCard(tab.page(), tab.providerGrid(), u"local"_s);
        QCOMPARE(s->localEmbedModel(), u"sentence-transformers/all-MiniLM-L6-v2"_s);
        retype(tab.localModelField(), u"my/model"_s);
        clickCard(tab.page(), tab.providerGrid(), u"local"_s);
        QCOMPARE(s->localEmbedModel(), u"my/model"_s);

        // Other modes do not pass the download setting.
        clickCard(tab.page(), tab.providerGrid(), u"openai"_s);
        // Tests for absence, not for a value: downloads are still off from the click above, yet
        // the variable must be left out altogether.
        QVERIFY(!s->environment().contains(u"RAG_OFFLINE"_s));
        QVERIFY(!shown(tab.allowDownloadToggle()));
    }

    // Compares nothing itself; the OpenAI preset is applied first so that the remote rows are the
    // ones pictured.
    void screenshot()
    {
        SettingsFixture f;
        f.settings()->applyEmbeddingProviderPreset(u"openai"_s);
        EmbeddingModelTab tab(f.settings());
        saveScreenshot(&tab, u"embedding-model-tab"_s);
    }
};

// The tab is a widget and needs the application object this main creates. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEmbeddingModelTab)
#include "tst_EmbeddingModelTab.moc"
