#pragma once

#include <QString>
#include <QUuid>

// The item of a sheet that shows a titled text (the result of a stack action).
// Every instance gets an id of its own, so two sheets with the same title and
// body are still two items.
struct InfoSheet
{
    QUuid id = QUuid::createUuid();
    QString title;
    QString body;

    friend bool operator==(const InfoSheet &a, const InfoSheet &b) { return a.id == b.id; }
};
