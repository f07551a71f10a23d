/*
 * Drives the presenter through real Qt windows and reads back what a user would see and choose.
 * The data-driven test starts an alert task, finds the modal box through QApplication, clicks a
 * button and compares the task's result with the expected index; the other opens and closes the
 * progress panel. The order matters: the task is started before the box is looked for, and waited
 * on after the click that ends it.
 */
#include "app/MessageBoxUpdatePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

#include <QCoroTask>

// The updater's alerts and progress window as the application shows them.
class TestMessageBoxUpdatePresenter : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxAlerts_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("choice");
        // The choice is an index into the button list: "Later" is second here, so clicking it must
        // give 1.
        QTest::newRow("offer, later") << QStringList{"Update and Restart", "Later"} << "Later" << 1;
        QTest::newRow("offer, update") << QStringList{"Update and Restart", "Later"} << "Update and Restart" << 0;
        // With no buttons named, the box must still offer one, OK, and clicking it gives 0.
        QTest::newRow("single button") << QStringList{} << "OK" << 0;
    }

    void messageBoxAlerts()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, click);
        QFETCH(int, choice);

        MessageBoxUpdatePresenter presenter;
        auto task = presenter.showAlert(
            {"Build 42 is ready.", "<b>Notes</b> & <a href=\"https://example.invalid\">link</a>", buttons});
        QMessageBox *box = nullptr;
        // Polls, because the box may only come up once the event loop runs.
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        QCOMPARE(box->text(), QStringLiteral("Build 42 is ready."));
        QCOMPARE(box->informativeText(), QStringLiteral("<b>Notes</b> & <a href=\"https://example.invalid\">link</a>"));
        // The alert holds the whole application until it is dismissed.
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        // Release notes and errors come from the script: shown as text, never as markup.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == box->informativeText())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(box->buttons().size(), buttons.isEmpty() ? 1 : buttons.size());
        QAbstractButton *target = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            // Button texts may carry mnemonic marks, so "&Later" has to match "Later".
            if (button->text().remove(QLatin1Char('&')) == click)
                target = button;
        }
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
        // Waiting runs an event loop until the task ends, so the box must already have been
        // dismissed.
        QCOMPARE(QCoro::waitFor(std::move(task)), choice);
    }

    void progressWindow()
    {
        MessageBoxUpdatePresenter presenter;
        presenter.showProgress();
        QWidget *panel = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Updating Vantrel Studio"))
                panel = widget;
        }
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(390, 100));
        const QLabel *label = panel->findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Downloading and verifying update…"));
        // QPointer turns null when the widget is destroyed, so the wait below checks for deletion,
        // not mere hiding.
        QPointer<QWidget> guard(panel);
        presenter.closeProgress();
        QTRY_VERIFY(!guard);
    }
};

QTEST_MAIN(TestMessageBoxUpdatePresenter)
#include "tst_MessageBoxUpdatePresenter.moc"
