/*
 * Checks the provider preset tables that AppSettings offers and what applying a preset leaves in
 * the settings. The table tests compare rows by position with literal expectations, so row order
 * is part of the contract. The other tests build a SettingsTestStore, put an AppSettings on top of
 * its settings, call one of the apply methods or a label method, and then read the result through
 * getters or straight from the store. Whether a value is written before or after AppSettings is
 * constructed matters, because construction may already act on what is stored.
 */
#include "SettingsTestStore.h"

#include "client/AppSettings.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One expected row, shared by the three table tests. The field order has to match the braces in
// each expected list, since the rows are filled by position.
struct Row
{
    // kind is compared with protocolName for chat rows and with mode for embedding rows. baseURL
    // holds the whole address for rows without a key, but only the path for rows that need one.
    QString id, name, subtitle, kind, baseURL, placeholder;
    // Also decides how the chat and embedding loops read baseURL: true means path only, false
    // means exact match.
    bool requiresKey;
    QString icon;
};

// The outside providers' hosts are ours to choose; scheme and path are fixed.
bool isHttpsWithPath(const QString &url, const QString &path)
{
    const QUrl parsed(url);
    return parsed.scheme() == "https"_L1 && !parsed.host().isEmpty() && parsed.path() == path;
}

// The record that activeProvider() must fall back to, written out in full so that the fallback is
// not only compared with the table it came from. It also serves as the base for the copies in the
// comparison and hash test.
const LLMProviderPreset openAICompatible{u"openai-compatible"_s, u"OpenAI Compatible"_s,
                                         u"Custom OpenAI-compatible endpoint"_s, u"openai"_s,
                                         u"http://127.0.0.1:8000/v1"_s, u"Model ID"_s, false,
                                         u"slider.horizontal.3"_s};

} // namespace

class tst_ProviderPresets : public QObject
{
    Q_OBJECT

private slots:
    void llmTable();
    void embeddingTable();
    void rerankerTable();
    void recordsCompareAndHashOverEveryField();
    void activeProvider_data();
    void activeProvider();
    void unlistedIdsChangeNothing_data();
    void unlistedIdsChangeNothing();
    void chatPresetsInARow();
    void flowAndContextPresets();
    void embeddingPresetSequence();
    void embeddingHashThenOpenAIKeepsHash();
    void embeddingLocalKeepsTypedModel();
    void rerankerPresetSequence();
    void labels_data();
    void labels();
    void labelsForUnlistedProviders();
};

void tst_ProviderPresets::llmTable()
{
    // For openai, anthropic, gemini and openrouter the fifth entry is just a path, such as
    // "/api/v1"; the local rows carry their full loopback address.
    const QList<Row> expected = {
        {u"openai"_s, u"OpenAI"_s, u"Cloud API"_s, u"openai"_s, u"/v1"_s, u"OpenAI model ID"_s, true, u"sparkles"_s},
        {u"anthropic"_s, u"Anthropic"_s, u"Claude API"_s, u"anthropic"_s, u""_s, u"Claude model ID"_s, true,
         u"bubble.left.and.bubble.right"_s},
        {u"gemini"_s, u"Google Gemini"_s, u"Google AI Studio"_s, u"gemini"_s, u"/v1beta/openai"_s,
         u"Gemini model ID"_s, true, u"sparkles"_s},
        {u"openrouter"_s, u"OpenRouter"_s, u"Multi-model gateway"_s, u"openai"_s, u"/api/v1"_s, u"provider/model"_s,
         true, u"arrow.triangle.branch"_s},
        {u"ollama"_s, u"Ollama"_s, u"Local model runner"_s, u"openai"_s, u"http://127.0.0.1:11434/v1"_s,
         u"Ollama model name"_s, false, u"cube"_s},
        {u"lmstudio"_s, u"LM Studio"_s, u"Local / LAN models"_s, u"openai"_s, u"http://127.0.0.1:1234/v1"_s,
         u"Loaded LM Studio model"_s, false, u"rectangle.3.group"_s},
        {u"omlx"_s, u"oMLX"_s, u"Local Apple Silicon"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Your local oMLX model"_s, false, u"cpu"_s},
        {u"openai-compatible"_s, u"OpenAI Compatible"_s, u"Custom OpenAI-compatible endpoint"_s, u"openai"_s,
         u"http://127.0.0.1:8000/v1"_s, u"Model ID"_s, false, u"slider.horizontal.3"_s},
    };
    const QList<LLMProviderPreset> &table = AppSettings::llmProviderPresets();
    // Has to come before the loop: a failed QCOMPARE leaves the test, so expected.at(i) cannot run
    // past its end when the table has grown.
    QCOMPARE(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        const LLMProviderPreset &p = table.at(i);
        const Row &e = expected.at(i);
        QCOMPARE(p.id, e.id);
        QCOMPARE(p.name, e.name);
        QCOMPARE(p.subtitle, e.subtitle);
        QCOMPARE(p.protocolName, e.kind);
        if (e.requiresKey)
            QVERIFY2(isHttpsWithPath(p.baseURL, e.baseURL), qPrintable(p.baseURL));
        else
            QCOMPARE(p.baseURL, e.baseURL);
        QCOMPARE(p.modelPlaceholder, e.placeholder);
        QCOMPARE(p.requiresKey, e.requiresKey);
        QCOMPARE(p.icon, e.icon);
    }
    // Ties the constant to the last row through operator==, so the fallback tests and the table
    // cannot drift apart.
    QCOMPARE(table.at(7), openAICompatible);
}

void tst_ProviderPresets::embeddingTable()
{
    // The placeholder column is more than a hint here: applying a preset can store it as the model
    // name, which embeddingPresetSequence() relies on. Changing a text in this column therefore
    // changes what ends up in the settings.
    const QList<Row> expected = {
        {u"hash"_s, u"Built-in Hash"_s, u"No model or network"_s, u"hash"_s, u""_s, u"hash"_s, false, u"number"_s},
        {u"local"_s, u"Sentence Transformers"_s, u"Run locally on this computer"_s, u"local"_s, u""_s,
         u"sentence-transformers/all-MiniLM-L6-v2"_s, false, u"desktopcomputer"_s},
        {u"openai"_s, u"OpenAI"_s, u"Cloud embeddings"_s, u"openai"_s, u"/v1"_s, u"text-embedding-3-small"_s, true,
         u"sparkles"_s},
        {u"gemini"_s, u"Google Gemini"_s, u"Google AI Studio embeddings"_s, u"gemini"_s, u"/v1beta/openai"_s,
         u"gemini-embedding-001"_s, true, u"sparkles"_s},
        {u"lmstudio"_s, u"LM Studio"_s, u"Local / LAN embeddings"_s, u"openai"_s, u"http://127.0.0.1:1234/v1"_s,
         u"Loaded embedding model"_s, false, u"rectangle.3.group"_s},
        {u"ollama"_s, u"Ollama"_s, u"Local embedding models"_s, u"openai"_s, u"http://127.0.0.1:11434/v1"_s,
         u"nomic-embed-text"_s, false, u"cube"_s},
        {u"omlx"_s, u"oMLX"_s, u"Local Apple Silicon"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Your local embedding model"_s, false, u"cpu"_s},
        {u"custom"_s, u"Custom"_s, u"OpenAI-compatible embeddings"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Embedding model ID"_s, false, u"slider.horizontal.3"_s},
    };
    const QList<EmbeddingProviderPreset> &table = AppSettings::embeddingProviderPresets();
    QCOMPARE(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        const EmbeddingProviderPreset &p = table.at(i);
        const Row &e = expected.at(i);
        QCOMPARE(p.id, e.id);
        QCOMPARE(p.name, e.name);
        QCOMPARE(p.subtitle, e.subtitle);
        QCOMPARE(p.mode, e.kind);
        if (e.requiresKey)
            QVERIFY2(isHttpsWithPath(p.baseURL, e.baseURL), qPrintable(p.baseURL));
        else
            QCOMPARE(p.baseURL, e.baseURL);
        QCOMPARE(p.modelPlaceholder, e.placeholder);
        QCOMPARE(p.requiresKey, e.requiresKey);
        QCOMPARE(p.icon, e.icon);
    }
    // The same host serves chat and embeddings of a provider.
    QCOMPARE(table.at(2).baseURL, AppSettings::llmProviderPresets().at(0).baseURL);
    // Row 3 here and chat row 2 are both gemini, just as row 2 here and chat row 0 are both
    // openai. The fixed indexes are sound because the loops of both table tests pin the order.
    QCOMPARE(table.at(3).baseURL, AppSettings::llmProviderPresets().at(2).baseURL);
}

void tst_ProviderPresets::rerankerTable()
{
    const QList<Row> expected = {
        {u"none"_s, u"Off"_s, u"Use vector similarity only"_s, u"none"_s, u""_s, u"No reranker"_s, false,
         u"bolt.slash"_s},
        {u"local"_s, u"Sentence Transformers"_s, u"Local CrossEncoder reranking"_s, u"local"_s, u""_s,
         u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s, false, u"desktopcomputer"_s},
        {u"custom"_s, u"Custom"_s, u"Standard /rerank endpoint"_s, u"http"_s, u"http://127.0.0.1:8000"_s,
         u"Reranking model ID"_s, false, u"slider.horizontal.3"_s},
    };
    const QList<RerankerProviderPreset> &table = AppSettings::rerankerProviderPresets();
    QCOMPARE(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        const RerankerProviderPreset &p = table.at(i);
        const Row &e = expected.at(i);
        // Whole records can be compared because no reranker row needs a key, so each expected
        // baseURL is complete. A mismatch in one field fails the row without saying which field it
        // was.
        const RerankerProviderPreset asExpected{e.id, e.name, e.subtitle, e.kind, e.baseURL, e.placeholder,
                                                e.requiresKey, e.icon};
        QCOMPARE(p, asExpected);
    }
}

void tst_ProviderPresets::recordsCompareAndHashOverEveryField()
{
    LLMProviderPreset other = openAICompatible;
    QCOMPARE(other, openAICompatible);
    QCOMPARE(qHash(other), qHash(openAICompatible));
    // icon is the last field of the record, so a comparison that stops early would still call the
    // two equal.
    other.icon = u"cpu"_s;
    QVERIFY(!(other == openAICompatible));
    // Starts again from the constant, so that requiresKey is the only difference in the checks
    // that follow.
    other = openAICompatible;
    other.requiresKey = true;
    QVERIFY(!(other == openAICompatible));
    // Unequal records may share a hash in general, so this asks for more than QSet needs. It fails
    // when requiresKey is left out of the hash.
    QVERIFY(qHash(other) != qHash(openAICompatible));
    // The set drops equal rows, so a size of 8 shows that the embedding rows are all distinct. The
    // two iterators come from separate calls, which works only while the function hands out the
    // same list each time.
    QSet<EmbeddingProviderPreset> rows(AppSettings::embeddingProviderPresets().cbegin(),
                                       AppSettings::embeddingProviderPresets().cend());
    QCOMPARE(rows.size(), 8);
}

void tst_ProviderPresets::activeProvider_data()
{
    // An invalid QVariant stands for a key that is absent, which is a different case from the
    // stored empty string further down.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("id");
    QTest::newRow("nothing stored") << QVariant() << u"openai-compatible"_s;
    QTest::newRow("listed") << QVariant(u"anthropic"_s) << u"anthropic"_s;
    // "custom" is an id in the embedding and reranker tables but not in the chat table, so here it
    // counts as unlisted.
    QTest::newRow("custom") << QVariant(u"custom"_s) << u"openai-compatible"_s;
    QTest::newRow("empty") << QVariant(QString()) << u"openai-compatible"_s;
    QTest::newRow("unlisted") << QVariant(u"mistral"_s) << u"openai-compatible"_s;
    // "OpenAI" is the display name of a listed row, not its id. Ids are matched case-sensitively,
    // so the fallback applies instead of the openai row.
    QTest::newRow("other case") << QVariant(u"OpenAI"_s) << u"openai-compatible"_s;
}

void tst_ProviderPresets::activeProvider()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, id);
    SettingsTestStore store;
    // Seeded before AppSettings exists, so that its constructor sees the value as it would at
    // start-up. For "nothing stored" the key must stay absent.
    if (stored.isValid())
        store.settings()->setValue(u"llmProvider"_s, stored);
    AppSettings settings(store.settings());
    const LLMProviderPreset active = settings.activeProvider();
    // The lookup result is dereferenced unchecked, so the id column may hold only ids from the
    // chat table.
    QCOMPARE(active, *findLLMProviderPreset(id));
    // The line above takes its expectation from the table itself; this one adds the literal
    // record, so a wrong row cannot confirm itself.
    if (id == "openai-compatible"_L1)
        QCOMPARE(active, openAICompatible);
    // In the "nothing stored" case this expects an invalid QVariant, so asking for the active
    // provider must not write a default either.
    QCOMPARE(store.readBack(u"llmProvider"_s), stored); // never repaired
}

void tst_ProviderPresets::unlistedIdsChangeNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    // Five operations with four ids each give 20 rows. " local" would match an embedding or
    // reranker row if the id were trimmed, and "OpenAI" would match a chat or embedding row if
    // case were ignored.
    for (const char *op : {"chat", "flow", "context", "embedding", "reranker"}) {
        QTest::addRow("%s, other case", op) << QString::fromLatin1(op) << u"OpenAI"_s;
        QTest::addRow("%s, unlisted", op) << QString::fromLatin1(op) << u"mistral"_s;
        QTest::addRow("%s, padded", op) << QString::fromLatin1(op) << u" local"_s;
        QTest::addRow("%s, empty", op) << QString::fromLatin1(op) << QString();
    }
}

void tst_ProviderPresets::unlistedIdsChangeNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // The final branch takes any name not tested before it, so a new operation in the data needs
    // its own branch here or it would run the reranker preset.
    if (operation == "chat"_L1)
        settings.applyProviderPreset(id);
    else if (operation == "flow"_L1)
        settings.applyFlowProviderPreset(id);
    else if (operation == "context"_L1)
        settings.applyContextProviderPreset(id);
    else if (operation == "embedding"_L1)
        settings.applyEmbeddingProviderPreset(id);
    else
        settings.applyRerankerProviderPreset(id);
    // Looks for keys on disk rather than getter values, because a getter could show a default and
    // hide a write. Constructing AppSettings on the fresh store must not write anything either.
    QCOMPARE(store.keysOnDisk(), QStringList());
}

void tst_ProviderPresets::chatPresetsInARow()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Set before the first preset and read again at the end: the three chat presets in between
    // must leave the model alone.
    settings.setLlmModel(u"kept-model"_s);

    // The anthropic preset has its own URL key. openaiBaseURL must stay absent, not merely keep
    // its default, hence the check with contains().
    settings.applyProviderPreset(u"anthropic"_s);
    QCOMPARE(settings.llmProvider(), u"anthropic"_s);
    QCOMPARE(settings.llmAPI(), u"anthropic"_s);
    QCOMPARE(settings.anthropicBaseURL(), findLLMProviderPreset(u"anthropic"_s)->baseURL);
    QVERIFY(!store.settings()->contains(u"openaiBaseURL"_s));

    // ollama speaks the openai protocol, so its address goes to openaiBaseURL. The anthropic
    // address from the previous step stays for a later switch back.
    settings.applyProviderPreset(u"ollama"_s);
    QCOMPARE(settings.llmProvider(), u"ollama"_s);
    QCOMPARE(settings.llmAPI(), u"openai"_s);
    QCOMPARE(settings.openaiBaseURL(), u"http://127.0.0.1:11434/v1"_s);
    QCOMPARE(settings.anthropicBaseURL(), findLLMProviderPreset(u"anthropic"_s)->baseURL);

    // gemini has its own protocol name but shares openaiBaseURL, so it replaces the ollama address
    // written just before.
    settings.applyProviderPreset(u"gemini"_s);
    QCOMPARE(settings.llmAPI(), u"gemini"_s);
    QCOMPARE(settings.openaiBaseURL(), findLLMProviderPreset(u"gemini"_s)->baseURL);
    QCOMPARE(settings.activeProvider().id, u"gemini"_s);
    QCOMPARE(settings.llmModel(), u"kept-model"_s);
}

void tst_ProviderPresets::flowAndContextPresets()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Flow and context each have one base URL key whatever the protocol, unlike chat, where the
    // anthropic address is kept apart.
    settings.applyFlowProviderPreset(u"anthropic"_s);
    QCOMPARE(settings.flowLLMProvider(), u"anthropic"_s);
    QCOMPARE(settings.flowLLMAPI(), u"anthropic"_s);
    QCOMPARE(settings.flowLLMBaseURL(), findLLMProviderPreset(u"anthropic"_s)->baseURL);
    settings.applyContextProviderPreset(u"ollama"_s);
    QCOMPARE(settings.contextLLMProvider(), u"ollama"_s);
    QCOMPARE(settings.contextLLMAPI(), u"openai"_s);
    QCOMPARE(settings.contextLLMBaseURL(), u"http://127.0.0.1:11434/v1"_s);

    // The exact list shows that each preset writes provider, API and base URL and nothing else, so
    // no model key and no chat key appears. Sorting both sides keeps the test independent of the
    // order in which the store lists its keys.
    QStringList keys = store.keysOnDisk();
    keys.sort();
    QCOMPARE(keys, (QStringList{u"contextLLMAPI"_s, u"contextLLMBaseURL"_s, u"contextLLMProvider"_s,
                                u"flowLLMAPI"_s, u"flowLLMBaseURL"_s, u"flowLLMProvider"_s}));
}

// Each step: the preset applied, then embedMode, remoteEmbedModel, embedBaseURL.
void tst_ProviderPresets::embeddingPresetSequence()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Stores an explicit empty model, so the first preset has to fill it in.
    settings.setRemoteEmbedModel(QString());

    struct Step
    {
        const char *preset;
        const char *mode;
        const char *model;
        QString baseURL;
    };
    // The steps share one AppSettings, so each row depends on those before it. ollama stores
    // nomic-embed-text, and lmstudio then changes the address but keeps that model. gemini
    // replaces it with its own, applying gemini twice gives the same result, and custom ends with
    // its placeholder "Embedding model ID" as the stored model.
    const QList<Step> steps = {
        {"openai", "openai", "text-embedding-3-small", findEmbeddingProviderPreset(u"openai"_s)->baseURL},
        {"gemini", "gemini", "gemini-embedding-001", findEmbeddingProviderPreset(u"gemini"_s)->baseURL},
        {"ollama", "openai", "nomic-embed-text", u"http://127.0.0.1:11434/v1"_s},
        {"lmstudio", "openai", "nomic-embed-text", u"http://127.0.0.1:1234/v1"_s},
        {"gemini", "gemini", "gemini-embedding-001", findEmbeddingProviderPreset(u"gemini"_s)->baseURL},
        {"gemini", "gemini", "gemini-embedding-001", findEmbeddingProviderPreset(u"gemini"_s)->baseURL},
        {"custom", "openai", "Embedding model ID", u"http://127.0.0.1:8000/v1"_s},
    };
    for (const Step &step : steps) {
        settings.applyEmbeddingProviderPreset(QString::fromLatin1(step.preset));
        QCOMPARE(settings.embedProvider(), QString::fromLatin1(step.preset));
        QCOMPARE(settings.embedMode(), QString::fromLatin1(step.mode));
        QCOMPARE(settings.remoteEmbedModel(), QString::fromLatin1(step.model));
        QCOMPARE(settings.embedBaseURL(), step.baseURL);
    }
    // None of the remote presets may touch the model kept for local embedding.
    QVERIFY(!store.settings()->contains(u"localEmbedModel"_s));
}

void tst_ProviderPresets::embeddingHashThenOpenAIKeepsHash()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Gives the store a base URL first, so that the hash step has something it could wrongly
    // clear.
    settings.applyEmbeddingProviderPreset(u"lmstudio"_s);
    settings.applyEmbeddingProviderPreset(u"hash"_s);
    QCOMPARE(settings.embedMode(), u"hash"_s);
    QCOMPARE(settings.remoteEmbedModel(), u"hash"_s);
    QCOMPARE(settings.embedBaseURL(), u"http://127.0.0.1:1234/v1"_s); // left as it was
    // "hash" counts as a model already set, so openai keeps it instead of storing
    // text-embedding-3-small. The label then shows that model name in lower case, not the
    // "Built-in hash" text of the hash provider.
    settings.applyEmbeddingProviderPreset(u"openai"_s);
    QCOMPARE(settings.remoteEmbedModel(), u"hash"_s);
    QCOMPARE(settings.embeddingModelLabel(), u"hash"_s);
}

void tst_ProviderPresets::embeddingLocalKeepsTypedModel()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Both values are set by hand first. The local row has an empty baseURL, so applying it must
    // leave the typed address as well as the typed model in place.
    settings.setLocalEmbedModel(u"BAAI/bge-small-en"_s);
    settings.setEmbedBaseURL(u"http://lan:9/v1"_s);
    settings.applyEmbeddingProviderPreset(u"local"_s);
    QCOMPARE(settings.embedMode(), u"local"_s);
    QCOMPARE(settings.localEmbedModel(), u"BAAI/bge-small-en"_s);
    QCOMPARE(settings.embedBaseURL(), u"http://lan:9/v1"_s);
    // The local preset works on localEmbedModel only; the remote model key must not even be
    // created.
    QVERIFY(!store.settings()->contains(u"remoteEmbedModel"_s));

    // Only an empty model is filled in, here with the placeholder of the local row.
    settings.setLocalEmbedModel(QString());
    settings.applyEmbeddingProviderPreset(u"local"_s);
    QCOMPARE(settings.localEmbedModel(), u"sentence-transformers/all-MiniLM-L6-v2"_s);
    settings.setLocalEmbedModel(u" "_s); // not empty: no trimming
    settings.applyEmbeddingProviderPreset(u"local"_s);
    QCOMPARE(settings.localEmbedModel(), u" "_s);
}

void tst_ProviderPresets::rerankerPresetSequence()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());

    // On a fresh store the preset switches reranking on and fills the model from its placeholder.
    // It has no address of its own, so the URL key stays absent.
    settings.applyRerankerProviderPreset(u"local"_s);
    QCOMPARE(settings.rerankProvider(), u"local"_s);
    QVERIFY(settings.rerankEnabled());
    QCOMPARE(settings.rerankModel(), u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s);
    QVERIFY(!store.settings()->contains(u"rerankBaseURL"_s));

    // A model that is already set survives applying the same preset again.
    settings.setRerankModel(u"my/cross-encoder"_s);
    settings.applyRerankerProviderPreset(u"local"_s);
    QCOMPARE(settings.rerankModel(), u"my/cross-encoder"_s);

    // Off clears the model as well as the switch, which is why the custom step below starts
    // without "my/cross-encoder".
    settings.applyRerankerProviderPreset(u"none"_s);
    QVERIFY(!settings.rerankEnabled());
    QCOMPARE(settings.rerankModel(), QString());
    QCOMPARE(settings.rerankingModelLabel(), u"Off"_s);

    // custom brings its own address, so it overwrites a typed one, unlike local. The model was
    // emptied by the step before and is filled with the placeholder.
    settings.setRerankBaseURL(u"http://elsewhere:1"_s);
    settings.applyRerankerProviderPreset(u"custom"_s);
    QVERIFY(settings.rerankEnabled());
    QCOMPARE(settings.rerankBaseURL(), u"http://127.0.0.1:8000"_s);
    QCOMPARE(settings.rerankModel(), u"Reranking model ID"_s);
}

void tst_ProviderPresets::labels_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");

    // Puts the lines under [General], where QSettings keeps keys without a group in an INI file.
    // Writing file text rather than calling setters lets a row set a key to nothing or quote a
    // value to keep its spaces.
    const auto row = [](const char *name, const QByteArray &lines, const char *label, const QString &expected) {
        QTest::newRow(name) << (QByteArray("[General]\n") + lines) << QString::fromLatin1(label) << expected;
    };
    // A missing key gives the default model name, while a key that is present but empty gives "Not
    // configured".
    row("context default", "", "context", u"Spark-X2.5-4B-OptiQ-4bit"_s);
    row("context spaces only", "contextLLMModel=\"   \"\n", "context", u"Not configured"_s);
    // Spaces are ignored only when deciding whether a model is set: "   " counts as none, but "
    // qwen " is shown with its spaces.
    row("context padded", "contextLLMModel=\" qwen \"\n", "context", u" qwen "_s);
    row("context empty", "contextLLMModel=\n", "context", u"Not configured"_s);
    row("flow default", "", "flow", u"Spark-X2.5-4B-OptiQ-4bit"_s);
    // The recording switch wins over the model: x is set but not shown.
    row("flow recording off", "flowRecordingEnabled=false\nflowLLMModel=x\n", "flow", u"Recording off"_s);
    row("flow empty model", "flowLLMModel=\n", "flow", u"Not configured"_s);
    row("embedding default", "", "embedding", u"Built-in hash"_s);
    // No embedProvider is stored, so the hash row decides the label, and neither embedMode=gemini
    // nor the model m has any say.
    row("embedding hash row, gemini mode", "embedMode=gemini\nremoteEmbedModel=m\n", "embedding",
        u"Built-in hash"_s);
    row("embedding local", "embedProvider=local\nlocalEmbedModel=bge\n", "embedding", u"bge"_s);
    row("embedding local, empty", "embedProvider=local\nlocalEmbedModel=\n", "embedding",
        u"sentence-transformers/all-MiniLM-L6-v2"_s);
    // The ollama row has mode openai, so the remote model nomic is shown even though the stored
    // embedMode says local.
    row("embedding row mode beats embedMode", "embedProvider=ollama\nembedMode=local\nremoteEmbedModel=nomic\n",
        "embedding", u"nomic"_s);
    row("embedding remote, empty", "embedProvider=gemini\nremoteEmbedModel=\n", "embedding",
        u"gemini-embedding-001"_s);
    // Unlike the context label, this one tests for emptiness without trimming, so a single space
    // is shown as the model.
    row("embedding remote, spaces count as set", "embedProvider=openai\nremoteEmbedModel=\" \"\n", "embedding",
        u" "_s);
    row("reranking default", "", "reranking", u"Off"_s);
    // The switch alone is not enough: without a chosen provider the label stays "Off".
    row("reranking enabled, provider none", "rerankEnabled=true\n", "reranking", u"Off"_s);
    row("reranking local, empty model", "rerankEnabled=true\nrerankProvider=local\nrerankModel=\n", "reranking",
        u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s);
    row("reranking custom with model", "rerankEnabled=true\nrerankProvider=custom\nrerankModel=\" bge \"\n",
        "reranking", u" bge "_s);
    // The reverse case: provider and model are set, but the switch is off and wins.
    row("reranking disabled", "rerankEnabled=false\nrerankProvider=local\nrerankModel=x\n", "reranking",
        u"Off"_s);
}

void tst_ProviderPresets::labels()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    // The INI text is in place before AppSettings is constructed, so the labels are read after any
    // work the constructor does on it.
    SettingsTestStore store(ini);
    AppSettings settings(store.settings());
    QString actual;
    if (label == "context"_L1)
        actual = settings.contextModelLabel();
    else if (label == "flow"_L1)
        actual = settings.flowModelLabel();
    else if (label == "embedding"_L1)
        actual = settings.embeddingModelLabel();
    else
        actual = settings.rerankingModelLabel();
    QCOMPARE(actual, expected);
}

// Only reachable when a value lands in the store after the start-up repair.
void tst_ProviderPresets::labelsForUnlistedProviders()
{
    // AppSettings is constructed on the fresh store first, and the odd values are then written
    // past it with setValue(). Seeding them earlier would give the constructor a chance to act on
    // them.
    SettingsTestStore store;
    AppSettings settings(store.settings());
    store.settings()->setValue(u"embedProvider"_s, u"voyage"_s);
    store.settings()->setValue(u"embedMode"_s, u"openai"_s);
    // An unlisted embedding provider is labelled like the hash row, and the stored mode openai
    // does not change that.
    QCOMPARE(settings.embeddingModelLabel(), u"Built-in hash"_s);
    store.settings()->setValue(u"rerankEnabled"_s, true);
    store.settings()->setValue(u"rerankProvider"_s, u"cohere"_s);
    store.settings()->setValue(u"rerankModel"_s, QString());
    // With reranking on and no model, the unlisted provider gets the placeholder of the "none"
    // row. That differs from the "Off" shown when reranking is disabled.
    QCOMPARE(settings.rerankingModelLabel(), u"No reranker"_s);
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_ProviderPresets)
#include "tst_ProviderPresets.moc"
