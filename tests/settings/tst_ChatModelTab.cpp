/*
 * Works the chat model tab the way a user does, with card clicks, typed text and key presses, and
 * checks both the AppSettings behind it and what the tab then shows. The traffic runs both ways:
 * input must reach the settings, and a setting changed from elsewhere must reach the fields. Each
 * test makes its own SettingsFixture and declares it before the tab, so the settings outlive the
 * widgets that point to them. The last tests leave the tab aside and check ProviderCard and
 * ProviderCardGrid alone.
 */
#include "SettingsFixture.h"
#include "SettingsTabDriver.h"

#include "settings/ChatModelTab.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/RoleTabRules.h"
#include "settings/SettingsPage.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The lookup result is dereferenced at once, so the id must be one that the preset table holds.
// The caller gets a copy and may change it, as cardMarks() does with the subtitle.
LLMProviderPreset row(const QString &id)
{
    return *findLLMProviderPreset(id);
}

// The tab shown at a size where every card and field is laid out.
struct ShownTab
{
    // The tab is built from the settings before it is shown. Values set before this point test the
    // initial load; values set afterwards test the updates.
    explicit ShownTab(AppSettings *settings) : tab(settings) { SettingsTabDriver::show(&tab); }
    ChatModelTab tab;

    void click(const QString &card) { SettingsTabDriver::clickCard(tab.page(), tab.providerGrid(), card); }
    QStringList selectedCards() const { return SettingsTabDriver::selectedCards(tab.providerGrid()); }
    static void retype(QLineEdit *field, const QString &text) { SettingsTabDriver::retype(field, text); }
};

} // namespace

class TestChatModelTab : public QObject
{
    Q_OBJECT

private slots:
    // Number fields are read and written in the default locale, so it is fixed before the first
    // tab exists. With a decimal comma, "12.5" would not read as twelve and a half.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The anthropic card: provider and protocol "anthropic", its base URL into
    // anthropicBaseURL; the OpenAI URL and the model keep their values.
    void anthropicCard()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        // Both values differ from what any card would write, so a card that overwrote them would
        // be noticed.
        s->setLlmModel(u"my-model"_s);
        s->setOpenaiBaseURL(u"http://10.0.0.2:9000/v1"_s);
        ShownTab t(s);
        t.click(u"anthropic"_s);
        QCOMPARE(s->llmProvider(), u"anthropic"_s);
        QCOMPARE(s->llmAPI(), u"anthropic"_s);
        // Compared with the preset table instead of a literal, so a changed preset URL does not
        // break the test.
        QCOMPARE(s->anthropicBaseURL(), row(u"anthropic"_s).baseURL);
        QCOMPARE(s->openaiBaseURL(), u"http://10.0.0.2:9000/v1"_s);
        QCOMPARE(s->llmModel(), u"my-model"_s);

        QCOMPARE(t.selectedCards(), QStringList{u"anthropic"_s});
        QVERIFY(t.tab.anthropicEndpointField()->isVisible());
        QCOMPARE(t.tab.anthropicEndpointField()->text(), row(u"anthropic"_s).baseURL);
        QVERIFY(!t.tab.openaiEndpointField()->isVisible());
        QVERIFY(!t.tab.endpointCaption()->isVisible());
        QCOMPARE(t.tab.connectionPill()->title(), u"Anthropic"_s);
        QCOMPARE(t.tab.connectionSymbol()->symbol(), u"bubble.left.and.bubble.right"_s);
        QCOMPARE(t.tab.modelField()->placeholderText(), u"Claude model ID"_s);
        QCOMPARE(t.tab.apiKeyTitle()->text(), u"API key"_s);
        QVERIFY(!t.tab.wireProtocolRow()->isVisible());
        QCOMPARE(t.tab.summaryRows().first().symbol->symbol(), u"bubble.left.and.bubble.right"_s);
    }

    // The gemini card: protocol "gemini" and its base URL into openaiBaseURL;
    // the endpoint row becomes a caption.
    void geminiCard()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        ShownTab t(s);
        // Taken before the click, so the later comparison shows that the card left this URL alone.
        const QString anthropic = s->anthropicBaseURL();
        t.click(u"gemini"_s);
        QCOMPARE(s->llmProvider(), u"gemini"_s);
        QCOMPARE(s->llmAPI(), u"gemini"_s);
        QCOMPARE(s->openaiBaseURL(), row(u"gemini"_s).baseURL);
        QCOMPARE(s->anthropicBaseURL(), anthropic);
        QVERIFY(t.tab.endpointCaption()->isVisible());
        QCOMPARE(t.tab.endpointCaption()->text(), u"Google AI Studio endpoint"_s);
        QVERIFY(!t.tab.openaiEndpointField()->isVisible());
        QVERIFY(!t.tab.anthropicEndpointField()->isVisible());
        QCOMPARE(t.tab.modelField()->placeholderText(), u"Gemini model ID"_s);
    }

    // A click on the selected card applies it again.
    void selectedCardAppliesAgain()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        ShownTab t(s);
        t.click(u"ollama"_s);
        // Typing a new URL leaves "ollama" as the provider, so its card is still the selected one
        // when it is clicked again. That second click must put the preset URL back over the typed
        // one, in the setting and in the field.
        ShownTab::retype(t.tab.openaiEndpointField(), u"http://lan-box:11434/v1"_s);
        QCOMPARE(s->openaiBaseURL(), u"http://lan-box:11434/v1"_s);
        t.click(u"ollama"_s);
        QCOMPARE(s->openaiBaseURL(), row(u"ollama"_s).baseURL);
        QCOMPARE(t.tab.openaiEndpointField()->text(), row(u"ollama"_s).baseURL);
    }

    // "gateway" is an id without a preset. It has to look just like "custom", so a provider name
    // stored by other means still gives a usable tab.
    void customProviderSelectsNoCard_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("custom") << "custom";
        QTest::newRow("unlisted") << "gateway";
    }

    void customProviderSelectsNoCard()
    {
        QFETCH(QString, provider);
        SettingsFixture f;
        // Set before the tab is built, so this covers the first load of a provider that has no
        // card.
        f.settings()->setLlmProvider(provider);
        ShownTab t(f.settings());
        QVERIFY(t.selectedCards().isEmpty());
        QCOMPARE(t.tab.connectionPill()->title(), u"OpenAI Compatible"_s);
        QCOMPARE(t.tab.modelField()->placeholderText(), u"Model ID"_s);
        QCOMPARE(t.tab.apiKeyTitle()->text(), u"API key (optional)"_s);
        QVERIFY(t.tab.wireProtocolRow()->isVisible());
        QCOMPARE(t.tab.summaryRows().first().symbol->symbol(), u"slider.horizontal.3"_s);
    }

    // The key field shows the key of the protocol family; switching the
    // protocol shows the other family's key and copies nothing across.
    void keyFieldSwitchesSlots()
    {
        // The path is: type a key under OpenAI, switch to Gemini and find the field empty, type a
        // second key, switch back and find the first one. Each key must come back only under its
        // own protocol.
        SettingsFixture f;
        AppSettings *s = f.settings();
        ShownTab t(s); // openai-compatible: the picker is shown
        QLineEdit *key = t.tab.apiKeyField();
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QVERIFY(!t.tab.apiKeyMark()->isVisible());
        ShownTab::retype(key, u"sk-openai-1"_s);
        QCOMPARE(s->llmAPIKey(), u"sk-openai-1"_s);
        QVERIFY(t.tab.apiKeyMark()->isVisible());
        QCOMPARE(t.tab.apiKeyMark()->toolTip(), u"An API key is configured"_s);

        QComboBox *picker = t.tab.wireProtocolPicker();
        QCOMPARE(picker->currentText(), u"OpenAI-compatible"_s);
        picker->setFocus();
        // A key press makes the combo box emit activated() as well as the index change;
        // setCurrentIndex() would skip activated() and so would not stand for a user's choice.
        QTest::keyClick(picker, Qt::Key_End); // the last item, Gemini, as the user picks it
        QCOMPARE(s->llmAPI(), u"gemini"_s);
        QCOMPARE(key->text(), QString());
        QCOMPARE(s->llmAPIKey(), QString()); // the Gemini slot stays empty
        QVERIFY(!t.tab.apiKeyMark()->isVisible());
        ShownTab::retype(key, u"gm-key-2"_s);

        QTest::keyClick(picker, Qt::Key_Home);
        QCOMPARE(s->llmAPI(), u"openai"_s);
        QCOMPARE(key->text(), u"sk-openai-1"_s);
        QCOMPARE(s->llmAPIKey(), u"sk-openai-1"_s);
        // Here the protocol changes through the settings and not the picker, and the key field
        // must follow all the same. It also proves that the second key went into the Gemini slot.
        s->setLlmAPI(u"gemini"_s);
        QCOMPARE(s->llmAPIKey(), u"gm-key-2"_s);
        QCOMPARE(key->text(), u"gm-key-2"_s);
    }

    // The mark tests the key as held, untrimmed.
    void keyMarkForBlankKey()
    {
        SettingsFixture f;
        // Three spaces are not an empty string, so the mark shows.
        f.settings()->setLlmAPIKey(u"   "_s);
        ShownTab t(f.settings());
        QVERIFY(t.tab.apiKeyMark()->isVisible());
    }

    // Number fields store what is typed, unclamped; text that does not parse
    // leaves the setting alone.
    void numberFields()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        ShownTab t(s);
        QLineEdit *maxTokens = t.tab.numberField(u"Max Tokens"_s);
        QLineEdit *context = t.tab.numberField(u"Context"_s);
        QLineEdit *timeout = t.tab.numberField(u"Timeout"_s);
        // The fields are found by their label, and a label that does not match would give null;
        // this stops the test before the pointers are used.
        QVERIFY(maxTokens && context && timeout);
        QCOMPARE(maxTokens->placeholderText(), u"Tokens"_s);
        // A whole number of seconds is shown without decimals, although the setting can hold
        // fractions such as the 12.5 typed below.
        QCOMPARE(timeout->text(), u"180"_s);

        ShownTab::retype(maxTokens, u"99"_s);
        QCOMPARE(s->llmMaxTokens(), 99);
        ShownTab::retype(maxTokens, u"2048"_s);
        QCOMPARE(s->llmMaxTokens(), 2048);
        // stored() looks at what was saved, so this catches a setter that changes the value in
        // memory but does not persist it.
        QCOMPARE(f.stored(u"llmMaxTokens"_s).toLongLong(), 2048);
        ShownTab::retype(context, u"100000"_s);
        QCOMPARE(s->llmContextTokens(), 100000);
        QCOMPARE(f.stored(u"llmContextTokens"_s).toLongLong(), 100000);

        ShownTab::retype(maxTokens, u"abc"_s);
        // 2048 is the last text that parsed, so it remains the setting while the field reads
        // "abc".
        QCOMPARE(s->llmMaxTokens(), 2048);
        QCOMPARE(maxTokens->text(), u"abc"_s); // what the user typed stays in the field
        ShownTab::retype(timeout, u"12.5"_s);
        QCOMPARE(s->llmTimeout(), 12.5);
        ShownTab::retype(timeout, u"soon"_s);
        QCOMPARE(s->llmTimeout(), 12.5);

        // A change from elsewhere shows in the field.
        s->setLlmMaxToolCalls(7);
        QCOMPARE(t.tab.numberField(u"Tool Calls"_s)->text(), u"7"_s);
    }

    // Showing a stored temperature writes nothing back; moving the slider
    // writes whole steps.
    void temperature()
    {
        SettingsFixture f;
        AppSettings *s = f.settings();
        // 0.13 lies between two slider steps. The slider has 20 steps up to 1.0, so one step is
        // 0.05, and 0.13 / 0.05 = 2.6 rounds to position 3. Position 3 stands for 0.15, so a
        // write-back on load would change the stored value.
        s->setLlmTemperature(0.13);
        // Created after the setter call above and before the tab, so it counts only the writes
        // that building and showing the tab would cause.
        QSignalSpy writes(s, &AppSettings::llmTemperatureChanged);
        ShownTab t(s);
        QCOMPARE(t.tab.temperatureValue()->text(), u"0.13"_s);
        QCOMPARE(t.tab.temperatureSlider()->value(), 3);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(s->llmTemperature(), 0.13);

        t.tab.temperatureSlider()->setFocus();
        // One step right goes from position 3 to 4, and 4 * 0.05 = 0.20. The result starts from
        // the slider's rounded position, not from 0.13 plus a step, which would be 0.18.
        QTest::keyClick(t.tab.temperatureSlider(), Qt::Key_Right);
        QCOMPARE(s->llmTemperature(), 0.2);
        QCOMPARE(t.tab.temperatureValue()->text(), u"0.20"_s);
        s->setLlmTemperature(1.0);
        QCOMPARE(t.tab.temperatureSlider()->value(), 20);
        QCOMPARE(t.tab.temperatureValue()->text(), u"1.00"_s);
    }

    void thinkingToggle()
    {
        SettingsFixture f;
        ShownTab t(f.settings());
        QCheckBox *toggle = t.tab.thinkingToggle();
        QCOMPARE(toggle->text(), u"Enable thinking mode"_s);
        QVERIFY(!toggle->isChecked());
        // A check box reacts only over its indicator and text, and the tab may stretch it much
        // wider than that. The point 8 pixels from the left edge hits the indicator, where a click
        // in the middle could miss.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
        QVERIFY(f.settings()->llmThinking());
    }

    // One width that fits several columns and one that leaves room for a single column, where the
    // gap term of the width formula drops out.
    void grid_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("700") << 700 << 3;
        QTest::newRow("400") << 400 << 1;
    }

    // Columns share the width, 10 apart; a single column is full width.
    void grid()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        ProviderCardGrid grid;
        for (const LLMProviderPreset &preset : AppSettings::llmProviderPresets())
            grid.addCard(new ProviderCard(preset, false, {}));
        // The height follows from the width, so it is asked for the same width that the grid then
        // gets.
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCOMPARE(grid.columnCount(), columns);
        const QList<ProviderCard *> &cards = grid.cards();
        QSet<int> lefts;
        for (ProviderCard *card : cards)
            lefts.insert(card->x());
        // Cards in one column share their left edge, so the number of different x values is the
        // number of columns really laid out. This checks columnCount() against the geometry.
        QCOMPARE(lefts.size(), columns);
        // At 700 with 3 columns there are two gaps: (700 - 20) / 3 = 226, rounded down, and the
        // second card starts at 236. At 400 with one column there is no gap and the card is 400
        // wide.
        const int cardWidth = (width - 10 * (columns - 1)) / columns;
        for (ProviderCard *card : cards)
            QCOMPARE(card->width(), cardWidth);
        if (columns > 1)
            QCOMPARE(cards.at(1)->x(), cardWidth + 10);
        // Cards fill row by row, so index 3 opens the second row with three columns and index 1
        // does with one. The preset list must hold more cards than there are columns.
        QCOMPARE(cards.at(columns)->y(), cards.at(0)->height() + 10); // the second row
        // The last card must end inside the grid, which fails if heightForWidth() leaves out a
        // row.
        QVERIFY(cards.last()->geometry().bottom() < grid.height());
    }

    // Key mark before check mark; never on embedding cards; only the
    // language-model card cuts its subtitle to one line.
    void cardMarks()
    {
        ProviderCard llm(row(u"openai"_s), true, {});
        QVERIFY(llm.showsKeyMark());
        QVERIFY(llm.showsCheckMark());
        ProviderCard local(row(u"ollama"_s), false, {});
        QVERIFY(!local.showsKeyMark());
        QVERIFY(!local.showsCheckMark());

        // The preset does require a key, as the next line makes sure. The missing key mark
        // therefore comes from the card being an embedding card, not from a provider that needs no
        // key.
        const EmbeddingProviderPreset openaiEmbedding = *findEmbeddingProviderPreset(u"openai"_s);
        QVERIFY(openaiEmbedding.requiresKey);
        QVERIFY(!ProviderCard(openaiEmbedding, true, {}).showsKeyMark());
        QVERIFY(!ProviderCard(*findEmbeddingProviderPreset(u"gemini"_s), false, {}).showsKeyMark());
        RerankerProviderPreset keyed = *findRerankerProviderPreset(u"custom"_s);
        QVERIFY(!ProviderCard(keyed, false, {}).showsKeyMark());
        // Only this flag changes on the copied preset, so the mark that now appears depends on
        // requiresKey alone.
        keyed.requiresKey = true;
        QVERIFY(ProviderCard(keyed, false, {}).showsKeyMark());

        LLMProviderPreset wordy = row(u"lmstudio"_s);
        wordy.subtitle = u"A subtitle far too long to stand on one line of a narrow card"_s;
        ProviderCard cut(wordy, false, {});
        // The subtitle is cut to fit the card's width, so the card needs its size before the shown
        // text is read. U+2026 is the ellipsis that marks the cut.
        cut.resize(220, cut.heightForWidth(220));
        QVERIFY(cut.shownSubtitle().endsWith(QChar(0x2026)));
        EmbeddingProviderPreset wrapped = *findEmbeddingProviderPreset(u"local"_s);
        wrapped.subtitle = wordy.subtitle;
        ProviderCard wraps(wrapped, false, {});
        QCOMPARE(wraps.shownSubtitle(), wordy.subtitle);
        // Same text and same width: the embedding card grows by the extra lines, while the
        // language-model card stays at one.
        QVERIFY(wraps.heightForWidth(220) > cut.heightForWidth(220));
    }

    // A click calls the action each time, selected or not.
    void cardClicks()
    {
        int calls = 0;
        // The card is built as selected, so both clicks land on a selected card and must still
        // call the action. The counter is captured by reference and is declared first, so it
        // outlives the card.
        ProviderCard card(row(u"openai"_s), true, [&calls] { ++calls; });
        card.resize(240, 60);
        card.show();
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(120, 30));
        // A second point close to the corner shows that the whole card takes clicks, not just its
        // middle.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(calls, 2);
    }

    // With VANTREL_SCREENSHOT_DIR set, the page is saved there.
    void screenshot()
    {
        SettingsFixture f;
        // The settings are filled before the tab is built, so the picture shows a configured
        // provider with its key mark.
        f.settings()->applyProviderPreset(u"anthropic"_s);
        f.settings()->setLlmModel(u"claude-sonnet"_s);
        f.settings()->setLlmAPIKey(u"sk-test"_s);
        ChatModelTab tab(f.settings());
        SettingsTabDriver::saveScreenshot(&tab, u"chat-model-tab"_s);
    }
};

QTEST_MAIN(TestChatModelTab)
#include "tst_ChatModelTab.moc"
