#pragma once

#include <QColor>
#include <QString>

// The colour of a Block's status on cards, chips and in the legend.
class BlockStatusStyle
{
public:
    BlockStatusStyle() = delete;

    // Completed, active, blocked and stale have their own colours whatever the
    // eligibility; any other status is muted unless the Block is eligible.
    static QColor tint(const QString &status, bool eligible);
};
