#pragma once

#include "chat/ChatModel.h"
#include "client/APIClient.h"
#include "client/AppSettings.h"
#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <functional>

#include <memory>

// The stand-in backend (answering at once), settings on a temporary file and a
// chat model: what the composer and its files bar work against.
struct ComposerFixture
{
    StandInBackend backend;
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatModel> chat;

    // Starts the backend; false (with a test failure) when it does not come up.
    bool start()
    {
        QLocale::setDefault(QLocale::c());
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0"));
        if (!backend.start(options)) {
            qWarning("%s", qPrintable(backend.errorString()));
            return false;
        }
        settings = std::make_unique<AppSettings>(store.settings());
        settings->setLlmModel(QStringLiteral("standin-chat"));
        chat = std::make_unique<ChatModel>();
        return true;
    }

    APIClient client() const { return APIClient(backend.base(), backend.token()); }

    // A chat made through the backend itself; it becomes the backend's active chat.
    QString makeChat()
    {
        const QJsonObject reply = backend.call(QStringLiteral("POST"), QStringLiteral("/chats"), QJsonObject{});
        return reply.value(QStringLiteral("chat")).toObject().value(QStringLiteral("id")).toString();
    }

    // The requests served since the last clear, as "METHOD path?query".
    QStringList requestLines()
    {
        QStringList lines;
        for (const QJsonValue &request : backend.requests()) {
            const QJsonObject object = request.toObject();
            QString line = object.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                           + object.value(QStringLiteral("path")).toString();
            const QString query = object.value(QStringLiteral("query")).toString();
            if (!query.isEmpty())
                line += QLatin1Char('?') + query;
            lines.append(line);
        }
        return lines;
    }

    // Bodies of the requests to `method` `path`, in order, as compact JSON.
    QStringList bodies(const QString &method, const QString &path)
    {
        QStringList list;
        for (const QJsonValue &request : backend.requests()) {
            const QJsonObject object = request.toObject();
            if (object.value(QStringLiteral("method")).toString() == method
                && object.value(QStringLiteral("path")).toString() == path)
                list.append(QString::fromUtf8(
                    QJsonDocument(object.value(QStringLiteral("body")).toObject()).toJson(QJsonDocument::Compact)));
        }
        return list;
    }

    // Runs the event loop until `done` holds (checked every few milliseconds);
    // unlike QTest::qWaitFor it never sleeps, so uploads that move a piece per
    // event-loop turn keep their pace.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        poll.start(5);
        loop.exec();
        return done();
    }

    static bool finished(QCoro::Task<> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task));
        return outcome.finished && !outcome.error;
    }
};
