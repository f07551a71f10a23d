#pragma once

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/SettingsPage.h"

#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

// Drives a settings tab as the user does: shown at a size where every card
// and field is laid out, cards clicked, fields retyped.
namespace SettingsTabDriver {

inline void show(QWidget *tab)
{
    tab->resize(1000, 900);
    tab->show();
}

// Shown to the user: the widget and every ancestor up to its window.
inline bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window()) && widget->window()->isVisible();
}

inline void clickCard(SettingsPage *page, ProviderCardGrid *grid, const QString &id)
{
    ProviderCard *target = grid->card(id);
    QVERIFY2(target, qPrintable(id));
    page->ensureWidgetVisible(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

inline QStringList selectedCards(const ProviderCardGrid *grid)
{
    QStringList ids;
    for (ProviderCard *card : grid->cards()) {
        if (card->isSelected())
            ids << card->providerID();
    }
    return ids;
}

// Select all, erase, type.
inline void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Distinct keys in both slots of a role's key: "plain-key" for every
// protocol but Gemini, "gemini-key" for Gemini; the protocol is put back.
inline void seedKeys(AppSettings *settings, QString (AppSettings::*api)() const,
                     void (AppSettings::*setAPI)(const QString &), void (AppSettings::*setKey)(const QString &))
{
    const QString before = (settings->*api)();
    (settings->*setAPI)(QStringLiteral("openai"));
    (settings->*setKey)(QStringLiteral("plain-key"));
    (settings->*setAPI)(QStringLiteral("gemini"));
    (settings->*setKey)(QStringLiteral("gemini-key"));
    (settings->*setAPI)(before);
}

// The key seedKeys() put in a slot.
inline QString seededKey(const QString &slot)
{
    return slot.endsWith(QStringLiteral(".gemini")) ? QStringLiteral("gemini-key") : QStringLiteral("plain-key");
}

// Runs the layouts that are due, as the event loop would before painting:
// one widget's new size asks its parent to lay out again, so a few rounds.
inline void settleLayout(QWidget *widget)
{
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    if (widget->layout())
        widget->layout()->activate();
}

// With VANTREL_SCREENSHOT_DIR set, the whole page is saved there, once laid out.
inline void saveScreenshot(QWidget *tab, const QString &name)
{
    if (!Screenshots::enabled())
        QSKIP("VANTREL_SCREENSHOT_DIR not set");
    tab->resize(900, 1500);
    tab->show();
    settleLayout(tab);
    QVERIFY(Screenshots::save(tab, name));
}

} // namespace SettingsTabDriver
