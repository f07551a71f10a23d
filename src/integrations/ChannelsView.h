#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

class AppButton;
class BackendManager;
class ChannelConnectionCard;
class ChannelsModel;
class QLabel;
class QVBoxLayout;
class ToggleSwitch;
class WorkspaceHeader;

// The Channels screen: links personal WhatsApp and Telegram accounts to the
// backend and sets whether its tools may send messages. It polls the channel
// list while shown and turns each card's button into one backend action.
class ChannelsView final : public QWidget
{
    Q_OBJECT

public:
    // The backend manager is not owned; without one the screen waits for a
    // client handed to its model.
    explicit ChannelsView(BackendManager *backend, QWidget *parent = nullptr);

    ChannelsModel *model() const { return m_model; }
    WorkspaceHeader *header() const { return m_header; }
    QLabel *problemLabel() const { return m_problem; }
    ToggleSwitch *sendSwitch() const { return m_sendSwitch; }
    AppButton *refreshButton() const { return m_refresh; }
    // The cards on screen, in screen order.
    QList<ChannelConnectionCard *> cards() const;
    ChannelConnectionCard *card(const QString &name) const;

    static inline const QString subtitle = QStringLiteral("Connect your personal WhatsApp and Telegram accounts.");

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshCards();
    void refreshControls();

    ChannelsModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    QLabel *m_problem = nullptr;
    ToggleSwitch *m_sendSwitch = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    AppButton *m_refresh = nullptr;
    QMap<QString, QPointer<ChannelConnectionCard>> m_cards;
};
