#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The stand-in community service (tests/peers/community_service) as a child
// of a test: started on 127.0.0.1 with a fresh publishable key and control
// token, stopped when the fixture goes away. Every wait is bounded.
//
//     CommunityServicePeer service;
//     QVERIFY2(service.start(), qPrintable(service.errorString()));
//     ... service.base(), service.apikey()
class CommunityServicePeer
{
public:
    CommunityServicePeer() = default;
    ~CommunityServicePeer();
    CommunityServicePeer(const CommunityServicePeer &) = delete;
    CommunityServicePeer &operator=(const CommunityServicePeer &) = delete;

    bool start(int readyTimeoutMs = 15000);
    void stop(int timeoutMs = 5000);

    QUrl base() const; // http://127.0.0.1:<port>
    int port() const { return m_port; }
    QString apikey() const { return m_apikey; }
    QString errorString() const { return m_error; }

    // A control call; the reply's JSON (an empty document when it failed).
    QJsonValue control(const QString &path, const QJsonObject &body = {});

    // Requests served so far, oldest first: {"method", "target", "path",
    // "query", "headers": [[name, value]...], "body", "body_b64"}.
    QJsonArray requests();
    QJsonArray requests(const QString &method, const QString &path); // only these
    void clearRequests() { control(QStringLiteral("/__control/clear_requests")); }

    // Scripts the next `times` requests to METHOD path (no query): a reply of
    // `status` with `json` (or "text"), a "delay" in seconds, or "hold" until
    // release(). Keys as the stand-in reads them; with "action", only lifecycle
    // calls of that action match.
    void script(QJsonObject behaviour) { control(QStringLiteral("/__control/script"), behaviour); }
    void fail(const QString &method, const QString &path, int status, const QJsonObject &json, int times = 1);
    void hold(const QString &method, const QString &path, int times = 1);
    int held();
    void release(int count = 1);
    // The same for the requests held on `path` only, whatever else is held.
    int held(const QString &path);
    void release(const QString &path, int count = 1);

    void seed(const QJsonObject &rows) { control(QStringLiteral("/__control/seed"), rows); }
    void configure(const QJsonObject &settings) { control(QStringLiteral("/__control/config"), settings); }
    // Signs `userId` in on the service's side: {"access_token", "refresh_token"}.
    QJsonObject issueSession(const QString &userId);
    // Every access token stops working; refresh tokens still do.
    void expireAccessTokens() { control(QStringLiteral("/__control/expire")); }

    // The header of a recorded request (names compare case-insensitively), or none.
    static std::optional<QString> header(const QJsonObject &request, const QString &name);
    static QStringList headerNames(const QJsonObject &request);

private:
    std::unique_ptr<QProcess> m_process;
    QString m_apikey;
    QString m_controlToken;
    int m_port = 0;
    QString m_error;
};
