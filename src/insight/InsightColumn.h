#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The scrolling column of cards of the Dashboard and Status screens:
// leading-aligned, as wide as the screen allows up to `maxWidth`.
struct InsightColumn
{
    QScrollArea *scroll = nullptr;
    QWidget *body = nullptr;      // parent of the cards
    QVBoxLayout *column = nullptr; // the cards, 16 apart
};

InsightColumn insightColumn(int maxWidth, QWidget *parent);
