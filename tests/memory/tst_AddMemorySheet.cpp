/*
 * Drives the sheet through key and mouse events, then checks both its widgets and the tool calls
 * that reached the backend. init() gives each test its own settings, backend and parent window,
 * and open() builds a sheet on them and hands its model a client. A click on the save button
 * becomes an add_memory or update_memory call, whose reply decides whether the sheet closes, stays
 * with warnings or shows an error. Replies must be scripted before that click, and m_done tells a
 * completed save from a sheet that merely closed.
 */
#include "memory/AddMemorySheet.h"

#include "client/AppSettings.h"
#include "client/SettingsTestStore.h"
#include "memory/ToolResponder.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The memory editor as the user works it, on the offscreen platform against
// a scripted backend: typing, the picker, the graph cards, saving, warnings,
// and a sheet that will not close while it saves. With VANTREL_SCREENSHOT_DIR
// set, a picture of a new memory in manual mode is saved there.
class TestAddMemorySheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsTestStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ToolResponder> m_backend;
    std::unique_ptr<QWidget> m_window;
    // Raised by the callback that open() gives the sheet. One test object serves all the test
    // functions, so init() has to set it back to 0.
    int m_done = 0;

    // Callers never delete the sheet, and they go on reading it after it has closed (isVisible(),
    // result()), so it must not delete itself on close. Without a seed it edits a new memory.
    AddMemorySheet *open(std::optional<MemoryEditorSeed> seed = std::nullopt)
    {
        auto *sheet = new AddMemorySheet(std::move(seed), m_settings.get(), [this] { ++m_done; }, m_window.get());
        sheet->model()->setClient(m_backend->client());
        sheet->open();
        return sheet;
    }

    // Types as a user does: focus moves to the field first, ending the edit of the last one.
    static void type(QWidget *field, const QString &text)
    {
        // keyClicks() sends keys straight to the widget and moves no focus by itself. The mouse
        // reason matters too: a line edit focused by Tab selects its text, and typing would then
        // replace it instead of adding to it.
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase()
    {
        // The fixed locale keeps results the same on every machine. The theme is applied before
        // any widget exists, and later tests compare label colours with it.
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    void init()
    {
        m_store = std::make_unique<SettingsTestStore>();
        m_settings = std::make_unique<AppSettings>(m_store->settings());
        m_backend = std::make_unique<ToolResponder>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_done = 0;
    }

    void cleanup()
    {
        // The window goes first, since open() hands it to the sheet together with the raw settings
        // pointer. The settings go before the store they were built on.
        m_window.reset();
        m_backend.reset();
        m_settings.reset();
        m_store.reset();
    }

    // One sheet is carried from empty to saved, and each step builds on the ones before, so the
    // arguments checked at the end are the sum of all the typing, renaming and deleting.
    void newMemoryInManualMode()
    {
        AddMemorySheet *sheet = open();
        // Focus reaches a field only in an active window, and type() depends on focus changes to
        // end the previous edit.
        QApplication::setActiveWindow(sheet);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Add memory"));
        QCOMPARE(sheet->explanationLabel()->text(), AddMemorySheet::automaticExplanation);
        QCOMPARE(sheet->typePicker()->count(), 2);
        QCOMPARE(sheet->typePicker()->currentText(), QStringLiteral("Text"));
        QVERIFY(!sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->progressRow()->isVisible());
        QVERIFY(!sheet->messageLabel()->isVisible());

        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("   "));
        QVERIFY(!sheet->saveButton()->isEnabled()); // blank content
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("Ada works on Vantrel."));
        QVERIFY(sheet->saveButton()->isEnabled());
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Team"));
        QTest::keyClick(sheet->typePicker(), Qt::Key_Down);
        QCOMPARE(sheet->typePicker()->currentText(), QStringLiteral("JSON"));

        // The first card added, even while still empty, is what switches the explanation from
        // automatic to manual.
        QTest::mouseClick(sheet->addEntityButton(), Qt::LeftButton);
        QCOMPARE(sheet->explanationLabel()->text(), AddMemorySheet::manualExplanation);
        QTest::mouseClick(sheet->addEntityButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->addFactButton(), Qt::LeftButton);
        QCOMPARE(sheet->entityCards().size(), 2);
        QCOMPARE(sheet->factCards().size(), 1);
        type(sheet->entityCards().at(0)->nameField(), QStringLiteral("Ada"));
        type(sheet->entityCards().at(0)->kindField(), QStringLiteral("person"));
        type(sheet->entityCards().at(1)->nameField(), QStringLiteral("Vantrel"));
        type(sheet->entityCards().at(1)->summaryField(), QStringLiteral("The workspace"));
        MemoryFactCard *fact = sheet->factCards().first();
        type(fact->sourceField(), QStringLiteral("Ada"));
        type(fact->relationField(), QStringLiteral("works_on"));
        type(fact->targetField(), QStringLiteral("Vantrel"));
        type(fact->descriptionField(), QStringLiteral("Ada builds it"));
        if (Screenshots::enabled()) {
            QTest::qWait(50); // lets the new cards' layouts settle in the picture
            QVERIFY(Screenshots::save(sheet, QStringLiteral("memory-editor-new-manual")));
        }

        // Renaming an entity moves its fact ends when Return ends the edit.
        QLineEdit *name = sheet->entityCards().at(1)->nameField();
        // Adds to the text already there, giving "Vantrel Studio". Until the edit ends the fact
        // must keep the old name, so that it does not follow half-typed ones.
        type(name, QStringLiteral(" Studio"));
        QCOMPARE(fact->targetField()->text(), QStringLiteral("Vantrel"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(fact->targetField()->text(), QStringLiteral("Vantrel Studio"));
        QVERIFY(sheet->isVisible()); // Return pressed no button

        // Deleting an entity takes its facts with it.
        QTest::mouseClick(sheet->entityCards().at(0)->deleteButton(), Qt::LeftButton);
        // The fact goes because its source end names Ada, the entity deleted. The check polls, so
        // the cards may be removed after the click has returned.
        QTRY_COMPARE(sheet->factCards().size(), 0);
        QCOMPARE(sheet->entityCards().size(), 1);

        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(m_done, 1);
        QCOMPARE(m_backend->calls().size(), 1);
        // The three leading blanks are sent as typed: blank content is refused, but other content
        // is not trimmed. The type goes out in lower case, a kind never filled in goes as an empty
        // string, and the emptied fact list is still sent.
        QCOMPARE(m_backend->calls().first().arguments,
                 json(R"({"content": "   Ada works on Vantrel.", "group_id": "main", "content_type": "json",
                          "name": "Team", "entities": [{"name": "Vantrel Studio", "kind": "", "summary": "The workspace"}],
                          "facts": []})"));
    }

    // A type outside the two usual ones becomes a third entry in the picker and is selected, so
    // saving an untouched memory sends "yaml" back instead of turning it into text or JSON.
    void unknownTypeIsOfferedAndSentBack()
    {
        AddMemorySheet *sheet = open(MemoryEditorSeed{json(R"({"id": "e1", "content": "c", "content_type": "yaml"})"),
                                                      json(R"({"entities": [], "facts": []})")});
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Edit memory, entities & facts"));
        QCOMPARE(sheet->typePicker()->count(), 3);
        QCOMPARE(sheet->typePicker()->currentText(), QStringLiteral("yaml"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(m_backend->calls().first().name, QStringLiteral("update_memory"));
        // Compared as an optional, so a missing content_type fails the test just as a wrong one
        // does.
        QCOMPARE(m_backend->calls().first().arguments[QStringLiteral("content_type")],
                 std::optional<JSONValue>(JSONValue("yaml")));
    }

    void warningsLeaveOnlyClose()
    {
        m_backend->reply(QStringLiteral("add_memory"),
                         json(R"({"warnings": ["Skipped an entity without a name.", {"field": "facts"}]})"));
        AddMemorySheet *sheet = open();
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("x"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        // Waits on the model, because here the sheet stays visible and its closing cannot signal
        // the end of the save.
        QTRY_VERIFY(sheet->model()->saved());
        QVERIFY(sheet->isVisible());
        QCOMPARE(m_done, 1);
        // Warnings are joined with "; ". One that is text appears as it is, and one that is an
        // object appears as indented JSON.
        QCOMPARE(sheet->messageLabel()->text(),
                 QStringLiteral("Saved. Warnings: Skipped an entity without a name.; {\n  \"field\" : \"facts\"\n}"));
        QCOMPARE(sheet->messageLabel()->palette().color(QPalette::WindowText), AppTheme::secondaryText());
        QVERIFY(!sheet->saveButton()->isVisible());
        QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("Close"));
        QVERIFY(sheet->cancelButton()->isEnabled());
        QVERIFY(!sheet->form()->isEnabled());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
    }

    void failureShowsInRed()
    {
        // The reply still has HTTP status 200: the "error" member alone makes the save a failure.
        // Form and button stay usable for another try, and the callback does not run.
        m_backend->reply(QStringLiteral("add_memory"), json(R"({"error": "Embedding model is not reachable."})"));
        AddMemorySheet *sheet = open();
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("x"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->messageLabel()->isVisible());
        QCOMPARE(sheet->messageLabel()->text(), QStringLiteral("Embedding model is not reachable."));
        QCOMPARE(sheet->messageLabel()->palette().color(QPalette::WindowText), AppTheme::systemRed());
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->form()->isEnabled());
        QVERIFY(sheet->saveButton()->isEnabled());
        QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(m_done, 0);
    }

    // While the save runs, Escape, the window's close button and Cancel do nothing.
    void refusesToCloseWhileWorking()
    {
        // The 600 ms delay keeps the save in flight while the checks below run.
        m_backend->reply(QStringLiteral("add_memory"), json("{}"), 600);
        AddMemorySheet *sheet = open();
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("x"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(sheet->model()->working());
        QVERIFY(sheet->progressRow()->isVisible());
        QVERIFY(!sheet->form()->isEnabled());
        QVERIFY(!sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->cancelButton()->isEnabled());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->close());
        QVERIFY(sheet->isVisible());
        // Called directly, since a disabled Cancel button takes no clicks.
        sheet->reject();
        QVERIFY(sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isVisible(), 5000); // closed by the save itself
        // Accepted shows that the finished save closed the sheet, not one of the refused attempts
        // taking effect late.
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
    }

    void noBackend()
    {
        AddMemorySheet *sheet = open();
        // Takes away the client that open() has just set. The message is checked with no wait
        // after the click, so the missing client must be noticed at once.
        sheet->model()->setClient(std::nullopt);
        QTest::keyClicks(sheet->contentEditor(), QStringLiteral("x"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QCOMPARE(sheet->messageLabel()->text(), QStringLiteral("Backend is unavailable."));
        QVERIFY(sheet->form()->isEnabled());
        QVERIFY(sheet->isVisible());
    }
};

// Widgets need the QApplication this main creates. The moc include follows because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestAddMemorySheet)
#include "tst_AddMemorySheet.moc"
