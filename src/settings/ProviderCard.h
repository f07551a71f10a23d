#pragma once

#include "client/SettingsRecords.h"

#include <QAbstractButton>

#include <functional>

// A clickable tile for one row of a provider preset table: the row's symbol
// in a small rounded square, its name over its subtitle, the key mark of a
// provider that needs an API key and the check mark of the row in use. A
// click anywhere calls the action, also when the card is already selected;
// the card changes no setting itself.
//
// One design in three variants, one per preset table: the language-model
// card cuts its subtitle to one line and has a grey resting fill and a
// thicker selected outline; the embedding and reranker cards wrap their
// subtitle and have no resting fill; the embedding card never shows the key
// mark.
class ProviderCard : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Variant { llm, embedding, reranker };

    ProviderCard(const LLMProviderPreset &provider, bool selected, std::function<void()> action,
                 QWidget *parent = nullptr);
    // EmbeddingProviderCard.
    ProviderCard(const EmbeddingProviderPreset &provider, bool selected, std::function<void()> action,
                 QWidget *parent = nullptr);
    // RerankerProviderCard.
    ProviderCard(const RerankerProviderPreset &provider, bool selected, std::function<void()> action,
                 QWidget *parent = nullptr);

    Variant variant() const { return m_variant; }
    QString providerID() const { return m_id; }
    QString name() const { return m_name; }
    QString subtitle() const { return m_subtitle; }
    QString icon() const { return m_icon; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // What the tile shows at its trailing end, left to right.
    bool showsKeyMark() const;
    bool showsCheckMark() const { return m_selected; }
    // The subtitle as drawn at the current width (cut to one line with an
    // ellipsis on the language-model card).
    QString shownSubtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ProviderCard(Variant variant, QString id, QString name, QString subtitle, QString icon, bool requiresKey,
                 bool selected, std::function<void()> action, QWidget *parent);

    QFont nameFont() const;
    QFont subtitleFont() const;
    bool wrapsSubtitle() const { return m_variant != Variant::llm; }
    int trailingWidth() const;
    int textWidth(int cardWidth) const;
    int subtitleHeight(int textWidth) const;

    Variant m_variant;
    QString m_id;
    QString m_name;
    QString m_subtitle;
    QString m_icon;
    bool m_requiresKey;
    bool m_selected;
    bool m_hovering = false;
};
