/*
 * Drives the stack picker's widgets with real mouse clicks and checks what the user would see:
 * button text, rows, progress indicator, error label and the popup opening and closing. init()
 * builds a fresh chain for each test, from backend and settings to model, window and picker, and
 * cleanup() takes it down in reverse. Faults set on the backend delay or fail a request, which
 * lets a test look at the states in between. They must be set before the click that sends the
 * request.
 */
#include "ui/AppTheme.h"
#include "app/StackPicker.h"
#include "app/StackPickerModel.h"
#include "client/AppSettings.h"

#include "client/SettingsTestStore.h"
#include "support/StandInBackend.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The picker's button and popup, clicked as a user would, against the
// stand-in backend with the stacks "main" (active), "research" and "travel".
class TestStackPicker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInBackend> backend;
    std::unique_ptr<SettingsTestStore> store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<StackPickerModel> model;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child widget, so it is valid only between init() and cleanup().
    StackPicker *picker = nullptr;

    // Names of the rows on show, top to bottom as rows() gives them. Rows hidden inside the popup
    // are skipped, so the result is empty while the list is held back, and also when there is no
    // popup.
    QStringList rowNames() const
    {
        QStringList names;
        if (picker->popup()) {
            for (StackRowButton *row : picker->popup()->rows()) {
                if (row->isVisibleTo(picker->popup()))
                    names.append(row->name());
            }
        }
        return names;
    }

    // Clicks the button and waits for the list.
    void openAndWait()
    {
        // The checks in this helper return from the helper only; after a failure the calling test
        // still goes on to its next line.
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        QVERIFY(picker->popup());
        QTRY_VERIFY(picker->popup()->isVisible());
        // Waits for the end of the load whether it succeeded or failed, so tests of a failing load
        // can use this helper too.
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 10000);
    }

private slots:
    // Keeps the machine's own locale from influencing texts that Qt formats.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        backend = std::make_unique<StandInBackend>();
        QVERIFY2(backend->start(), qPrintable(backend->errorString()));
        // Posting a group also makes it the active one, so "main" has to come last. With
        // existing_only false the missing stacks are created.
        for (const char *name : {"research", "travel", "main"}) {
            backend->call(QStringLiteral("POST"), QStringLiteral("/group"),
                          QJsonObject{{QStringLiteral("group"), QLatin1String(name)},
                                      {QStringLiteral("existing_only"), false}});
        }
        store = std::make_unique<SettingsTestStore>();
        settings = std::make_unique<AppSettings>(store->settings());
        model = std::make_unique<StackPickerModel>(settings.get());
        model->setClient(APIClient(backend->base(), backend->token()));
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // The stretch takes the spare height and pushes the picker to the bottom of the window.
        layout->addStretch(1);
        picker = new StackPicker(model.get(), window.get());
        layout->addWidget(picker);
        window->resize(250, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Clicks and popups depend on window state, so no test starts before the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // The order matters: the window owns the picker, which uses the model; the model uses the
        // settings, and those rest on the store. Each goes before what it points to.
        window.reset();
        model.reset();
        settings.reset();
        store.reset();
        backend.reset();
    }

    void buttonShowsTheActiveStack()
    {
        StackPickerButton *button = picker->button();
        QCOMPARE(button->text(), QStringLiteral("main"));
        QCOMPARE(button->toolTip(), QStringLiteral("Switch stack"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Switch stack"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("main"));
        // Changed in the settings directly, with no request and no wait: the button has to follow
        // the settings' change at once. The accessible interface fetched earlier must report the
        // new value too.
        settings->setGroup(QStringLiteral("travel"));
        QCOMPARE(button->text(), QStringLiteral("travel"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("travel"));
    }

    void switchToAnotherStack()
    {
        // Holds the list back for 0.2 s, long enough to see the popup in its loading state.
        // Without the delay the checks on the indicator would race the reply.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("GET", "/stacks", 0.2, 1)}));
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        StackPickerPopup *popup = picker->popup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->headerLabel()->text(), QStringLiteral("Switch stack"));
        QCOMPARE(popup->width(), 230);
        // Loading: the progress indicator and no list.
        QVERIFY(popup->progressIndicator()->isVisible());
        QVERIFY(rowNames().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 10000);
        QVERIFY(!popup->progressIndicator()->isVisible());
        QVERIFY(!popup->errorLabel()->isVisible());
        QCOMPARE(rowNames(), (QStringList{"main", "research", "travel"}));

        // The active stack has the checkmark and cannot be clicked.
        StackRowButton *active = popup->row(QStringLiteral("main"));
        QVERIFY(active->isActiveStack());
        QVERIFY(!active->isEnabled());
        QVERIFY(!popup->row(QStringLiteral("research"))->isActiveStack());
        QVERIFY(popup->row(QStringLiteral("research"))->isEnabled());
        // A click on a disabled row must not start a switch. The flag can be read right away
        // because a real choice raises it within the click, as the next click shows.
        QTest::mouseClick(active, Qt::LeftButton);
        QVERIFY(!model->switching());

        QTest::mouseClick(popup->row(QStringLiteral("research")), Qt::LeftButton);
        QVERIFY(model->switching());
        QVERIFY(!picker->button()->isEnabled());
        // A successful switch closes the popup, after which popup() is null. The popup and active
        // pointers taken above must not be used from here on.
        QTRY_VERIFY_WITH_TIMEOUT(!picker->popup(), 10000);
        QCOMPARE(settings->group(), QStringLiteral("research"));
        QCOMPARE(picker->button()->text(), QStringLiteral("research"));
        QVERIFY(picker->button()->isEnabled());
        // Asks the backend itself, so the switch is proved on both sides and not just in the local
        // settings.
        QCOMPARE(backend->call(QStringLiteral("GET"), QStringLiteral("/stacks")).value("active_stack").toString(),
                 QStringLiteral("research"));

        // Reopened: the checkmark has moved.
        openAndWait();
        QVERIFY(picker->popup()->row(QStringLiteral("research"))->isActiveStack());
        QVERIFY(picker->popup()->row(QStringLiteral("main"))->isEnabled());
    }

    void failedSwitchShowsTheErrorInRed()
    {
        openAndWait();
        // Set after the list has loaded, so only the switch fails. The text given here is the one
        // the error label must show unchanged.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("POST", "/group", 404, "Stack not found: travel")}));
        QTest::mouseClick(picker->popup()->row(QStringLiteral("travel")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model->switching(), 10000);

        StackPickerPopup *popup = picker->popup();
        // Unlike a successful switch, a failed one leaves the popup open so that the error can be
        // read and another stack chosen.
        QVERIFY(popup && popup->isVisible());
        QVERIFY(popup->errorLabel()->isVisible());
        QCOMPARE(popup->errorLabel()->text(), QStringLiteral("Stack not found: travel"));
        QCOMPARE(popup->errorLabel()->palette().color(QPalette::WindowText), AppTheme::systemRed());
        QCOMPARE(rowNames(), (QStringList{"main", "research", "travel"})); // the list shows again
        QCOMPARE(settings->group(), QStringLiteral("main"));
        QCOMPARE(picker->button()->text(), QStringLiteral("main"));
        // The error sits above the list.
        QVERIFY(popup->errorLabel()->y() < popup->row(QStringLiteral("main"))->mapTo(popup, QPoint()).y());

        // Reopening loads again and clears the error.
        popup->close();
        QTRY_VERIFY(!picker->popup());
        QVERIFY(backend->clearFaults());
        openAndWait();
        QVERIFY(!picker->popup()->errorLabel()->isVisible());
    }

    void failedLoadShowsTheErrorWithoutRows()
    {
        // Must come before the popup opens, because the click on the button already sends the
        // request.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("GET", "/stacks", 500, "Index is rebuilding")}));
        openAndWait();
        QCOMPARE(picker->popup()->errorLabel()->text(), QStringLiteral("Index is rebuilding"));
        QVERIFY(rowNames().isEmpty());
        QVERIFY(!picker->popup()->progressIndicator()->isVisible());
    }

    // Closed by a click outside before the list came back: the late reply
    // changes nothing but the loading flag.
    void replyAfterThePopupClosedIsDropped()
    {
        // One second leaves time to see the popup, close it and check the flags while the reply is
        // still on its way.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("GET", "/stacks", 1.0, 1)}));
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        QVERIFY(picker->popup());
        QTRY_VERIFY(picker->popup()->isVisible());
        picker->popup()->close();
        QTRY_VERIFY(!picker->popup());
        // Closing lowers showing at once, but loading stays up until the request has ended.
        QVERIFY(!model->showing());
        QVERIFY(model->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 10000);
        QVERIFY(model->names().isEmpty());
        QVERIFY(!model->error());
        QVERIFY(!picker->popup());
    }

    void switchFinishesAfterThePopupClosed()
    {
        openAndWait();
        // The 0.3 s delay keeps the switch pending while the popup is closed two lines below.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("POST", "/group", 0.3)}));
        QTest::mouseClick(picker->popup()->row(QStringLiteral("travel")), Qt::LeftButton);
        picker->popup()->close();
        // There is no popup left to watch, so the settings show when the switch is done. Closing
        // does not cancel it.
        QTRY_COMPARE_WITH_TIMEOUT(settings->group(), QStringLiteral("travel"), 10000);
        QCOMPARE(picker->button()->text(), QStringLiteral("travel"));
        QVERIFY(!picker->popup());
    }

    void disabledPickerDoesNotOpen()
    {
        picker->setEnabled(false);
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        QVERIFY(!picker->popup());
        // Enabled again first, so that only the missing client can keep the second click from
        // opening the popup.
        picker->setEnabled(true);
        model->setClient(std::nullopt);
        QTest::mouseClick(picker->button(), Qt::LeftButton);
        QVERIFY(!picker->popup());
        QVERIFY(!model->showing());
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestStackPicker)
#include "tst_StackPicker.moc"
