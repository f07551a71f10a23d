#pragma once

#include "client/JSONValue.h"

#include <QStringList>

// The stacks of a GET "/stacks" reply: the "name" of every element of its
// "stacks" array that is an object with a string "name", in the reply's order,
// duplicates kept. Anything else (no array, other elements) gives no names.
QStringList stackNames(const JSONValue &reply);
