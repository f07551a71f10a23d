#pragma once

#include "runtime/BackendManager.h"

#include <QObject>
#include <QPointer>

// Hands `model` the backend's client of the moment, now and whenever it
// changes, for as long as both live.
template <typename Model>
void followClient(BackendManager *backend, Model *model)
{
    if (!backend)
        return;
    model->setClient(backend->client());
    QPointer<BackendManager> source(backend);
    QObject::connect(backend, &BackendManager::clientChanged, model, [model, source] {
        if (source)
            model->setClient(source->client());
    });
}
