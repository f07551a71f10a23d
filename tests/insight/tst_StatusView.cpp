#include "insight/StatusModel.h"
#include "insight/StatusReport.h"
#include "insight/StatusView.h"

#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include "InsightFixture.h"

#include "support/Screenshots.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds, as QSignalSpy::wait() takes them. It is an upper bound: the wait ends as soon as
// the signal arrives, so a large value costs time only when a test fails.
constexpr int wait = 20000;

// Stops the whole run on text that does not parse, since a typo in a row is a mistake in the test
// and not a result. The JSON text "null" does parse and has to come through as a value, because
// llmLine_data has a row for it.
JSONValue json(const QString &text)
{
    const auto value = JSONValue::decode(text.toUtf8());
    if (!value)
        qFatal("bad test JSON: %s", qPrintable(text));
    return *value;
}

// Searches the whole tree below root. isVisible() is true only when the ancestors are shown too,
// so a label inside a hidden parent is left out even if it was not hidden itself.
QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

const QString statusPath = QStringLiteral("/status");

} // namespace

// The Status screen: the texts of its rows and tiles from any report, and the
// screen against the stand-in run by a backend manager.
class tst_StatusView : public QObject
{
    Q_OBJECT

    ManagedStandIn m_standIn;
    std::unique_ptr<StatusView> m_view;

    // Returns null if the window is not exposed in time, so callers check the pointer before using
    // it. m_view keeps ownership; the returned pointer is valid until cleanup() or the next
    // open().
    StatusView *open()
    {
        m_view = std::make_unique<StatusView>(m_standIn.manager());
        m_view->resize(1000, 1000);
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get()) ? m_view.get() : nullptr;
    }

private slots:
    void cleanup() { m_view.reset(); }

    // The first letter of a word goes up and the rest go down, so "OPENAI" loses its capitals.
    // Only whitespace starts a new word, and it is kept as it was. The last row needs a surrogate
    // pair treated as one character: upper-casing single UTF-16 units would leave U+10428
    // unchanged.
    void capitalised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << "ollama" << "Ollama";
        QTest::newRow("upper case") << "OPENAI" << "Openai";
        QTest::newRow("words at spaces") << "block links" << "Block Links";
        QTest::newRow("tab and line break") << "a\tb\nc" << "A\tB\nC";
        QTest::newRow("no split at punctuation") << "lm-studio.local" << "Lm-studio.local";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("beyond the basic plane") << "\U00010428x" << "\U00010400x";
    }

    void capitalised()
    {
        QFETCH(QString, text);
        QTEST(StatusReport::capitalised(text), "expected");
    }

    // The model is decided first: missing or empty gives "none configured", even with reachable
    // set to true. Next, reachable has to be the JSON value true; the text "true" does not count.
    // The unreachable line carries no "Model provider" prefix.
    void llmLine_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("line");
        QTest::newRow("reachable, no provider") << R"({"llm": {"model": "m1", "reachable": true}})"
                                                << "Model provider · m1: reachable";
        QTest::newRow("a provider") << R"({"llm": {"model": "m1", "reachable": true, "provider": "ollama"}})"
                                    << "Ollama · m1: reachable";
        QTest::newRow("not listed") << R"({"llm": {"model": "m1", "reachable": true, "provider": "ollama",
                                                   "model_listed": false}})"
                                    << "Ollama · m1: reachable, but model not listed by server";
        // Only a literal false adds the warning about the listing. The number 0 is treated like a
        // missing flag.
        QTest::newRow("listed flag of another kind") << R"({"llm": {"model": "m1", "reachable": true, "model_listed": 0}})"
                                                     << "Model provider · m1: reachable";
        QTest::newRow("no reachable") << R"({"llm": {"model": "m1"}})" << "m1: not reachable";
        QTest::newRow("reachable false") << R"({"llm": {"model": "m1", "reachable": false}})" << "m1: not reachable";
        QTest::newRow("reachable as text") << R"({"llm": {"model": "m1", "reachable": "true"}})" << "m1: not reachable";
        QTest::newRow("empty model") << R"({"llm": {"model": "", "reachable": true}})" << "none configured";
        QTest::newRow("empty llm") << R"({"llm": {}})" << "none configured";
        QTest::newRow("no llm") << R"({"version": "1"})" << "none configured";
        QTest::newRow("llm not an object") << R"({"llm": "m1"})" << "none configured";
        QTest::newRow("an array report") << R"([{"llm": {"model": "m1", "reachable": true}}])" << "none configured";
        QTest::newRow("null") << "null" << "none configured";
    }

    void llmLine()
    {
        QFETCH(QString, report);
        QTEST(StatusReport::llmLine(json(report)), "line");
    }

    // Separates silence from a negative answer. Without a "reranking" member the line is "not
    // reported"; once the member exists, anything but an object with enabled set to true reads
    // "off", and a model named beside it is not shown.
    void rerankLine_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("line");
        QTest::newRow("no member") << R"({"version": "1"})" << "not reported";
        QTest::newRow("empty report") << "{}" << "not reported";
        QTest::newRow("an array report") << R"([{"reranking": {"enabled": true}}])" << "not reported";
        QTest::newRow("disabled") << R"({"reranking": {"enabled": false, "model": "r"}})" << "off";
        QTest::newRow("not an object") << R"({"reranking": true})" << "off";
        QTest::newRow("empty object") << R"({"reranking": {}})" << "off";
        QTest::newRow("only enabled") << R"({"reranking": {"enabled": true}})" << "provider · configured · 0 candidates";
        // Candidates are cut, not rounded: 40.9 gives 40, where rounding would give 41.
        QTest::newRow("everything") << R"({"reranking": {"enabled": true, "provider": "cohere api", "model": "rerank-3",
                                                          "candidates": 40.9}})"
                                    << "Cohere Api · rerank-3 · 40 candidates";
        QTest::newRow("candidates as text") << R"({"reranking": {"enabled": true, "candidates": "40"}})"
                                            << "provider · configured · 0 candidates";
    }

    void rerankLine()
    {
        QFETCH(QString, report);
        QTEST(StatusReport::rerankLine(json(report)), "line");
    }

    void plainRows_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("embeddings");
        QTest::addColumn<QString>("data");
        QTest::newRow("whole") << R"({"version": "2.1", "embedding": {"model": "nomic", "dim": 768.9}, "data_dir": "/d"})"
                               << "2.1" << "nomic · dim 768" << "/d";
        // An empty version is still text and stays empty; "?" stands for a missing value or one of
        // another kind, like the number 2 in the next row. A dimension given as text reads 0.
        QTest::newRow("dim as text") << R"({"version": "", "embedding": {"model": "nomic", "dim": "768"}})" << ""
                                     << "nomic · dim 0" << "?";
        QTest::newRow("no embedding") << R"({"version": 2})" << "?" << "? · dim 0" << "?";
        QTest::newRow("embedding not an object") << R"({"embedding": ["nomic"]})" << "?" << "? · dim 0" << "?";
        QTest::newRow("an array report") << R"(["2.1"])" << "?" << "? · dim 0" << "?";
    }

    void plainRows()
    {
        QFETCH(QString, report);
        const JSONValue value = json(report);
        QTEST(StatusReport::version(value), "version");
        QTEST(StatusReport::embeddingsLine(value), "embeddings");
        QTEST(StatusReport::dataFolder(value), "data");
        // Needs no column of its own: it pins which key database() reads and that it shares the
        // plain fallback. The text on screen is checked in openedWhileStoppedLoadsOnceRunning().
        QCOMPARE(StatusReport::database(value), StatusReport::plainValue(value, QStringLiteral("database")));
    }

    void tiles_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("numbers");
        // Sorting goes by the raw key and minds case: "Episodes" comes before "block_links"
        // because E is 0x45 and b is 0x62. Sorting by title would put Block Links first. Counts
        // are printed without group separators.
        QTest::newRow("names") << R"({"counts": {"facts": 12, "Episodes": 3, "block_links": 1234567}})"
                               << QStringList{"Episodes", "Block Links", "Facts"}
                               << QStringList{"3", "1234567", "12"};
        // Fractions are cut toward zero, so -2.5 becomes -2 and not -3.
        QTest::newRow("numbers of other kinds read 0") << R"({"counts": {"a": "5", "b": null, "c": -2.5}})"
                                                       << QStringList{"A", "B", "C"} << QStringList{"0", "0", "-2"};
        // U+FFFD sorts before U+1F600 by code point, after it by UTF-16 unit.
        QTest::newRow("code points, not UTF-16 units") << "{\"counts\": {\"\U0001F600\": 1, \"\uFFFD\": 2}}"
                                                       << QStringList{"\uFFFD", "\U0001F600"} << QStringList{"2", "1"};
        QTest::newRow("counts not an object") << R"({"counts": [1, 2]})" << QStringList() << QStringList();
        QTest::newRow("an array report") << R"([{"counts": {"a": 1}}])" << QStringList() << QStringList();
    }

    void tiles()
    {
        QFETCH(QString, report);
        QStringList titles;
        QStringList numbers;
        for (const StatusReport::Tile &tile : StatusReport::tiles(json(report))) {
            titles << tile.title;
            numbers << StatusReport::countText(tile.count);
        }
        QTEST(titles, "titles");
        QTEST(numbers, "numbers");
    }

    // A model that was given no client has to finish its load at once with nothing to show: no
    // report, no error, no busy state and no changed signal.
    void loadWithoutAClientChangesNothing()
    {
        StatusModel model;
        QSignalSpy changed(&model, &StatusModel::changed);
        const auto outcome = AsyncTest::settle(model.load());
        QVERIFY(outcome.finished);
        QVERIFY(!model.status() && !model.error() && !model.isBusy());
        QCOMPARE(changed.count(), 0);
    }

    // A report of the wrong shape is still valid JSON, so it counts as a report: the rows fall
    // back to their placeholders, no tiles appear, and the raw view shows what came in.
    void arrayReport()
    {
        QVERIFY(m_standIn.start());
        QVERIFY(m_standIn.setFaults({fault(statusPath, {{QStringLiteral("reply"), json(R"([1, "two"])")},
                                                        {QStringLiteral("times"), JSONValue(1)}})}));
        StatusView *view = open();
        QVERIFY(view);
        QSignalSpy finished(view->model(), &StatusModel::loadFinished);
        QVERIFY(finished.count() > 0 || finished.wait(wait));
        // The check comes before the rows are read because healthValue() is dereferenced right
        // after; a failed QVERIFY returns from the test.
        QVERIFY(view->healthValue(QStringLiteral("Version")));
        QCOMPARE(view->healthValue(QStringLiteral("Version"))->text(), u"?"_qs);
        QCOMPARE(view->healthValue(QStringLiteral("LLM"))->text(), u"none configured"_qs);
        QCOMPARE(view->healthValue(QStringLiteral("Embeddings"))->text(), u"? · dim 0"_qs);
        QCOMPARE(view->healthValue(QStringLiteral("Reranking"))->text(), u"not reported"_qs);
        QVERIFY(view->tileTexts().isEmpty());
        // The expected text is made with pretty() too, so the test does not depend on the
        // indentation.
        QCOMPARE(view->rawView()->plainText(), json(R"([1, "two"])").pretty());
    }

    void openedWhileStoppedLoadsOnceRunning()
    {
        // Something to count first.
        QVERIFY(m_standIn.start());
        // After the restart the tiles are expected to show one stack and two episodes, so what
        // these messages store has to survive the stop.
        QVERIFY(m_standIn.chat(QStringLiteral("remember the launch moved to May")));
        QVERIFY(m_standIn.chat(QStringLiteral("/all")));
        m_standIn.stop();
        StatusView *view = open();
        QVERIFY(view);
        QCOMPARE(view->pill()->title(), u"Offline"_qs);
        QCOMPARE(view->pill()->tint(), AppTheme::systemOrange());
        QVERIFY(visibleTexts(view).contains(StatusView::loadingText));
        // Refresh does nothing without a backend.
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QVERIFY(!view->busyIndicator()->isVisible());
        QVERIFY(!view->model()->status());

        // Created before start(), because the load may begin and end while start() is still
        // running. wait() sees only later signals, hence the look at count() further down.
        QSignalSpy finished(view->model(), &StatusModel::loadFinished);
        QVERIFY(m_standIn.start());
        // Read without waiting: the pill has to have changed by the time start() returns. The same
        // holds for stop() at the end.
        QCOMPARE(view->pill()->title(), u"Online"_qs);
        QCOMPARE(view->pill()->tint(), AppTheme::systemGreen());
        QVERIFY(finished.count() > 0 || finished.wait(wait));
        QVERIFY(!visibleTexts(view).contains(StatusView::loadingText));
        QCOMPARE(view->healthValue(QStringLiteral("LLM"))->text(), u"Standin · standin-echo: reachable"_qs);
        QCOMPARE(view->healthValue(QStringLiteral("Reranking"))->text(), u"off"_qs);
        QCOMPARE(view->healthValue(QStringLiteral("Databases"))->text(), u"sqlite"_qs);
        QVERIFY(view->healthValue(QStringLiteral("Version"))->textInteractionFlags() & Qt::TextSelectableByMouse);
        const QList<QPair<QString, QString>> tiles = view->tileTexts();
        QVERIFY(tiles.contains(qMakePair(u"Stacks"_qs, u"1"_qs)));
        QVERIFY(tiles.contains(qMakePair(u"Episodes"_qs, u"2"_qs)));
        // A count of zero still gets its tile.
        QVERIFY(tiles.contains(qMakePair(u"Block Links"_qs, u"0"_qs)));
        // The raw report starts closed and opens on a click.
        QVERIFY(!view->rawView()->isVisible());
        QTest::mouseClick(view->rawToggle(), Qt::LeftButton);
        QVERIFY(view->rawView()->isVisible());
        QCOMPARE(view->rawToggle()->arrowType(), Qt::DownArrow);
        // The match includes the space before the colon, so it depends on how the raw text is laid
        // out.
        QVERIFY(view->rawView()->plainText().contains(u"\"extraction_mode\" : \"off\""_qs));
        QVERIFY(Screenshots::save(view, QStringLiteral("status")));

        // The backend stops: the pill follows, the report stays.
        m_standIn.stop();
        QCOMPARE(view->pill()->title(), u"Offline"_qs);
        QVERIFY(view->healthValue(QStringLiteral("LLM")));
    }

    void failureKeepsTheCards()
    {
        QVERIFY(m_standIn.start());
        StatusView *view = open();
        QVERIFY(view);
        QSignalSpy finished(view->model(), &StatusModel::loadFinished);
        // The first load has to finish before the fault is set; otherwise it could take the fault
        // itself, and there would be no cards to keep.
        QVERIFY(finished.wait(wait));
        QVERIFY(m_standIn.setFaults({fault(statusPath, {{QStringLiteral("status"), JSONValue(503)},
                                                        {QStringLiteral("error"), JSONValue("<b>Index rebuilding</b>")},
                                                        {QStringLiteral("times"), JSONValue(1)}})}));
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        // Checked before the test waits again, so the click itself has to turn the indicator on.
        QVERIFY(view->busyIndicator()->isVisible());
        QVERIFY(finished.wait(wait));
        QVERIFY(!view->busyIndicator()->isVisible());
        QVERIFY(view->errorLabel()->isVisible());
        QCOMPARE(view->errorLabel()->text(), u"<b>Index rebuilding</b>"_qs);
        // text() returns the same string in either format, so only this check shows that the tags
        // are displayed as characters and not rendered as bold.
        QCOMPARE(view->errorLabel()->textFormat(), Qt::PlainText);
        QVERIFY(view->healthValue(QStringLiteral("Version"))->isVisible());
        QVERIFY(Screenshots::save(view, QStringLiteral("status-failed-refresh")));
        // The next load that works takes the label away.
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        // The fault was set for one time and is used up, so this request gets a normal reply.
        // wait() needs a fresh signal; the earlier ones do not satisfy it.
        QVERIFY(finished.wait(wait));
        QVERIFY(!view->errorLabel()->isVisible());
    }

    // Unlike the array in arrayReport(), this reply yields no report at all: status() stays empty
    // and the error label explains why. The loading text has to go as well, or the screen would
    // seem to be still waiting.
    void replyThatIsNotJSONIsAnError()
    {
        QVERIFY(m_standIn.start());
        QVERIFY(m_standIn.setFaults({fault(statusPath, {{QStringLiteral("reply"), JSONValue()},
                                                        {QStringLiteral("times"), JSONValue(1)}})}));
        StatusView *view = open();
        QVERIFY(view);
        QSignalSpy finished(view->model(), &StatusModel::loadFinished);
        QVERIFY(finished.count() > 0 || finished.wait(wait));
        QVERIFY(!view->model()->status());
        QCOMPARE(view->errorLabel()->text(), u"The backend sent a reply that is not JSON."_qs);
        QVERIFY(!visibleTexts(view).contains(StatusView::loadingText));
    }
};

// The test class has Q_OBJECT and is defined in a source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(tst_StatusView)
#include "tst_StatusView.moc"
