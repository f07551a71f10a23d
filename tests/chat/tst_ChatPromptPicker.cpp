/*
 * Drives the composer's prompt button and its popup with simulated clicks and key presses, then
 * compares the rows, labels and search box with a known library. Qt Test calls init() before and
 * cleanup() after each test and each data row, so a library lasts for one run. A picker from
 * makePicker() works on that library's store and reports a chosen text through a callback into a
 * list the tests can read. Pickers are locals of the test functions, so they are gone before
 * cleanup() destroys the store they were given.
 */
#include "chat/ChatPromptPicker.h"
#include "chat/PromptLibraryWidgets.h"
#include "PromptLibraryFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Keeps the order of rows(), so comparing the result checks the sorting as well as the filtering.
QStringList rowTitles(const PromptPickerPopup *popup)
{
    QStringList titles;
    for (PromptPickerRow *row : popup->rows())
        titles << row->item().title;
    return titles;
}

} // namespace

// The composer's prompt button and its popup over a library of their own.
class TestChatPromptPicker : public QObject
{
    Q_OBJECT

    std::unique_ptr<PromptLibraryFixture> f;
    // A list instead of one string, so choose() would also notice a callback that ran twice.
    QStringList selected;

    // The callback captures this and the store belongs to f, so the picker must not outlive either
    // of them.
    std::unique_ptr<ChatPromptPicker> makePicker()
    {
        auto picker = std::make_unique<ChatPromptPicker>([this](const QString &text) { selected << text; },
                                                         f->store());
        // Showing the button makes it read the library, so a file written before this call is in
        // the store when it returns.
        picker->show();
        return picker;
    }

private slots:
    void initTestCase() { PromptLibraryFixture::prepareApplication(); }

    void init()
    {
        f = std::make_unique<PromptLibraryFixture>();
        // The test object is shared by all tests, so texts chosen in an earlier one would
        // otherwise still be here.
        selected.clear();
    }

    void cleanup()
    {
        // Qt Test runs this after a failed test too, so the next one never meets an old library.
        f.reset();
    }

    void button()
    {
        auto picker = makePicker();
        QCOMPARE(picker->size(), QSize(30, 30));
        QCOMPARE(picker->icon(), QStringLiteral("text.quote"));
        QCOMPARE(picker->toolTip(), plainToolTip(QStringLiteral("Insert a saved prompt")));
        QCOMPARE(picker->accessibleName(), QStringLiteral("Prompt Library"));
        QVERIFY(!picker->isPresented());
    }

    // The library is read when the button appears, when it is pressed and
    // when the popup shows.
    void reloads()
    {
        QVERIFY(f->store()->prompts().isEmpty());
        // Written to disk past the store: the prompt can only turn up in prompts() through a
        // reload.
        f->writeFile("[{\"title\":\"On disk\",\"text\":\"d\"}]");
        auto picker = makePicker();
        QCOMPARE(f->store()->prompts().size(), 1);

        // The spy starts after the button was shown, so that read is not counted. The two signals
        // expected below come from the press and from the popup showing.
        QSignalSpy reloaded(f->store(), &PromptLibraryStore::promptsChanged);
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        QVERIFY(picker->isPresented());
        QCOMPARE(reloaded.size(), 2);
        PromptPickerPopup *popup = picker->popup();
        QCOMPARE(popup->size(), QSize(320, 380));
        QVERIFY(popup->windowFlags() & Qt::Popup);
        QCOMPARE(rowTitles(popup), QStringList{"On disk"});
    }

    // With nothing to search the search box is hidden, and the empty state has its own icon and
    // wording, different from those filter() expects when a search finds nothing.
    void emptyLibrary()
    {
        auto picker = makePicker();
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        PromptPickerPopup *popup = picker->popup();
        QCOMPARE(popup->countLabel()->text(), QStringLiteral("0"));
        QVERIFY(!popup->searchBox()->isVisible());
        QVERIFY(popup->rows().isEmpty());
        QVERIFY(popup->emptyState()->isVisible());
        QCOMPARE(popup->emptyState()->icon(), QStringLiteral("text.quote"));
        QCOMPARE(popup->emptyState()->titleLabel()->text(), QStringLiteral("No saved prompts yet"));
        QCOMPARE(popup->emptyState()->messageLabel()->text(), QStringLiteral("Create reusable prompts in Prompt Library."));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        // Expected titles are in alphabetical order, while filter() adds Translate first, so this
        // row also checks that the popup sorts.
        QTest::newRow("none") << "" << QStringList{"Code Review", "Summary", "Translate"};
        QTest::newRow("spaces only") << "   " << QStringList{"Code Review", "Summary", "Translate"};
        QTest::newRow("title, any case") << "code" << QStringList{"Code Review"};
        // Only Translate's text, "Into French, please", holds the word; no title does.
        QTest::newRow("text only, any case") << "FRENCH" << QStringList{"Translate"};
        // The text ends in "thread" with one space before it, so the search matches only once its
        // own outer spaces are dropped.
        QTest::newRow("surrounding spaces") << "  thread " << QStringList{"Summary"};
        QTest::newRow("no match") << "zebra" << QStringList{};
    }

    // Title or text, case ignored; the header always counts the whole library.
    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        f->add(QStringLiteral("Translate"), QStringLiteral("Into French, please"));
        f->add(QStringLiteral("Code Review"), QStringLiteral("Find bugs"));
        f->add(QStringLiteral("Summary"), QStringLiteral("Summarise the thread"));
        auto picker = makePicker();
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        PromptPickerPopup *popup = picker->popup();
        QVERIFY(popup->searchBox()->isVisible());
        QCOMPARE(popup->searchField()->placeholderText(), QStringLiteral("Search prompts"));
        // Typed key by key into the field, as a user would; the "none" row sends no keys and
        // leaves the whole list.
        QTest::keyClicks(popup->searchField(), search);
        QCOMPARE(rowTitles(popup), titles);
        QCOMPARE(popup->countLabel()->text(), QStringLiteral("3"));
        // The box must stay even when no row is left, or the user could not change a search that
        // found nothing.
        QVERIFY(popup->searchBox()->isVisible());
        QCOMPARE(popup->emptyState()->isVisible(), titles.isEmpty());
        if (titles.isEmpty()) {
            QCOMPARE(popup->emptyState()->icon(), QStringLiteral("magnifyingglass"));
            QCOMPARE(popup->emptyState()->titleLabel()->text(), QStringLiteral("No matching prompts"));
            QCOMPARE(popup->emptyState()->messageLabel()->text(), QStringLiteral("Try another search term."));
        }
    }

    // Choosing hands over the stored text and closes; the search stays until
    // the button opens the popup again.
    void choose()
    {
        // Outer spaces, angle brackets and a final newline: trimming the text or treating it as
        // markup would make the comparison with `selected` fail.
        const QString text = QStringLiteral("  Exactly <as> stored\n");
        f->store()->save({QUuid::createUuid(), QStringLiteral("Tagged <b>"), text});
        f->add(QStringLiteral("Other"), QStringLiteral("o"));
        auto picker = makePicker();
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        PromptPickerPopup *popup = picker->popup();
        QTest::keyClicks(popup->searchField(), QStringLiteral("exactly"));
        QCOMPARE(popup->rows().size(), 1);
        PromptPickerRow *row = popup->rows().at(0);
        QCOMPARE(row->toolTip(), plainToolTip(QStringLiteral("Insert Tagged <b> into the chat draft")));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(selected, QStringList{text});
        QVERIFY(!picker->isPresented());
        QCOMPARE(picker->searchText(), QStringLiteral("exactly"));

        QTest::mouseClick(picker.get(), Qt::LeftButton);
        QVERIFY(picker->isPresented());
        QCOMPARE(picker->searchText(), QString());
        // The same popup pointer is read after the second press, so this relies on the picker
        // keeping one popup between openings. Both rows are back because the search was cleared.
        QCOMPARE(rowTitles(popup), QStringList({"Other", "Tagged <b>"}));
    }

    // A prompt saved elsewhere shows the next time the popup opens.
    void newPromptAppears()
    {
        auto picker = makePicker();
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        picker->popup()->hide();
        // A second store over the same locations, so the picker's own store learns of the prompt
        // only by reading the library again.
        PromptLibraryStore other(f->locations);
        other.save({QUuid::createUuid(), QStringLiteral("Added"), QStringLiteral("a")});
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        QCOMPARE(rowTitles(picker->popup()), QStringList{"Added"});
        QCOMPARE(picker->popup()->countLabel()->text(), QStringLiteral("1"));
    }

    void rowText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        QTest::newRow("one line") << "short" << 1 << false;
        QTest::newRow("two lines") << "one\ntwo" << 2 << false;
        // Two lines are shown and the third is left out, which is why the second ends in an
        // ellipsis.
        QTest::newRow("three lines") << "one\ntwo\nthree" << 2 << true;
        // 500 characters without a line break: here wrapping, not a newline, makes the second line
        // and the overflow.
        QTest::newRow("long line") << QStringLiteral("word ").repeated(100) << 2 << true;
    }

    // At most two lines of text under the title, the second elided when more follows.
    void rowText()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        PromptPickerRow row({QUuid::createUuid(), QStringLiteral("Title"), text});
        const QStringList shown = row.textLines(292);
        QCOMPARE(shown.size(), lines);
        // U+2026 is the ellipsis. last() needs a non-empty list, which the size check above
        // ensures, as it leaves the test on a mismatch.
        QCOMPARE(shown.last().endsWith(QChar(0x2026)), elided);
    }
};

// Widgets need an application object, which this macro creates before it runs the tests.
QTEST_MAIN(TestChatPromptPicker)
#include "tst_ChatPromptPicker.moc"
