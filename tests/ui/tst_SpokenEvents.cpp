#include "ui/Announcement.h"
#include "ui/ScreenStatus.h"
#include "ui/UIComponents.h"

#include "client/BoundedText.h"
#include "support/AccessibilityEvents.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

// What appears without the keyboard going to it is spoken: a text announced
// is shown to assistive technology as a notification of its window, and an
// error banner announces its message once it shows it.
class TestSpokenEvents : public QObject
{
    Q_OBJECT

    // Lets the queued announcements of the banners run (posted events only: no waiting).
    static void settle() { QCoreApplication::processEvents(); }

private slots:
    void announcedTextIsANotification()
    {
        QWidget window;
        auto *source = new QWidget(&window);
        window.show();
        {
            // Without a reader nothing is made.
            Announcement::announce(source, QStringLiteral("Ignored"));
            QVERIFY(!Announcement::noticeOf(&window));
        }
        AccessibilityEvents events(&window);
        Announcement::announce(source, QStringLiteral("Hello from script one"));
        Announcement::announce(source, QStringLiteral("Second"));
        Announcement::announce(source, QStringLiteral("  "));
        QCOMPARE(events.spoken(), QStringList({QStringLiteral("Hello from script one"), QStringLiteral("Second")}));

        QWidget *notice = Announcement::noticeOf(&window);
        QVERIFY(notice);
        QCOMPARE(notice->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(spoken->role(), QAccessible::Notification);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Second"));
        QVERIFY(!spoken->state().invisible);

        // A whole page is read up to a length a listener can follow.
        events.clear();
        Announcement::announce(source, QString(50'000, QLatin1Char('w')));
        QCOMPARE(events.spoken().size(), 1);
        QCOMPARE(events.spoken().first(), BoundedText::cut(QString(50'000, QLatin1Char('w')), BoundedText::inlineLimit));
    }

    // A screen's banner strip: each error spoken once while it shows, again
    // after it went away and came back, and only once the screen shows.
    void bannerStripSpeaksItsError()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new QWidget(&window);
        auto *screenLayout = new QVBoxLayout(screen);
        auto *strip = new BannerStrip(screen);
        screenLayout->addWidget(strip);
        layout->addWidget(screen);
        strip->setError(std::nullopt);
        window.show();
        AccessibilityEvents events(&window);

        strip->setError(QStringLiteral("The backend is not running."));
        QTRY_COMPARE(events.spoken(), QStringList({QStringLiteral("The backend is not running.")}));
        strip->setError(QStringLiteral("The backend is not running."));
        settle();
        QCOMPARE(events.spoken().size(), 1);

        strip->setError(QStringLiteral("Request timed out."));
        QTRY_COMPARE(events.spoken().size(), 2);
        QCOMPARE(events.spoken().last(), QStringLiteral("Request timed out."));

        strip->setError(std::nullopt);
        strip->setError(QStringLiteral("Request timed out."));
        QTRY_COMPARE(events.spoken().size(), 3);

        // A screen not shown speaks when it comes into view.
        events.clear();
        screen->hide();
        strip->setError(QStringLiteral("Offline."));
        settle();
        QVERIFY(events.spoken().isEmpty());
        screen->show();
        QTRY_COMPARE(events.spoken(), QStringList({QStringLiteral("Offline.")}));
    }

    // A row shown first and given its message after: only the new message is spoken.
    void bannerShownBeforeItsMessage()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *row = new QWidget(&window);
        auto *rowLayout = new QVBoxLayout(row);
        auto *banner = new ErrorBanner(QStringLiteral("Old failure."), row);
        rowLayout->addWidget(banner);
        layout->addWidget(row);
        row->hide();
        window.show();
        AccessibilityEvents events(&window);

        row->show();
        banner->setMessage(QStringLiteral("Could not load the catalog."));
        QTRY_VERIFY(!events.spoken().isEmpty());
        settle();
        QCOMPARE(events.spoken(), QStringList({QStringLiteral("Could not load the catalog.")}));
    }
};

QTEST_MAIN(TestSpokenEvents)
#include "tst_SpokenEvents.moc"
