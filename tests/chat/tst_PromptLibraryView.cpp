/*
 * Drives the prompt library screen with simulated clicks and key strokes and checks what it shows
 * against what ends up in the store and its file. A new fixture is made before every test, and a
 * test then fills its store, or writes its file directly, and looks cards up by title. The view
 * works on the fixture's own store, so a change made in either one must show in the other. Views
 * are local to a test and are destroyed when it returns, before cleanup() drops the fixture whose
 * store they use. Closing a sheet or a message box may need the event loop, which is why those
 * checks wait instead of testing once.
 */
#include "chat/PromptEditorSheet.h"
#include "chat/PromptLibraryStorage.h"
#include "chat/PromptLibraryView.h"
#include "chat/PromptLibraryWidgets.h"
#include "ui/UIComponents.h"
#include "PromptLibraryFixture.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps the order of cards(), so one comparison with a list checks the filter, the sort order and
// the number of cards together.
QStringList cardTitles(const PromptLibraryView &view)
{
    QStringList titles;
    for (PromptCard *card : view.cards())
        titles << card->titleLabel()->text();
    return titles;
}

// Types text as keys, line breaks as Return.
void type(QWidget *widget, const QString &text)
{
    // Empty parts are kept: "a\n\nb" splits into "a", "" and "b", which types a, Return, Return,
    // b. Text without a break gives one part and no Return.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClicks(widget, lines.at(i));
    }
}

// Compares the whole label, so a button whose text carries a mnemonic ampersand would not be
// found. Returns null when no button matches or the match is not a QPushButton.
QPushButton *messageButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

} // namespace

// The library screen on a library of its own: what the user sees and what
// each control does to the library.
class TestPromptLibraryView : public QObject
{
    Q_OBJECT

    std::unique_ptr<PromptLibraryFixture> f;
    // Texts the view has handed over through its callback, in order. One test object serves all
    // the tests, so init() has to clear it or a later test would see earlier texts.
    QStringList usedInChat;

    // The callback captures this and the view holds on to the fixture's store, so a view must not
    // outlive the test that made it.
    std::unique_ptr<PromptLibraryView> makeView()
    {
        auto view = std::make_unique<PromptLibraryView>([this](const QString &text) { usedInChat << text; },
                                                        f->store());
        // A fixed size keeps the line wrapping and the scroll range, on which collapsedText() and
        // keepsScrollPosition() rely, from depending on a default size.
        view->resize(900, 700);
        // Child widgets report isVisible() as false while their window is hidden, so the
        // visibility checks need the view shown first.
        view->show();
        return view;
    }

    // Returns the first card with exactly this title, or null. The view owns the card, and a
    // change of the library or the search can replace it, so tests look it up again after such a
    // step instead of keeping the pointer.
    PromptCard *card(const PromptLibraryView &view, const QString &title)
    {
        for (PromptCard *card : view.cards()) {
            if (card->item().title == title)
                return card;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { PromptLibraryFixture::prepareApplication(); }

    // Qt Test calls this before every test function and every data row, so each row of canSave()
    // and showMore() starts with a library of its own.
    void init()
    {
        f = std::make_unique<PromptLibraryFixture>();
        usedInChat.clear();
    }

    void cleanup()
    {
        f.reset();
    }

    void emptyLibrary()
    {
        auto view = makeView();
        QCOMPARE(view->header()->title(), QStringLiteral("Prompt Library"));
        QCOMPARE(view->header()->subtitle(), QStringLiteral("Save prompts and insert them into chat when you need them."));
        QVERIFY(view->newPromptButton()->isVisible());
        // With no prompts there is nothing to search, so the field is hidden. A search that merely
        // finds nothing keeps it, as search() checks.
        QVERIFY(!view->searchBox()->isVisible());
        QVERIFY(!view->errorBanner()->isVisible());
        QVERIFY(view->cards().isEmpty());
        QVERIFY(view->emptyState()->isVisible());
        QCOMPARE(view->emptyState()->icon(), QStringLiteral("text.quote"));
        QCOMPARE(view->emptyState()->titleLabel()->text(), QStringLiteral("No saved prompts yet"));
        QCOMPARE(view->emptyState()->messageLabel()->text(), QStringLiteral("Create a prompt to reuse it in your chats."));
    }

    // The library is read afresh each time the screen is shown.
    void reloadsWhenShown()
    {
        auto view = makeView();
        // Written behind the store's back after the view is already up. The entry has no id and
        // must still load.
        f->writeFile(QByteArray("[{\"title\":\"From disk\",\"text\":\"t\"}]"));
        // Still empty: a change of the file alone does not reach the cards; only the hide and show
        // below bring it in.
        QVERIFY(view->cards().isEmpty());
        view->hide();
        view->show();
        QCOMPARE(cardTitles(*view), QStringList{"From disk"});
        QVERIFY(view->searchBox()->isVisible());
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("blank title") << " \t " << "text" << false;
        QTest::newRow("blank text") << "Title" << "  \n\n " << false;
        QTest::newRow("both filled") << "Title" << "text" << true;
    }

    // Save is enabled only while both fields hold more than white space.
    void canSave()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        auto view = makeView();
        QTest::mouseClick(view->newPromptButton(), Qt::LeftButton);
        PromptEditorSheet *sheet = view->editor();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(sheet->minimumWidth() >= 480 && sheet->minimumHeight() >= 380);
        QCOMPARE(sheet->heading()->text(), QStringLiteral("New Prompt"));
        QCOMPARE(sheet->titleField()->placeholderText(), QStringLiteral("e.g. Code Review"));
        // A sheet for a new prompt starts with both fields empty, so Save has to be disabled
        // before the first key stroke.
        QVERIFY(!sheet->saveButton()->isEnabled());
        QTest::keyClicks(sheet->titleField(), title);
        type(sheet->textField(), text);
        QCOMPARE(sheet->canSave(), enabled);
        QCOMPARE(sheet->saveButton()->isEnabled(), enabled);
        // Return presses Save only while it is enabled.
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        // The store is counted as well as the button tested, because Return takes another path
        // than a click and must not save a refused prompt.
        QCOMPARE(f->store()->prompts().size(), enabled ? 1 : 0);
        if (!enabled)
            QVERIFY(sheet->isVisible());
        else
            QTRY_VERIFY(!view->editor());
    }

    // New prompts are saved trimmed, in title order; an edit keeps its id.
    void saveAndEdit()
    {
        // Added first, yet expected second below. The lower-case "alpha" also shows that the order
        // ignores case: by character code B (66) would come before a (97).
        f->add(QStringLiteral("Beta"), QStringLiteral("b"));
        auto view = makeView();
        QTest::mouseClick(view->newPromptButton(), Qt::LeftButton);
        QTest::keyClicks(view->editor()->titleField(), QStringLiteral("  alpha  "));
        // White space goes from the two ends only: the leading break and spaces and the trailing
        // ones are dropped, while the break between the two lines stays.
        type(view->editor()->textField(), QStringLiteral("\n  Review this:\nline two  \n\n"));
        QTest::mouseClick(view->editor()->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->editor());
        QCOMPARE(cardTitles(*view), QStringList({"alpha", "Beta"}));
        const PromptLibraryItem saved = f->store()->prompts().at(0);
        QCOMPARE(saved.text, QStringLiteral("Review this:\nline two"));
        // The file must equal the encoding of the prompts in memory, which proves that the save
        // reached the disk with the same content and order.
        QCOMPARE(f->fileBytes(), PromptLibraryStorage::encode(f->store()->prompts()));

        QTest::mouseClick(card(*view, "alpha")->editButton(), Qt::LeftButton);
        PromptEditorSheet *sheet = view->editor();
        QVERIFY(sheet);
        QCOMPARE(sheet->heading()->text(), QStringLiteral("Edit Prompt"));
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("alpha"));
        QCOMPARE(sheet->promptText(), saved.text);
        // Replaces the whole title, where typed keys would be added to "alpha". The new name sorts
        // after "Beta", so the prompt moves from index 0 to index 1, where it is read below.
        sheet->titleField()->setText(QStringLiteral("Gamma"));
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        QTRY_VERIFY(!view->editor());
        QCOMPARE(cardTitles(*view), QStringList({"Beta", "Gamma"}));
        // The same id at the new position shows that the prompt was changed in place and not
        // removed and added again.
        QCOMPARE(f->store()->prompts().at(1).id, saved.id);
        QCOMPARE(f->store()->prompts().at(1).text, saved.text);
    }

    void escapeCancels()
    {
        f->add(QStringLiteral("Kept"), QStringLiteral("k"));
        auto view = makeView();
        QTest::mouseClick(card(*view, "Kept")->editButton(), Qt::LeftButton);
        QVERIFY(view->editor());
        // The title is changed first so that a sheet that saved on Escape would be caught by the
        // checks below.
        view->editor()->titleField()->setText(QStringLiteral("Changed"));
        QTest::keyClick(view->editor()->titleField(), Qt::Key_Escape);
        QTRY_VERIFY(!view->editor());
        QCOMPARE(cardTitles(*view), QStringList{"Kept"});
        QCOMPARE(f->store()->prompts().at(0).title, QStringLiteral("Kept"));

        QTest::mouseClick(view->newPromptButton(), Qt::LeftButton);
        QTest::keyClicks(view->editor()->titleField(), QStringLiteral("New"));
        QTest::keyClicks(view->editor()->textField(), QStringLiteral("text"));
        QTest::mouseClick(view->editor()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->editor());
        // One prompt, the "Kept" one: both fields were filled, so only the Cancel button stood
        // between the new prompt and the store.
        QCOMPARE(f->store()->prompts().size(), 1);
    }

    void showMore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        // The button is offered above 220 characters, so 221 and 220 sit on either side of the
        // limit.
        QTest::newRow("221 characters") << QString(221, QLatin1Char('x')) << true;
        QTest::newRow("220 characters") << QString(220, QLatin1Char('x')) << false;
        // 220 characters in 440 UTF-16 units.
        QTest::newRow("220 emoji") << QString(QStringLiteral("👍")).repeated(220) << false;
        // 442 UTF-16 units but 221 characters. Together with the row above it shows that a
        // surrogate pair counts once; counting units would offer the button for 220 emoji too.
        QTest::newRow("221 emoji") << QString(QStringLiteral("👍")).repeated(221) << true;
        // Only seven characters long, so here the line break alone brings the button, whatever the
        // length.
        QTest::newRow("two short lines") << QStringLiteral("one\ntwo") << true;
        QTest::newRow("short") << QStringLiteral("short") << false;
    }

    void showMore()
    {
        QFETCH(QString, text);
        QFETCH(bool, offered);
        f->add(QStringLiteral("Long"), text);
        auto view = makeView();
        PromptCard *long_ = card(*view, "Long");
        QVERIFY(long_);
        QCOMPARE(long_->showMoreButton() != nullptr, offered);
        // The three-line limit holds for each collapsed card, even where the text is short and no
        // button is offered.
        QCOMPARE(long_->textLabel()->maxLines(), 3);
        // Without an offer showMoreButton() is null, and the steps below would dereference it.
        if (!offered)
            return;
        QCOMPARE(long_->showMoreButton()->text(), QStringLiteral("Show full prompt"));
        QTest::mouseClick(long_->showMoreButton(), Qt::LeftButton);
        QCOMPARE(long_->showMoreButton()->text(), QStringLiteral("Show less"));
        // Zero stands for no limit, so the label must now return the full text without an
        // ellipsis.
        QCOMPARE(long_->textLabel()->maxLines(), 0);
        QCOMPARE(long_->textLabel()->text(), text);
        QTest::mouseClick(long_->showMoreButton(), Qt::LeftButton);
        QCOMPARE(long_->showMoreButton()->text(), QStringLiteral("Show full prompt"));
        QCOMPARE(long_->textLabel()->maxLines(), 3);
    }

    // A long single line shows three lines, the last elided; expanded it shows all.
    void collapsedText()
    {
        // 200 times five characters less the final space gives 999 characters without a break, so
        // only wrapping can push it past three lines.
        const QString text = QStringLiteral("word ").repeated(200).trimmed();
        f->add(QStringLiteral("Long"), text);
        f->add(QStringLiteral("Lines"), QStringLiteral("one\ntwo\nthree\nfour\nfive"));
        auto view = makeView();
        // Lets the pending layout run, since what is elided depends on the final width of the
        // label.
        QCoreApplication::processEvents();
        PromptTextLabel *label = card(*view, "Long")->textLabel();
        QVERIFY(label->isClipped());
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        QCOMPARE(label->height(), 3 * lineHeight);
        PromptTextLabel *lines = card(*view, "Lines")->textLabel();
        // The third line would fit as it is; the ellipsis is added to show that "four" and "five"
        // are left out.
        QCOMPARE(lines->text(), QStringLiteral("one\ntwo\nthree…"));
        QTest::mouseClick(card(*view, "Lines")->showMoreButton(), Qt::LeftButton);
        // The card grows only once the layout has run again, so the height is waited for. Five
        // font heights serve as a lower bound, not an exact size.
        QTRY_VERIFY(lines->height() >= 5 * QFontMetrics(lines->font()).height());
        QCOMPARE(lines->text(), QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    }

    // Expanded cards stay expanded through searches and reloads.
    void expandedSurvive()
    {
        f->add(QStringLiteral("Alpha"), QStringLiteral("a\nb"));
        f->add(QStringLiteral("Beta"), QStringLiteral("c\nd"));
        auto view = makeView();
        QTest::mouseClick(card(*view, "Alpha")->showMoreButton(), Qt::LeftButton);
        // "bet" occurs in neither the title nor the text of Alpha, so its card leaves the list and
        // the expanded state has to outlast that.
        QTest::keyClicks(view->searchField(), QStringLiteral("bet"));
        QCOMPARE(cardTitles(*view), QStringList{"Beta"});
        view->searchField()->clear();
        f->store()->reload();
        QVERIFY(card(*view, "Alpha")->isExpanded());
        // Beta was never expanded; this rules out a reload that simply expands everything.
        QVERIFY(!card(*view, "Beta")->isExpanded());
        QCOMPARE(card(*view, "Alpha")->showMoreButton()->text(), QStringLiteral("Show less"));
    }

    void search()
    {
        f->add(QStringLiteral("Summary"), QStringLiteral("Summarise the thread"));
        f->add(QStringLiteral("Review"), QStringLiteral("Find BUGS in this code"));
        f->add(QStringLiteral("Translate"), QStringLiteral("Into French"));
        auto view = makeView();
        QCOMPARE(cardTitles(*view), QStringList({"Review", "Summary", "Translate"}));
        QCOMPARE(view->searchField()->placeholderText(), QStringLiteral("Search prompts"));
        // Found only in the text of "Review", and there in capitals, so the search covers the text
        // as well as the title and ignores case.
        QTest::keyClicks(view->searchField(), QStringLiteral("bugs"));
        QCOMPARE(cardTitles(*view), QStringList{"Review"});
        // Blanks alone count as no search and bring back the full list.
        view->searchField()->setText(QStringLiteral("   "));
        QCOMPARE(cardTitles(*view), QStringList({"Review", "Summary", "Translate"}));
        // The blanks around the term are dropped before matching; otherwise " SUM " would match
        // nothing here.
        view->searchField()->setText(QStringLiteral(" SUM "));
        QCOMPARE(cardTitles(*view), QStringList{"Summary"});
        view->searchField()->setText(QStringLiteral("nothing like it"));
        QVERIFY(view->cards().isEmpty());
        QVERIFY(view->searchBox()->isVisible());
        QCOMPARE(view->emptyState()->icon(), QStringLiteral("magnifyingglass"));
        QCOMPARE(view->emptyState()->titleLabel()->text(), QStringLiteral("No matching prompts"));
        QCOMPARE(view->emptyState()->messageLabel()->text(), QStringLiteral("Try another search term."));
    }

    void deleteConfirmedAndCancelled()
    {
        // The tag in the title shows whether the question is taken as rich text, which would
        // swallow the <b> and turn it into formatting.
        f->add(QStringLiteral("Doomed <b>"), QStringLiteral("d"));
        f->add(QStringLiteral("Other"), QStringLiteral("o"));
        auto view = makeView();
        AppButton *trash = card(*view, "Doomed <b>")->deleteButton();
        QCOMPARE(trash->accessibleName(), QStringLiteral("Delete prompt"));
        QVERIFY(trash->toolTip().contains(QStringLiteral("Delete prompt")));

        QTest::mouseClick(trash, Qt::LeftButton);
        // The click has returned while the box is still open, so the box does not block its caller
        // and the test can go on to press its buttons.
        QMessageBox *box = view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Delete Doomed <b>?"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(), QStringLiteral("This action cannot be undone."));
        QTest::mouseClick(messageButton(box, QStringLiteral("Cancel")), Qt::LeftButton);
        QTRY_VERIFY(!view->deleteConfirmation());
        QCOMPARE(cardTitles(*view), QStringList({"Doomed <b>", "Other"}));

        // The card is looked up again, as the trash pointer from before may belong to a card that
        // has since been replaced.
        QTest::mouseClick(card(*view, "Doomed <b>")->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(messageButton(view->deleteConfirmation(), QStringLiteral("Delete")), Qt::LeftButton);
        QTRY_VERIFY(!view->deleteConfirmation());
        QCOMPARE(cardTitles(*view), QStringList{"Other"});
        QCOMPARE(f->fileBytes(), PromptLibraryStorage::encode(f->store()->prompts()));
    }

    // A change of the library redraws the cards where the user had scrolled to.
    void keepsScrollPosition()
    {
        // Padding to two digits gives "Prompt 00" to "Prompt 29", so title order and number order
        // agree and index 0 is the topmost card.
        for (int i = 0; i < 30; ++i)
            f->add(QStringLiteral("Prompt %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("text"));
        auto view = makeView();
        QScrollBar *bar = view->list()->verticalScrollBar();
        // The range is known only after layout. It must go beyond 1000, or the scroll bar would
        // clamp the value set next.
        QTRY_VERIFY(bar->maximum() > 1000);
        bar->setValue(1000);
        // Takes away the first card, which lies above the visible part. The position is then
        // compared at once, without running the event loop, so it must already be restored when
        // remove() returns.
        f->store()->remove(f->store()->prompts().at(0).id);
        QCOMPARE(view->cards().size(), 29);
        QCOMPARE(bar->value(), 1000);
    }

    // Deleting the last prompt during a search leaves no search field and the
    // "no match" wording, which follows the search text as typed.
    void deleteLastWhileSearching()
    {
        f->add(QStringLiteral("Only"), QStringLiteral("o"));
        auto view = makeView();
        // The term matches the one prompt, so its card is still there to delete, and the search
        // text stays in place after the deletion.
        QTest::keyClicks(view->searchField(), QStringLiteral("only"));
        QTest::mouseClick(card(*view, "Only")->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(messageButton(view->deleteConfirmation(), QStringLiteral("Delete")), Qt::LeftButton);
        QTRY_VERIFY(view->cards().isEmpty());
        QVERIFY(!view->searchBox()->isVisible());
        QCOMPARE(view->emptyState()->titleLabel()->text(), QStringLiteral("No matching prompts"));
        QCOMPARE(view->emptyState()->messageLabel()->text(), QStringLiteral("Try another search term."));
    }

    // "Use in Chat" hands over the stored text exactly; nothing else happens.
    void useInChat()
    {
        const QString stored = QStringLiteral("  Keep my spaces\n\n");
        // Written straight to the file because the editor would trim the text. The doubled
        // backslashes leave \n escapes in the JSON, which decode to the two line breaks in stored.
        f->writeFile(QStringLiteral("[{\"title\":\"Spaced\",\"text\":\"  Keep my spaces\\n\\n\"}]").toUtf8());
        f->store()->reload();
        auto view = makeView();
        AppButton *use = card(*view, "Spaced")->useButton();
        QCOMPARE(use->text(), QStringLiteral("Use in Chat"));
        QVERIFY(use->toolTip().contains(QStringLiteral("Insert this prompt into the chat composer without sending it")));
        QTest::mouseClick(use, Qt::LeftButton);
        // Comparing the whole list also proves that one click calls the callback exactly once.
        QCOMPARE(usedInChat, QStringList{stored});
        QCOMPARE(f->store()->prompts().at(0).text, stored);
    }

    // A failed save shows in the banner until a save succeeds.
    void saveFailureShown()
    {
        const QString folder = QFileInfo(f->locations.fileName).absolutePath();
        {
            // A plain file takes the name of the library's folder, so the folder cannot be created
            // and saving fails. This works only while the folder does not exist yet, as a
            // directory cannot be opened for writing. The inner block closes the file before the
            // save is tried.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto view = makeView();
        f->add(QStringLiteral("Unsaved"), QStringLiteral("u"));
        QVERIFY(view->errorBanner()->isVisible());
        QVERIFY(view->errorBanner()->shownText().startsWith(QStringLiteral("The prompt library could not be saved: ")));
        QVERIFY(view->errorBanner()->shownText().contains(QStringLiteral("prompt_library.json")));
        // The prompt stays in memory and on screen although it could not be written.
        QCOMPARE(cardTitles(*view), QStringList{"Unsaved"});

        // With the blocking file gone the next save can create the folder, and its success must
        // clear the banner without any action by the user.
        QVERIFY(QFile::remove(folder));
        f->add(QStringLiteral("Saved"), QStringLiteral("s"));
        QVERIFY(!view->errorBanner()->isVisible());
    }
};

// Supplies main() with an application object and runs the private slots as tests. The .moc file
// has to be included after the class because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestPromptLibraryView)
#include "tst_PromptLibraryView.moc"
