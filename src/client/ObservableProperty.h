#pragma once

#include <utility>

// Assigns `value` to an observable model's `field` and emits `changed` only
// when the stored value really changes. Returns whether it did.
template <typename Owner, typename Field, typename Value>
bool assignProperty(Owner *owner, Field &field, Value &&value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    emit(owner->*changed)();
    return true;
}
