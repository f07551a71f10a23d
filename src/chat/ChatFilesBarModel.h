#pragma once

#include "chat/ChatFileChooser.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ChatModel;
class QWidget;

// The logic of the chat files bar: the documents attached to the active chat
// and its working folder, as the backend's "/chat/files" last answered, and
// the changes made to them there. Main thread only.
//
// Stale replies: matches() holds while the active chat, the backend's base
// URL and its token are those a request was made with, and requestVersion
// rises with every load, at the start of every change and with every applied
// change reply. A load applies its reply only while both hold; a change reply
// only while matches() holds.
//
// Changes run one at a time under the working flag (the composer's
// preparingFiles): run() checks and raises it without suspending in between,
// so a change started meanwhile does nothing. A failed change (not a
// cancellation) is followed by a read of the chat's files, then its message shows.
class ChatFilesBarModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    // The working flag the bar shares with its owner: read and written through
    // these, or kept by the model itself when none is given.
    struct WorkingFlag
    {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    // A change made on the backend, given the chat id and client run() kept.
    using Operation = std::function<QCoro::Task<>(QString chatId, APIClient client)>;

    static constexpr double changeTimeout = 120; // seconds

    // The chat model is not owned and must outlive the bar.
    explicit ChatFilesBarModel(ChatModel *chat, QObject *parent = nullptr);
    ~ChatFilesBarModel() override;

    ChatModel *chat() const { return m_chat; }

    // The backend client of the moment (BackendManager.client); absent while
    // the backend is not running.
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    void setWorkingFlag(WorkingFlag flag);
    void setChooser(std::shared_ptr<ChatFileChooser> chooser);

    const QList<JSONValue> &files() const { return m_files; }
    const std::optional<JSONValue> &folder() const { return m_folder; }
    bool working() const;
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    qint64 requestVersion() const { return m_requestVersion; }

    // The load key: the active chat id (empty when none), ":" and the client's
    // base URL (empty without a client).
    QString loadKey() const;
    // Loads now and again whenever the load key changes. Called when the bar
    // is first shown.
    void start();
    bool started() const { return m_started; }

    // ---- the operations ----
    QCoro::Task<> load();
    bool matches(const std::optional<QString> &chatId, const APIClient &client) const;
    void apply(const JSONValue &reply);
    // POST "/chat/files" with the request and "chat_id"; fails with a
    // cancellation when the reply (or the request) no longer matches.
    QCoro::Task<> update(JSONValue::Object request, QString chatId, APIClient client);
    QCoro::Task<> run(Operation operation);
    QCoro::Task<> mutate(JSONValue::Object request);

    // ---- what the bar's controls do ----
    // Opens the panel and returns; the choice is dropped when the bar has gone
    // or the active chat changed meanwhile.
    void chooseFiles(QWidget *parent);
    void chooseFolder(QWidget *parent);
    // What chooseFiles() does with a choice made while `chatAtOpen` was active:
    // each file read (off the main thread) and attached, stopping at the first failure.
    QCoro::Task<> attach(QStringList paths, std::optional<QString> chatAtOpen);
    QCoro::Task<> setFolder(QString path, std::optional<QString> chatAtOpen);
    QCoro::Task<> setReadOnly(bool readOnly);
    QCoro::Task<> removeFolder();
    QCoro::Task<> detach(qsizetype index);

    // ---- reading the records ----
    // The chip text of an attachment record: its "name" (else "File"), with
    // " · partial text" when "truncated" is JSON true.
    static QString attachmentTitle(const JSONValue &record);
    // The folder's string "path", if any.
    std::optional<QString> folderPath() const;
    // JSON true only.
    bool folderReadOnly() const;
    // GET path of the files of a chat, the id encoded as one query value.
    static QString filesPath(const std::optional<QString> &chatId);

signals:
    void filesChanged(); // files or folder
    void workingChanged();
    void errorChanged();
    void loadingChanged();
    void clientChanged();

private:
    void setWorking(bool working);
    void setError(const std::optional<QString> &error);
    void setLoading(bool loading);
    void setFiles(const QList<JSONValue> &files, const std::optional<JSONValue> &folder);
    void followKey();
    QCoro::Task<> attachEach(QStringList paths, QString chatId, APIClient client);

    QPointer<ChatModel> m_chat;
    std::optional<APIClient> m_client;
    std::shared_ptr<ChatFileChooser> m_chooser;
    WorkingFlag m_workingFlag;
    bool m_ownWorking = false;
    bool m_changing = false; // this bar raised the working flag
    QList<JSONValue> m_files;
    std::optional<JSONValue> m_folder;
    std::optional<QString> m_error;
    bool m_loading = true;
    qint64 m_requestVersion = 0;
    bool m_started = false;
    QString m_key;
};
