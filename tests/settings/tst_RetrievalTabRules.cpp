/*
 * Checks the rules behind the embedding and reranking tabs without building a widget. Settings go
 * into embeddingLook() or rerankingLook(), and a plain value comes out that says which preset,
 * connection kind, pill and key slot to show. The remaining tests cover the device list and the
 * arithmetic of the candidates stepper, which need no settings at all. The look is computed from
 * the settings at the time of the call, so the setters have to run first.
 */
#include "SettingsFixture.h"

#include "settings/RetrievalTabRules.h"

#include <QtTest>

using namespace RetrievalTabRules;
// Makes the enums usable as table columns, since addColumn() and QFETCH pass values through the
// metatype system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RetrievalTabRules::EmbeddingConnection)
Q_DECLARE_METATYPE(RetrievalTabRules::RerankConnection)

class TestRetrievalTabRules : public QObject
{
    Q_OBJECT

private slots:
    void embedding_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("current");
        QTest::addColumn<EmbeddingConnection>("connection");
        QTest::addColumn<bool>("baseURL");
        QTest::addColumn<QString>("keyTitle");
        QTest::addColumn<QString>("slot");
        QTest::newRow("hash") << "hash" << "hash" << "hash" << EmbeddingConnection::hash << false
                              << "API key (optional)" << "embedAPIKey";
        QTest::newRow("local") << "local" << "local" << "local" << EmbeddingConnection::local << false
                               << "API key (optional)" << "embedAPIKey";
        QTest::newRow("openai") << "openai" << "openai" << "openai" << EmbeddingConnection::remote << true
                                << "API key" << "embedAPIKey";
        // Gemini shows no base URL and keeps its key in a slot of its own, so switching between it
        // and the other services does not mix up their keys.
        QTest::newRow("gemini") << "gemini" << "gemini" << "gemini" << EmbeddingConnection::remote << false
                                << "API key" << "embedAPIKey.gemini";
        // Provider and mode are separate settings: this row speaks the "openai" mode but keeps its
        // own preset and an optional key.
        QTest::newRow("ollama") << "ollama" << "openai" << "ollama" << EmbeddingConnection::remote << true
                                << "API key (optional)" << "embedAPIKey";
        // A provider without a preset falls back to the hash row, and the stored mode "openai"
        // does not turn that into a remote connection.
        QTest::newRow("unknown") << "Vanished" << "openai" << "hash" << EmbeddingConnection::hash << false
                                 << "API key (optional)" << "embedAPIKey";
        // The fields follow the preset's mode, the key slot follows embedMode.
        QTest::newRow("mode out of step") << "openai" << "gemini" << "openai" << EmbeddingConnection::remote << true
                                          << "API key" << "embedAPIKey.gemini";
    }

    void embedding()
    {
        QFETCH(QString, provider);
        QFETCH(QString, mode);
        QFETCH(QString, current);
        QFETCH(EmbeddingConnection, connection);
        QFETCH(bool, baseURL);
        QFETCH(QString, keyTitle);
        QFETCH(QString, slot);
        SettingsFixture f;
        f.settings()->setEmbedProvider(provider);
        f.settings()->setEmbedMode(mode);
        const EmbeddingLook look = embeddingLook(*f.settings());
        QCOMPARE(look.preset.id, current);
        QCOMPARE(look.connection, connection);
        // The extra parentheses keep the macro from splitting the braced list at its commas. Name
        // and icon are taken from the preset found, so a fallback row also supplies the pill.
        QCOMPARE(look.connectionPill, (PillLook{look.preset.name, look.preset.icon, SettingsTint::secondary}));
        QCOMPARE(look.modelPlaceholder, look.preset.modelPlaceholder);
        QCOMPARE(look.showsBaseURL, baseURL);
        QCOMPARE(look.apiKeyTitle, keyTitle);
        QCOMPARE(look.apiKeySlot, slot);
    }

    void reranking_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("current");
        QTest::addColumn<RerankConnection>("connection");
        QTest::newRow("none") << "none" << "none" << RerankConnection::none;
        QTest::newRow("local") << "local" << "local" << RerankConnection::local;
        QTest::newRow("custom") << "custom" << "custom" << RerankConnection::http;
        // Ids are compared with their case, so "Custom" is not "custom" and ends up on the "none"
        // row.
        QTest::newRow("unknown") << "Custom" << "none" << RerankConnection::none;
    }

    void reranking()
    {
        QFETCH(QString, provider);
        QFETCH(QString, current);
        QFETCH(RerankConnection, connection);
        SettingsFixture f;
        f.settings()->setRerankProvider(provider);
        const RerankingLook look = rerankingLook(*f.settings());
        QCOMPARE(look.preset.id, current);
        QCOMPARE(look.connection, connection);
        QCOMPARE(look.connectionPill, (PillLook{look.preset.name, look.preset.icon, SettingsTint::secondary}));
        QCOMPARE(look.apiKeyTitle, QStringLiteral("API key (optional)"));
    }

    void devices()
    {
        QStringList shown;
        // Joining title and value into one string lets a single comparison cover the order, the
        // texts and the stored values.
        for (const PickerOption &device : rerankDevices())
            shown << device.title + QLatin1Char('=') + device.value;
        QCOMPARE(shown, (QStringList{"CPU=cpu", "Apple Silicon / MPS=mps"}));
    }

    void candidates_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QVariant>("next"); // invalid: no step
        QTest::newRow("up") << 40LL << 1 << QVariant(44LL);
        QTest::newRow("down") << 40LL << -1 << QVariant(36LL);
        QTest::newRow("to the top") << 96LL << 1 << QVariant(100LL);
        // A step that would pass an end stops at it: 98 + 4 is 102, which becomes 100. Likewise 10
        // - 4 is 6, which becomes 8.
        QTest::newRow("short of the top") << 98LL << 1 << QVariant(100LL);
        QTest::newRow("at the top") << 100LL << 1 << QVariant();
        QTest::newRow("at the bottom") << 8LL << -1 << QVariant();
        QTest::newRow("short of the bottom") << 10LL << -1 << QVariant(8LL);
        // A stored value outside the range is pulled to the nearest end by a step towards it, so
        // 200 goes to 100 and not to 196.
        QTest::newRow("stored above") << 200LL << -1 << QVariant(100LL);
        // Clamping 204 would give 100, a move down on an up step, so there is no step at all.
        QTest::newRow("stored above, up") << 200LL << 1 << QVariant();
        QTest::newRow("stored below") << 2LL << 1 << QVariant(8LL);
    }

    void candidates()
    {
        QFETCH(qint64, value);
        QFETCH(int, direction);
        QFETCH(QVariant, next);
        const std::optional<qint64> stepped = steppedCandidates(value, direction);
        // Compares presence first, so the value is read just for rows that do have a step.
        QCOMPARE(stepped.has_value(), next.isValid());
        if (stepped)
            QCOMPARE(*stepped, next.toLongLong());
    }
};

// No widget is involved, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestRetrievalTabRules)
#include "tst_RetrievalTabRules.moc"
