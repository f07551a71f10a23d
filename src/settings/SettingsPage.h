#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The scrolled column of cards that most settings sections share: blocks
// stacked from the top, 14 apart, in a column at most 1000 wide, centred, 20
// from every edge; the window's canvas shows through.
class SettingsPage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 1000;
    static constexpr int blockSpacing = 14;
    static constexpr int margin = 20;

    explicit SettingsPage(QWidget *parent = nullptr);
    // A page that fills `owner`, a section's page widget.
    static SettingsPage *filling(QWidget *owner);

    void addBlock(QWidget *block);
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column = nullptr;
    QVBoxLayout *m_blocks = nullptr;
};
