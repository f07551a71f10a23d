#pragma once

#include "client/JSONValue.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppButton;
class QLabel;
class QLineEdit;
class StatusPill;

// The card of one channel on the Channels screen: its state as the backend
// reports it, the pairing code while one is offered, the setup fields and
// the buttons. It keeps no channel state beyond its text fields: each button
// is one call of the screen's action, whose reply becomes the next entry.
class ChannelConnectionCard final : public QWidget
{
    Q_OBJECT

public:
    using Perform = std::function<QCoro::Task<bool>(QString path, JSONValue::Object payload)>;

    static constexpr int qrFrame = 240;

    // The fields start from the entry: the API ID from a stored number, the
    // Node.js path from the stored one (else "node"); hash and password empty.
    ChannelConnectionCard(const QString &name, const JSONValue &entry, bool busy, Perform perform,
                          QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    const JSONValue &entry() const { return m_entry; }
    // A new entry redraws the card; of the fields only the Node.js path
    // follows, and only when the stored path changed.
    void setEntry(const JSONValue &entry);
    void setBusy(bool busy);

    QString apiID() const;
    QString apiHash() const;
    QString nodePath() const; // the Telegram card keeps it hidden
    QString password() const;

    // Widgets, for tests. The Telegram fields are null on the WhatsApp card and
    // the Node.js field on the Telegram card.
    QLabel *titleLabel() const { return m_title; }
    StatusPill *pill() const { return m_pill; }
    QLabel *detailLabel() const { return m_detail; }
    QLineEdit *apiIDField() const { return m_apiID; }
    QLineEdit *apiHashField() const { return m_apiHash; }
    QLabel *credentialsLink() const { return m_link; }
    QLineEdit *nodePathField() const { return m_nodePathField; }
    QLabel *qrView() const { return m_qr; }
    QWidget *passwordBlock() const { return m_passwordBlock; }
    QLineEdit *passwordField() const { return m_password; }
    AppButton *loginButton() const { return m_login; }
    AppButton *installButton() const { return m_install; }
    AppButton *connectButton() const { return m_connect; }
    AppButton *disconnectButton() const { return m_disconnect; }
    AppButton *unlinkButton() const { return m_unlink; }
    // The decoded pairing code (null when none) and how many codes were decoded.
    const QImage &qrImage() const { return m_qrImage; }
    int qrDecodeCount() const { return m_qrDecodes; }

private:
    void refresh();
    void refreshControls();
    void updateQRCode();
    QCoro::Task<> run(QString path, JSONValue::Object payload, int clearOnSuccess);

    QString m_name;
    JSONValue m_entry;
    bool m_busy = false;
    Perform m_perform;
    QString m_hiddenNodePath;
    std::optional<QString> m_qrSource;
    QImage m_qrImage;
    int m_qrDecodes = 0;

    QLabel *m_title = nullptr;
    StatusPill *m_pill = nullptr;
    QLabel *m_detail = nullptr;
    QLineEdit *m_apiID = nullptr;
    QLineEdit *m_apiHash = nullptr;
    QLabel *m_link = nullptr;
    QLineEdit *m_nodePathField = nullptr;
    QLabel *m_qr = nullptr;
    QWidget *m_passwordBlock = nullptr;
    QLineEdit *m_password = nullptr;
    AppButton *m_login = nullptr;
    AppButton *m_install = nullptr;
    AppButton *m_connect = nullptr;
    AppButton *m_disconnect = nullptr;
    AppButton *m_unlink = nullptr;
};
