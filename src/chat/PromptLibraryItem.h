#pragma once

#include <QString>
#include <QUuid>

// One saved prompt of the prompt library. The id stays the same across edits;
// the text is what goes into the chat composer.
struct PromptLibraryItem
{
    QUuid id;
    QString title;
    QString text;

    bool operator==(const PromptLibraryItem &) const = default;
};
