#pragma once

#include "SettingsTabDriver.h"

#include "settings/RoleModelTab.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// The table a role tab (Flow, Context, Trimmer) is checked against: what it
// shows over one settings fixture.
namespace RoleTabLook {

inline void addColumns()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("selected");     // the selected cards
    QTest::addColumn<QString>("status");           // the provider section's pill
    QTest::addColumn<QString>("pill");             // the connection pill ("" for none)
    QTest::addColumn<QString>("symbol");           // the connection symbol
    QTest::addColumn<QString>("placeholder");      // the model field's
    QTest::addColumn<bool>("baseURL");             // the base URL row shown
    QTest::addColumn<QString>("baseURLPlaceholder");
    QTest::addColumn<QString>("keyTitle");
    QTest::addColumn<QString>("slot");             // the key slot the field shows
    QTest::addColumn<bool>("picker");              // the wire protocol picker shown
}

// Checks the shown tab against the current row; `storedBaseURL` is the role's
// stored base URL, which the field keeps while hidden.
inline void verify(const RoleModelTab &tab, const QString &storedBaseURL)
{
    using namespace SettingsTabDriver;
    QFETCH(QStringList, selected);
    QFETCH(QString, status);
    QFETCH(QString, pill);
    QFETCH(QString, symbol);
    QFETCH(QString, placeholder);
    QFETCH(bool, baseURL);
    QFETCH(QString, baseURLPlaceholder);
    QFETCH(QString, keyTitle);
    QFETCH(QString, slot);
    QFETCH(bool, picker);
    QCOMPARE(selectedCards(tab.providerGrid()), selected);
    QCOMPARE(tab.statusPill()->title(), status);
    if (pill.isEmpty()) {
        QVERIFY(!tab.connectionPill());
    } else {
        QCOMPARE(tab.connectionPill()->title(), pill);
        QCOMPARE(tab.connectionPill()->icon(), symbol); // the preset's own symbol
        QCOMPARE(tab.connectionPill()->tint(), AppTheme::secondaryText());
    }
    QCOMPARE(tab.connectionSymbol()->symbol(), symbol);
    QCOMPARE(tab.modelField()->placeholderText(), placeholder);
    QCOMPARE(shown(tab.baseURLField()), baseURL);
    QCOMPARE(tab.baseURLField()->text(), storedBaseURL);
    QCOMPARE(tab.baseURLField()->placeholderText(), baseURLPlaceholder);
    QCOMPARE(tab.apiKeyTitle()->text(), keyTitle);
    QCOMPARE(tab.apiKeyField()->text(), seededKey(slot));
    QCOMPARE(shown(tab.wireProtocolPicker()), picker);
}

} // namespace RoleTabLook
