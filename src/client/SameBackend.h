#pragma once

#include "client/APIClient.h"

#include <optional>

// Whether two optional clients reach the same backend run: both absent, or
// the same base URL and the same token (a relaunch brings a new token).
inline bool sameBackend(const std::optional<APIClient> &a, const std::optional<APIClient> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->base() == b->base() && a->token() == b->token()));
}
