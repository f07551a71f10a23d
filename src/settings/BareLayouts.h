/*
 * Creates zero-margin row and column layouts. Passing the owner to the constructor installs the
 * layout and gives the owner its lifetime, so the owner must not have a layout yet.
 */
#pragma once

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

// Layouts without margins, items `spacing` apart, installed on `owner`.
inline QHBoxLayout *bareRow(QWidget *owner, int spacing)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

inline QVBoxLayout *bareColumn(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
