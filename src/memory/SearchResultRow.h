#pragma once

#include "memory/SearchResultCard.h"

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class StatusPill;

// The card of one memory search result (entity, passage or fact), drawn from
// SearchResultCard. Every text from the backend is shown verbatim as plain
// text; the sentences, summaries, passages and ids are selectable. Only a fact
// card has a delete button, which calls `onDelete`.
class SearchResultRow : public QWidget
{
    Q_OBJECT

public:
    SearchResultRow(const SearchResultCard &card, std::function<void()> onDelete, QWidget *parent = nullptr);

    const SearchResultCard &card() const { return m_card; }

    // What is on the card, for tests; absent parts are nullptr.
    QLabel *titleLabel() const { return m_title; }   // entity name or fact title line
    QLabel *scoreLabel() const { return m_score; }
    QLabel *kindLabel() const { return m_kind; }     // entity kind capsule
    QLabel *bodyLabel() const { return m_body; }     // summary, passage text or fact sentence
    QLabel *rerankerLabel() const { return m_reranker; }
    QLabel *idLabel() const { return m_id; }
    QList<StatusPill *> pills() const { return m_pills; } // in order
    QAbstractButton *deleteButton() const { return m_delete; }

private:
    void buildEntity(QWidget *card);
    void buildPassage(QWidget *card);
    void buildFact(QWidget *card, std::function<void()> onDelete);
    QLabel *makeScore(QWidget *parent);
    StatusPill *makePill(const SearchResultCard::Pill &pill, QWidget *parent);

    SearchResultCard m_card;
    QLabel *m_title = nullptr;
    QLabel *m_score = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_reranker = nullptr;
    QLabel *m_id = nullptr;
    QList<StatusPill *> m_pills;
    QAbstractButton *m_delete = nullptr;
};
