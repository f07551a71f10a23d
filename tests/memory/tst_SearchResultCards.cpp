/*
 * Turns sample results into cards and checks what ends up on screen. Each table row in card_data
 * is decoded from JSON, handed to SearchResultCard::make with its mode, drawn by a
 * SearchResultRow, and read back from the labels, pills and delete button of that row. Going
 * through the drawn row covers the choice of text and the choice of which labels exist in one
 * pass. The other tests check parts on their own: fixed-point numbers, the kind capsule, the look
 * of the pills and the icon names.
 */
#include "memory/SearchModel.h"
#include "memory/SearchResultCard.h"
#include "memory/SearchResultRow.h"

#include "platform/Icons.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

// What one search result's card shows, from the result's members and the mode:
// the card kind, texts, pills and fallbacks, checked on the drawn card too.
class TestSearchResultCards : public QObject
{
    Q_OBJECT

    static JSONValue json(const char *text)
    {
        // A typing error in a table aborts the run here, so it can't pass for a null result and be
        // checked as one.
        const auto value = JSONValue::decode(QByteArray(text));
        if (!value)
            qFatal("bad JSON in the table: %s", text);
        return *value;
    }

    static QString shown(const QLabel *label) { return label ? label->text() : QStringLiteral("<none>"); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); } // a comma locale: scores keep their point

    // Values must follow the column order, since they are streamed by position. Mode "facts" gives
    // fact or passage cards, mode "nodes" gives entity cards.
    void card_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");   // name or title line
        QTest::addColumn<QString>("body");    // summary, passage text or fact sentence ("<none>": not shown)
        QTest::addColumn<QString>("score");
        QTest::addColumn<QStringList>("pills");
        QTest::addColumn<QString>("reranker"); // "<none>": no line
        QTest::addColumn<QString>("id");       // "<none>": not shown

        const QString none = QStringLiteral("<none>");
        // The title is source, two spaces, a dash, the relation, an arrow, two spaces, target. The
        // score is padded to two decimals, so 0.8 becomes "0.80".
        QTest::newRow("fact")
            << "facts"
            << QByteArray(R"({"source": "Ann", "relation": "grows", "target": "Roses", "fact": "Ann grows roses",
                              "id": "e1", "score": 0.8, "manual": true})")
            << "fact" << "Ann  \u2014grows\u2192  Roses" << "Ann grows roses" << "0.80" << QStringList{"Manual"}
            << none << "e1";
        // Each missing end becomes "?", while a missing relation leaves nothing between dash and
        // arrow. The fact line is still drawn, only empty, and a missing score counts as 0.
        QTest::newRow("fact without ends") << "facts" << QByteArray(R"({"type": "fact"})") << "fact"
                                           << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{} << none << none;
        // The score label keeps "score" and does not switch to the reranker's value. 0.125 is an
        // exact tie and gives "0.12"; the reranker line uses three decimals, so 0.5 gives "0.500".
        QTest::newRow("reranked fact")
            << "facts" << QByteArray(R"({"source": "A", "relation": "r", "target": "B", "rerank_score": 0.5,
                                         "score": 0.125})")
            << "fact" << "A  \u2014r\u2192  B" << "" << "0.12" << QStringList{"Reranked"} << "Reranker score 0.500"
            << none;
        // The pill depends on the member being there, even as null; the line needs a real number.
        QTest::newRow("null rerank score: pill, no line")
            << "facts" << QByteArray(R"({"rerank_score": null, "score": 1})") << "fact" << "?  \u2014\u2192  ?" << ""
            << "1.00" << QStringList{"Reranked"} << none << none;
        // A number inside a string is not parsed, so "0.9" brings the pill but no line.
        QTest::newRow("rerank score a string") << "facts" << QByteArray(R"({"rerank_score": "0.9"})") << "fact"
                                               << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{"Reranked"}
                                               << none << none;
        // Only a JSON true counts as manual. An empty id hides the id label, just as a missing one
        // does.
        QTest::newRow("manual as a string") << "facts" << QByteArray(R"({"manual": "true", "id": ""})") << "fact"
                                            << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{} << none << none;
        // Neither 1 as a flag nor "0.7" as a score is converted: no pill, and a score of 0.00.
        QTest::newRow("manual as 1") << "facts" << QByteArray(R"({"manual": 1, "score": "0.7"})") << "fact"
                                     << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{} << none << none;
        // Numbers are not turned into names; they count as missing.
        QTest::newRow("numbers as names") << "facts" << QByteArray(R"({"source": 1, "relation": 2, "target": 3})")
                                          << "fact" << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{} << none
                                          << none;
        // A passage has no title label at all, which is different from an empty title.
        QTest::newRow("passage") << "facts" << QByteArray(R"({"type": "passage", "text": "Water on Mondays", "score": 0.333})")
                                 << "passage" << none << "Water on Mondays" << "0.33" << QStringList{"Passage"} << none
                                 << none;
        // Empty text is still text, so the JSON fallback stays out. Being reranked changes the one
        // pill instead of adding a second, and a passage shows no reranker line even though 0.2 is
        // a number.
        QTest::newRow("reranked passage with empty text")
            << "facts" << QByteArray(R"({"type": "passage", "text": "", "rerank_score": 0.2})") << "passage" << none
            << "" << "0.00" << QStringList{"Reranked passage"} << none << none;
        // The fallback prints the whole result with sorted keys (path, score, type, although the
        // input has type first), and the slash in "a/b" stays unescaped.
        QTest::newRow("passage without text: its JSON")
            << "facts" << QByteArray(R"({"type": "passage", "score": 0.5, "path": "a/b"})") << "passage" << none
            << "{\n  \"path\" : \"a/b\",\n  \"score\" : 0.5,\n  \"type\" : \"passage\"\n}" << "0.50"
            << QStringList{"Passage"} << none << none;
        // In this mode "type" is ignored: a result that calls itself a passage is still an entity.
        QTest::newRow("entity") << "nodes"
                                << QByteArray(R"({"name": "Ann", "kind": "person", "summary": "Gardener", "score": 0.91,
                                                  "type": "passage"})")
                                << "entity" << "Ann" << "Gardener" << "0.91" << QStringList{} << none << none;
        // An empty name stays an empty title; only a missing one gets the fallback text. An empty
        // summary removes the body label, where a fact would keep an empty one.
        QTest::newRow("reranked entity with empty name")
            << "nodes" << QByteArray(R"({"name": "", "kind": "", "summary": "", "rerank_score": 0.3})") << "entity" << ""
            << none << "0.00" << QStringList{"Reranked"} << none << none;
        QTest::newRow("entity without name") << "nodes" << QByteArray(R"({"kind": 5})") << "entity" << "Unnamed entity"
                                             << none << "0.00" << QStringList{} << none << none;
        // A result that is no object is treated like an object without members, so it still gets a
        // card.
        QTest::newRow("non-object in facts mode") << "facts" << QByteArray(R"("just text")") << "fact"
                                                  << "?  \u2014\u2192  ?" << "" << "0.00" << QStringList{} << none
                                                  << none;
        QTest::newRow("non-object in entities mode") << "nodes" << QByteArray("[1, 2]") << "entity" << "Unnamed entity"
                                                     << none << "0.00" << QStringList{} << none << none;
    }

    void card()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, result);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, score);
        QFETCH(QStringList, pills);
        QFETCH(QString, reranker);
        QFETCH(QString, id);

        const JSONValue value = json(result.constData());
        const SearchResultCard card = SearchResultCard::make(value, mode);
        // Lets the table name kinds as plain text. A kind missing from this map would give an
        // empty string, which matches no table row.
        static const QMap<SearchResultCard::Kind, QString> kinds{{SearchResultCard::Kind::entity, "entity"},
                                                                 {SearchResultCard::Kind::passage, "passage"},
                                                                 {SearchResultCard::Kind::fact, "fact"}};
        QCOMPARE(kinds.value(card.kind), kind);

        bool deleted = false;
        // The callback holds a reference to the flag, so the flag is declared first and outlives
        // the row.
        SearchResultRow row(card, [&deleted] { deleted = true; });
        QCOMPARE(shown(row.titleLabel()), title);
        QCOMPARE(shown(row.bodyLabel()), body);
        QCOMPARE(shown(row.scoreLabel()), score);
        QCOMPARE(shown(row.rerankerLabel()), reranker);
        QCOMPARE(shown(row.idLabel()), id);
        QStringList pillTitles;
        for (const StatusPill *pill : row.pills()) {
            pillTitles.append(pill->title());
            // The icon name is passed as the failure message, so a failing row says which symbol
            // is unknown.
            QVERIFY2(Icons::hasSymbol(pill->icon()), qPrintable(pill->icon()));
        }
        QCOMPARE(pillTitles, pills);
        // Texts come from stored data; as plain text, something like "<b>" is shown literally and
        // not read as markup.
        for (QLabel *label : row.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        // Only a fact card can be deleted, whatever it holds.
        QCOMPARE(row.deleteButton() != nullptr, kind == QStringLiteral("fact"));
        if (row.deleteButton()) {
            // click() runs the callback before it returns, so the flag can be checked on the next
            // line.
            row.deleteButton()->click();
            QVERIFY(deleted);
        }
    }

    void numbersAsPrintfWrites_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the even last digit
        // wins.
        QTest::newRow("tie to even") << 0.125 << 2 << "0.12";
        // 0.375 is an exact tie as well, between 0.37 and 0.38. Here the even digit is the upper
        // one.
        QTest::newRow("tie below") << 0.375 << 2 << "0.38";
        // The nearest double to 2.675 lies slightly below it, so this is no tie and rounds down.
        QTest::newRow("binary below the tie") << 2.675 << 2 << "2.67";
        // The sign of a negative zero is kept.
        QTest::newRow("negative zero") << -0.0 << 2 << "-0.00";
        // Large values are written out in full, with no exponent and no digit grouping.
        QTest::newRow("large") << 1e22 << 2 << "10000000000000000000000.00";
        QTest::newRow("three decimals") << 0.5 << 3 << "0.500";
        QTest::newRow("negative") << -1.23456 << 3 << "-1.235";
    }

    void numbersAsPrintfWrites()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(SearchResultCard::formatFixed(value, decimals), text);
    }

    void entityKindIsACapsuleOnlyWhenNotEmpty()
    {
        // An entity row has no delete button, so an empty callback is enough.
        SearchResultRow withKind(SearchResultCard::make(json(R"({"name": "Ann", "kind": "person"})"), "nodes"), {});
        QVERIFY(withKind.kindLabel());
        QCOMPARE(withKind.kindLabel()->text(), QStringLiteral("person"));
        SearchResultRow without(SearchResultCard::make(json(R"({"name": "Ann", "kind": ""})"), "nodes"), {});
        QVERIFY(!without.kindLabel());
    }

    void pillLooks()
    {
        using Tint = SearchResultCard::Pill::Tint;
        // Compares tint and icon too, which card() leaves out. Both reranked pills share the
        // accent tint and the arrows, so they differ in title alone.
        QCOMPARE(SearchResultCard::rerankedPill(),
                 (SearchResultCard::Pill{"Reranked", Tint::accent, "arrow.up.arrow.down"}));
        QCOMPARE(SearchResultCard::passagePill(), (SearchResultCard::Pill{"Passage", Tint::secondary, "text.alignleft"}));
        QCOMPARE(SearchResultCard::rerankedPassagePill(),
                 (SearchResultCard::Pill{"Reranked passage", Tint::accent, "arrow.up.arrow.down"}));
        QCOMPARE(SearchResultCard::manualPill(), (SearchResultCard::Pill{"Manual", Tint::orange, "pencil"}));
    }

    void everySymbolOfTheScreenResolves()
    {
        QStringList symbols{"magnifyingglass", "xmark.circle.fill", "arrow.turn.down.left", "ellipsis",
                            "exclamationmark.triangle.fill", "rectangle.and.text.magnifyingglass",
                            "person.crop.circle", "arrow.left.arrow.right", "trash", "square.stack.3d.up",
                            "chevron.down", "chevron.right"};
        // Mode icons are taken from the model, so a mode added there is checked without a change
        // here.
        for (const SearchModel::Mode &mode : SearchModel::modes())
            symbols.append(mode.icon);
        for (const QString &symbol : symbols)
            QVERIFY2(Icons::hasSymbol(symbol), qPrintable(symbol));
    }
};

// Supplies main() with the application object that the widgets above need. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSearchResultCards)
#include "tst_SearchResultCards.moc"
