/*
 * Drives the reranking settings tab as a live widget on top of an AppSettings object. A test puts
 * the settings in a starting state, builds the tab on them and shows it, then checks both
 * directions: what the widgets show for the stored values, and what clicks, typing and keys write
 * back. Settings written before the tab is built cover its initial look, those written afterwards
 * cover how it behaves while open. Each test that needs settings makes its own fixture and tab
 * instead of sharing one.
 */
#include "SettingsFixture.h"
#include "SettingsTabDriver.h"

#include "settings/RerankingModelTab.h"
#include "ui/AppTheme.h"
#include "ui/Stepper.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace SettingsTabDriver;

class TestRerankingModelTab : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots. Pinning the default locale keeps text that is
    // formatted through it the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void look_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("rows"); // "none", "local" or "http"
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("fresh") << "none" << QStringList{"none"} << "Off" << "bolt.slash" << "none" << "No reranker";
        QTest::newRow("local") << "local" << QStringList{"local"} << "Sentence Transformers" << "desktopcomputer"
                               << "local" << "cross-encoder/ms-marco-MiniLM-L-6-v2";
        QTest::newRow("custom") << "custom" << QStringList{"custom"} << "Custom" << "slider.horizontal.3" << "http"
                                << "Reranking model ID";
        // An id that no card carries selects nothing, yet the rest of the tab looks as it does for
        // "none". The look comes from a fallback row, while the selection compares the stored id.
        QTest::newRow("unknown provider") << "gateway" << QStringList{} << "Off" << "bolt.slash" << "none"
                                          << "No reranker";
    }

    void look()
    {
        QFETCH(QString, provider);
        QFETCH(QStringList, selected);
        QFETCH(QString, pill);
        QFETCH(QString, symbol);
        QFETCH(QString, rows);
        QFETCH(QString, placeholder);
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Stores the provider alone, without the other values a card click would set. That is why
        // the switch stays off and the model text is the same in all four rows below.
        s->setRerankProvider(provider);
        RerankingModelTab tab(s);
        show(&tab);

        QCOMPARE(selectedCards(tab.providerGrid()), selected);
        QVERIFY(!tab.enabledSwitch()->isChecked());
        QCOMPARE(tab.connectionSymbol()->symbol(), symbol);
        QCOMPARE(tab.connectionPill()->title(), pill);
        // The pill and the large symbol must show the same icon, so both are compared with one
        // column.
        QCOMPARE(tab.connectionPill()->icon(), symbol);
        QCOMPARE(tab.connectionPill()->tint(), AppTheme::secondaryText());
        // "Model ID" in every mode.
        QVERIFY(shown(tab.modelField()));
        QCOMPARE(tab.modelField()->text(), u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s);
        QCOMPARE(tab.modelField()->placeholderText(), placeholder);
        // The three groups exclude each other. Comparing each with the mode, instead of checking
        // just the expected one, also catches a group that was left visible.
        QCOMPARE(shown(tab.localRows()), rows == "local"_L1);
        QCOMPARE(shown(tab.httpRows()), rows == "http"_L1);
        QCOMPARE(shown(tab.noneNote()), rows == "none"_L1);
        QCOMPARE(tab.apiKeyTitle()->text(), u"API key (optional)"_s);
        QCOMPARE(tab.baseURLField()->placeholderText(), QString());
        QVERIFY(tab.apiKeyField()->parentWidget()->findChildren<SymbolView *>().isEmpty());
        QCOMPARE(tab.candidatesStepper()->label()->text(), u"Candidates to rerank: 40"_s);
        // Cards show no key mark: no reranker row needs a key.
        for (ProviderCard *card : tab.providerGrid()->cards())
            QVERIFY(!card->showsKeyMark());
    }

    // Off → Sentence Transformers → edited → Sentence Transformers → Custom
    // → Custom after a Base URL edit → Off.
    void cardSequence()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        RerankingModelTab tab(s);
        show(&tab);
        // Goes through a real click on the card, so the path from the widget to the preset is
        // covered as well as the preset itself.
        auto choose = [&tab](const QString &id) { clickCard(tab.page(), tab.providerGrid(), id); };

        choose(u"local"_s);
        // Unlike the plain setter used in look(), choosing a card with a reranker behind it also
        // turns reranking on.
        QVERIFY(s->rerankEnabled());
        QVERIFY(tab.enabledSwitch()->isChecked());
        QCOMPARE(s->rerankModel(), u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s);
        QVERIFY(shown(tab.devicePicker()));
        QCOMPARE(tab.devicePicker()->currentText(), u"CPU"_s);

        // Clicking the card that is already selected must not throw away a model the user typed.
        retype(tab.modelField(), u"my/cross-encoder"_s);
        choose(u"local"_s);
        QCOMPARE(s->rerankModel(), u"my/cross-encoder"_s);

        // Moving to another provider does replace the model, here with the custom row's own text,
        // so the edited name from the local card is gone.
        choose(u"custom"_s);
        QCOMPARE(s->rerankModel(), u"Reranking model ID"_s);
        QCOMPARE(s->rerankBaseURL(), u"http://127.0.0.1:8000"_s);
        QVERIFY(shown(tab.baseURLField()));
        QCOMPARE(tab.apiKeyTitle()->text(), u"API key (optional)"_s);

        retype(tab.baseURLField(), u"http://rerank.lan:9000"_s);
        QCOMPARE(s->rerankBaseURL(), u"http://rerank.lan:9000"_s);
        // The base URL is treated differently from the model: a second click on the same card puts
        // the preset's address back, in the settings and in the field.
        choose(u"custom"_s);
        QCOMPARE(s->rerankBaseURL(), u"http://127.0.0.1:8000"_s);
        QCOMPARE(tab.baseURLField()->text(), u"http://127.0.0.1:8000"_s);

        // The way back to "none" clears the model and turns reranking off, so the field falls back
        // to its placeholder.
        choose(u"none"_s);
        QCOMPARE(s->rerankModel(), QString());
        QVERIFY(!s->rerankEnabled());
        QVERIFY(!tab.enabledSwitch()->isChecked());
        QCOMPARE(tab.modelField()->placeholderText(), u"No reranker"_s);
        QVERIFY(shown(tab.noneNote()));
    }

    // The switch is independent of the card.
    void switchIndependent()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        RerankingModelTab tab(s);
        show(&tab);
        QTest::mouseClick(tab.enabledSwitch(), Qt::LeftButton);
        QVERIFY(s->rerankEnabled());
        QCOMPARE(s->rerankProvider(), u"none"_s);
        QCOMPARE(selectedCards(tab.providerGrid()), QStringList{u"none"_s});
        // The exported environment follows the switch even though no reranker is chosen.
        QCOMPARE(s->environment().value(u"RAG_RERANK_ENABLED"_s), u"1"_s);
    }

    void devices_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("cpu") << "cpu" << 0;
        QTest::newRow("mps") << "mps" << 1;
        // An index of -1 is how QComboBox reports that nothing is selected.
        QTest::newRow("unknown") << "cuda" << -1;
    }

    // "CPU" and "Apple Silicon / MPS"; a stored device that is neither shows
    // no selection and is not rewritten.
    void devices()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setRerankDevice(stored);
        s->applyRerankerProviderPreset(u"local"_s);
        // Created after the setup writes, so they are not counted, but before the tab, so a write
        // made while the tab is being built would be.
        QSignalSpy writes(s, &AppSettings::rerankDeviceChanged);
        RerankingModelTab tab(s);
        show(&tab);
        QComboBox *picker = tab.devicePicker();
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(0), u"CPU"_s);
        QCOMPARE(picker->itemText(1), u"Apple Silicon / MPS"_s);
        QCOMPARE(picker->currentIndex(), index);
        // A model change and a repeated preset give the open tab two chances to write the device
        // back. The count must still be zero.
        s->setRerankModel(u"another"_s);
        s->applyRerankerProviderPreset(u"local"_s);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(s->rerankDevice(), stored);
        picker->setFocus();
        // End jumps to the last entry, so a user's choice is stored as "mps" even when the
        // starting value matched no entry.
        QTest::keyClick(picker, Qt::Key_End);
        QCOMPARE(s->rerankDevice(), u"mps"_s);
    }

    void stepper_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("result");
        QTest::newRow("up") << 40LL << 1 << 44LL;
        QTest::newRow("down") << 40LL << -1 << 36LL;
        QTest::newRow("top") << 100LL << 1 << 100LL;
        QTest::newRow("bottom") << 8LL << -1 << 8LL;
    }

    // 8 to 100 by 4; nothing to type into.
    void stepper()
    {
        QFETCH(qint64, start);
        QFETCH(int, direction);
        QFETCH(qint64, result);
        SettingsFixture f;
        AppSettings *s = f.settings();
        s->setRerankCandidates(start);
        RerankingModelTab tab(s);
        show(&tab);
        Stepper *stepper = tab.candidatesStepper();
        QVERIFY(stepper->findChildren<QLineEdit *>().isEmpty());
        QAbstractButton *arrow = direction > 0 ? stepper->incrementButton() : stepper->decrementButton();
        // At an end of the range the row's result equals its start and the arrow must be disabled.
        // The click that follows then has to leave the value alone.
        QCOMPARE(arrow->isEnabled(), start != result);
        QTest::mouseClick(arrow, Qt::LeftButton);
        QCOMPARE(s->rerankCandidates(), result);
        stepper->setFocus();
        QTest::keyClick(stepper, direction > 0 ? Qt::Key_Up : Qt::Key_Down);
        // Expects a second step from the key: 40 up gives 44 by mouse and 48 here, while 100 stays
        // at 100. A row must start at an end or stay a full step away from it after the click,
        // because this sum does not clamp.
        const qint64 twice = start == result ? result : result + direction * 4;
        QCOMPARE(s->rerankCandidates(), twice);
        QCOMPARE(stepper->label()->text(), u"Candidates to rerank: "_s + QString::number(twice));
    }

    void screenshot()
    {
        SettingsFixture f;
        // The custom preset is the one that brings up the HTTP rows, so the picture includes them.
        f.settings()->applyRerankerProviderPreset(u"custom"_s);
        RerankingModelTab tab(f.settings());
        saveScreenshot(&tab, u"reranking-model-tab"_s);
    }
};

// Widgets need a QApplication, which this macro creates. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRerankingModelTab)
#include "tst_RerankingModelTab.moc"
