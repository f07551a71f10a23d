#pragma once

#include "automation/PlayRunReply.h"
#include "client/JSONValue.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class LineClampLabel;

// One step of a Play run as a card: position, title, status line, then the
// step's error, output and result (pretty JSON, capped, at most ten lines).
class PlayTraceCard : public QWidget
{
    Q_OBJECT

public:
    PlayTraceCard(const PlayRunReply::StepCard &card, QWidget *parent = nullptr);

    const PlayRunReply::StepCard &card() const { return m_card; }
    QLabel *positionLabel() const { return m_position; }
    LineClampLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *errorLabel() const { return m_error; }   // nullptr without an error
    QLabel *outputLabel() const { return m_output; } // nullptr without an output
    QLabel *resultLabel() const { return m_result; } // nullptr without a result

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlayRunReply::StepCard m_card;
    QLabel *m_position = nullptr;
    LineClampLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_output = nullptr;
    QLabel *m_result = nullptr;
};

// The steps of a run as a scrolling list of cards, 10 points apart. Cards
// are made a batch at a time as the list scrolls down, and a new list that
// begins like the shown one keeps the cards of the steps they share.
class PlayTraceList : public QWidget
{
    Q_OBJECT

public:
    static constexpr int batchSize = 30;

    explicit PlayTraceList(QWidget *parent = nullptr);

    void setSteps(const JSONValue::Array &steps);
    qsizetype stepCount() const { return m_steps.size(); }
    // The cards made so far, in order.
    QList<PlayTraceCard *> cards() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void buildMore();

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    JSONValue::Array m_steps;
    QList<PlayTraceCard *> m_cards;
};
