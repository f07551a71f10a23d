#pragma once

#include "client/APIClient.h"

#include <QString>

#include <optional>

// What the channels and tunnel panels key their tasks and replies by: the
// current client's token, none without a client. Every backend start brings a
// new token, so two clients with one token belong to the same backend run.
inline std::optional<QString> clientToken(const std::optional<APIClient> &client)
{
    return client ? std::optional<QString>(client->token()) : std::nullopt;
}
