#pragma once

#include "client/APIClient.h"

#include <QString>
#include <QUuid>

// A run a screen started: its id, the stack it runs in and the client it went
// through. Its stop (and any poll) goes there, whatever the screen's stack or
// client have become since.
struct BackendRun
{
    QUuid id;
    QString group;
    APIClient client;

    // The canonical upper-case text of a run id, made before the request is sent.
    static QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
};
