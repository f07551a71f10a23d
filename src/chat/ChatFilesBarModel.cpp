/*
 * Keeps the attachments and working folder of the active chat as the backend reports them, and
 * sends the user's changes to them. Reads go through load, which followKey repeats when the chat
 * or the backend address changes. Changes go through run, which admits one at a time, and reach
 * the backend in update, whose reply replaces the shown state. Every await is followed by two
 * questions: does this object still exist, and do chat and client still match those the request
 * was made for. A request version also discards replies that a later request has overtaken.
 */
#include "chat/ChatFilesBarModel.h"

#include "chat/ChatAttachmentFile.h"
#include "chat/ChatModel.h"
#include "chat/JSONMembers.h"
#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "client/TransportError.h"

#include <QFileInfo>

#include <exception>

namespace {

// A change that no longer concerns what is shown: another chat, another
// backend run, or a model that is gone. Shows nothing and reads nothing.
class ChangeCancelled final : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// An exception_ptr shows its type only when rethrown, so it is thrown and caught again here. It
// must not be null; the callers test that first.
bool isCancellation(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ChangeCancelled &) {
        return true;
    } catch (const TransportError &error) {
        return error.code() == TransportError::Code::OperationCanceled;
    } catch (...) {
        return false;
    }
}

const QString filesEndpoint = QStringLiteral("/chat/files");

} // namespace

ChatFilesBarModel::ChatFilesBarModel(ChatModel *chat, QObject *parent)
    : QObject(parent), m_chat(chat), m_chooser(std::make_shared<DialogChatFileChooser>())
{
    if (m_chat)
        connect(m_chat, &ChatModel::activeChatIdChanged, this, &ChatFilesBarModel::followKey);
}

// m_changing tells a flag raised by this bar's own run from one the owner raised for other work,
// which is left alone.
ChatFilesBarModel::~ChatFilesBarModel()
{
    // A change cut short by the bar going away must not leave the owner's flag raised.
    if (m_changing && m_workingFlag.set)
        m_workingFlag.set(false);
}

// ---- state -------------------------------------------------------------------------------

void ChatFilesBarModel::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
    emit clientChanged();
    followKey();
}

void ChatFilesBarModel::setWorkingFlag(WorkingFlag flag)
{
    m_workingFlag = std::move(flag);
}

void ChatFilesBarModel::setChooser(std::shared_ptr<ChatFileChooser> chooser)
{
    m_chooser = std::move(chooser);
}

bool ChatFilesBarModel::working() const
{
    return m_workingFlag.get ? m_workingFlag.get() : m_ownWorking;
}

void ChatFilesBarModel::setWorking(bool working)
{
    // Compared through working(), so with an outside flag it is the owner's present value that
    // decides whether anything changes.
    if (this->working() == working)
        return;
    if (m_workingFlag.set)
        m_workingFlag.set(working);
    else
        m_ownWorking = working;
    emit workingChanged();
}

void ChatFilesBarModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &ChatFilesBarModel::errorChanged);
}

void ChatFilesBarModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &ChatFilesBarModel::loadingChanged);
}

void ChatFilesBarModel::setFiles(const QList<JSONValue> &files, const std::optional<JSONValue> &folder)
{
    // Files and folder are compared and replaced together, so listeners get one signal and do not
    // see a new list beside an old folder.
    if (m_files == files && m_folder == folder)
        return;
    m_files = files;
    m_folder = folder;
    emit filesChanged();
}

// Names what a load is for. Either part may be empty: with neither chat nor client the key is just
// ":".
QString ChatFilesBarModel::loadKey() const
{
    const QString chatId = m_chat ? m_chat->activeChatIdText() : QString();
    const QString base = m_client ? m_client->base().toString() : QString();
    return chatId + QLatin1Char(':') + base;
}

void ChatFilesBarModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // Stored before loading, so that followKey later compares with what this load asked for.
    m_key = loadKey();
    load();
}

void ChatFilesBarModel::followKey()
{
    // Changes before start() need no action, because start() takes the key as it is then.
    if (!m_started)
        return;
    const QString key = loadKey();
    if (key == m_key)
        return;
    // The load before is left to finish; its reply no longer matches the version.
    m_key = key;
    load();
}

// ---- operations -----------------------------------------------------------------------------
// Arguments by value, every co_await on a named task, `self` checked after each one.

QString ChatFilesBarModel::filesPath(const std::optional<QString> &chatId)
{
    if (!chatId)
        return filesEndpoint;
    return filesEndpoint + QStringLiteral("?chat_id=") + APIClient::encodeQueryValue(*chatId);
}

// Tells whether an answer still belongs to what is shown. Two empty chat ids count as equal, so a
// load sent without a chat stays valid while none is active. The token is compared too, so a reply
// fetched with another token is dropped even at the same address.
bool ChatFilesBarModel::matches(const std::optional<QString> &chatId, const APIClient &client) const
{
    return m_chat && m_chat->activeChatId() == chatId && m_client && m_client->base() == client.base()
           && m_client->token() == client.token();
}

void ChatFilesBarModel::apply(const JSONValue &reply)
{
    // A missing or wrongly typed "attachments" gives an empty list, and a "folder" that is not an
    // object, such as null, means no folder.
    const auto attachments = JSONMembers::array(reply, QStringLiteral("attachments"));
    std::optional<JSONValue> folder = reply[QStringLiteral("folder")];
    if (folder && folder->type() != JSONValue::Type::Object)
        folder.reset();
    setFiles(attachments.value_or(JSONValue::Array()), folder);
}

QCoro::Task<> ChatFilesBarModel::load()
{
    QPointer<ChatFilesBarModel> self(this);
    if (!m_client || !m_chat) {
        // An earlier load may still be waiting. Its reply will fail matches(), and the loading
        // state ends here.
        setLoading(false);
        co_return;
    }
    // Copies, because chat and client may change while the request is under way; matches()
    // compares these with the current ones.
    const std::optional<QString> chatId = m_chat->activeChatId();
    const APIClient client = *m_client;
    // If this load takes version 5 and another starts and takes 6, the first finds 6 when it
    // resumes: it applies nothing and leaves the loading flag to the second.
    const qint64 version = ++m_requestVersion;
    setLoading(true);
    // Emptied before the request goes out, so one chat's files are not shown under another while
    // waiting.
    setFiles({}, std::nullopt);
    setError(std::nullopt);

    std::exception_ptr failure;
    JSONValue reply;
    try {
        QCoro::Task<JSONValue> call = client.send(filesPath(chatId), QStringLiteral("GET"));
        reply = co_await std::move(call);
    } catch (...) {
        // Kept for later instead of being handled here, so that self is checked before any member
        // is touched, whether the call failed or not.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool current = matches(chatId, client) && m_requestVersion == version;
    if (!failure && current) {
        apply(reply);
        // Asked without a chat, the backend names the chat it answered for.
        if (!chatId) {
            if (const auto named = JSONMembers::string(reply, QStringLiteral("chat_id")))
                m_chat->adoptChat(*named, client);
        }
    } else if (failure && current && !isCancellation(failure)) {
        setError(describeError(failure));
    }
    // Tested again and not taken from current: if adoptChat changed the active chat, followKey may
    // have started a newer load, which now owns the flag. A load whose chat no longer matches but
    // whose version is still the latest does lower it.
    if (m_requestVersion == version)
        setLoading(false);
}

QCoro::Task<> ChatFilesBarModel::update(JSONValue::Object request, QString chatId, APIClient client)
{
    QPointer<ChatFilesBarModel> self(this);
    // Checked before sending as well, so a change meant for one chat is not posted after the user
    // has moved to another.
    if (!matches(chatId, client))
        throw ChangeCancelled();
    request.insert(QStringLiteral("chat_id"), chatId);
    QCoro::Task<JSONValue> call =
        client.send(filesEndpoint, QStringLiteral("POST"), JSONValue(std::move(request)), changeTimeout);
    const JSONValue reply = co_await std::move(call);
    // self comes first, since matches() reads members. The backend may have carried out the change
    // by now; the exception only keeps its reply off the screen.
    if (!self || !matches(chatId, client))
        throw ChangeCancelled();
    // A read sent before this reply could still bring the older list; raising the version makes it
    // out of date.
    ++m_requestVersion;
    apply(reply);
}

// Frame around each change: it checks that one may start, raises the working flag, runs the
// operation and lowers the flag again. Failures of the operation end in error() and are not thrown
// to the caller. When a check refuses, it returns without a message.
QCoro::Task<> ChatFilesBarModel::run(Operation operation)
{
    QPointer<ChatFilesBarModel> self(this);
    // From these checks to the raised flag nothing suspends: one change at a time.
    if (working() || m_loading || !m_chat || m_chat->busy() || !m_chat->activeChatId() || !m_client)
        co_return;
    setWorking(true);
    m_changing = true;
    setError(std::nullopt);
    // Replies to reads sent before the change no longer count.
    ++m_requestVersion;
    const QString chatId = *m_chat->activeChatId();
    const APIClient client = *m_client;

    std::exception_ptr failure;
    try {
        QCoro::Task<> change = operation(chatId, client);
        co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // A failed change may have done part of its work: of three files, the first may be attached
    // when the second fails. The list is therefore read again before the message is shown.
    if (failure && !isCancellation(failure) && matches(chatId, client)) {
        const QString message = describeError(failure);
        const qint64 version = m_requestVersion;
        std::optional<JSONValue> reply;
        try {
            QCoro::Task<JSONValue> call = client.send(filesPath(chatId), QStringLiteral("GET"));
            reply = co_await std::move(call);
        } catch (...) {
            // Not shown: the change's own failure is what the user needs to see.
        }
        if (!self)
            co_return;
        // Applied only if no other request has raised the version meanwhile. The message below
        // does not depend on this read.
        if (reply && matches(chatId, client) && m_requestVersion == version)
            apply(*reply);
        if (matches(chatId, client))
            setError(message);
    }
    // Reached after a cancelled change too, so switching chats in the middle of one does not leave
    // the flag raised.
    m_changing = false;
    setWorking(false);
}

QCoro::Task<> ChatFilesBarModel::mutate(JSONValue::Object request)
{
    // The operation is called at once by run(), before anything suspends.
    QCoro::Task<> change = run([this, request](QString chatId, APIClient client) {
        return update(request, std::move(chatId), std::move(client));
    });
    co_await std::move(change);
}

// ---- controls ------------------------------------------------------------------------------

void ChatFilesBarModel::chooseFiles(QWidget *parent)
{
    if (!m_chat || !m_chooser)
        return;
    const std::optional<QString> chatAtOpen = m_chat->activeChatId();
    // The answer comes from the event loop: by then this bar, or its chat,
    // may be gone.
    m_chooser->chooseFiles(parent, [self = QPointer<ChatFilesBarModel>(this), chatAtOpen](const QStringList &paths) {
        // An empty list means the panel was cancelled. A chat other than the one active at opening
        // gets nothing, as the files were chosen for the earlier one.
        if (!self || paths.isEmpty() || !self->m_chat || self->m_chat->activeChatId() != chatAtOpen)
            return;
        self->attach(paths, chatAtOpen);
    });
}

void ChatFilesBarModel::chooseFolder(QWidget *parent)
{
    if (!m_chat || !m_chooser)
        return;
    const std::optional<QString> chatAtOpen = m_chat->activeChatId();
    m_chooser->chooseFolder(parent, [self = QPointer<ChatFilesBarModel>(this), chatAtOpen](const std::optional<QString> &path) {
        if (!self || !path || !self->m_chat || self->m_chat->activeChatId() != chatAtOpen)
            return;
        self->setFolder(*path, chatAtOpen);
    });
}

QCoro::Task<> ChatFilesBarModel::attach(QStringList paths, std::optional<QString> chatAtOpen)
{
    // Checked here as well, because run() takes the chat active at its own start and does not know
    // which one the files were chosen for.
    if (!m_chat || m_chat->activeChatId() != chatAtOpen)
        co_return;
    QCoro::Task<> change = run([this, paths](QString chatId, APIClient client) {
        return attachEach(paths, std::move(chatId), std::move(client));
    });
    co_await std::move(change);
}

QCoro::Task<> ChatFilesBarModel::attachEach(QStringList paths, QString chatId, APIClient client)
{
    QPointer<ChatFilesBarModel> self(this);
    // paths is the coroutine's own copy, so the reference stays valid across the awaits.
    for (const QString &path : paths) {
        if (!matches(chatId, client))
            throw ChangeCancelled();
        // One file at a time, read off the main thread.
        QCoro::Task<ChatAttachmentFile::Contents> reading = ChatAttachmentFile::readInBackground(path);
        const ChatAttachmentFile::Contents contents = co_await std::move(reading);
        if (!self)
            throw ChangeCancelled();
        // Ends the loop at the first unreadable file. Files before it stay attached, those after
        // it are not tried, and run() shows the message.
        if (contents.error)
            throw AppError(*contents.error);
        // Base64 makes four characters of three bytes: a file at the limit of 10,485,760 bytes
        // becomes 13,981,016 characters.
        JSONValue::Object request{
            {QStringLiteral("action"), QStringLiteral("attach")},
            {QStringLiteral("name"), QFileInfo(path).fileName()},
            {QStringLiteral("content_base64"), QString::fromLatin1(contents.bytes.toBase64())},
        };
        // The request is built anew for each file and can be moved; chatId and client are copied
        // because the next round needs them.
        QCoro::Task<> attaching = update(std::move(request), chatId, client);
        co_await std::move(attaching);
        if (!self)
            throw ChangeCancelled();
    }
}

QCoro::Task<> ChatFilesBarModel::setFolder(QString path, std::optional<QString> chatAtOpen)
{
    if (!m_chat || m_chat->activeChatId() != chatAtOpen)
        co_return;
    // A newly chosen folder starts out writable, whatever the setting of the one before.
    QCoro::Task<> change = mutate({{QStringLiteral("action"), QStringLiteral("folder")},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("read_only"), false}});
    co_await std::move(change);
}

QCoro::Task<> ChatFilesBarModel::setReadOnly(bool readOnly)
{
    // Sends the present path again with the new setting, so without a folder there is nothing to
    // send.
    const std::optional<QString> path = folderPath();
    if (!path)
        co_return;
    QCoro::Task<> change = mutate({{QStringLiteral("action"), QStringLiteral("folder")},
                                   {QStringLiteral("path"), *path},
                                   {QStringLiteral("read_only"), readOnly}});
    co_await std::move(change);
}

QCoro::Task<> ChatFilesBarModel::removeFolder()
{
    // No "read_only" member: the folder is gone, not changed.
    QCoro::Task<> change =
        mutate({{QStringLiteral("action"), QStringLiteral("folder")}, {QStringLiteral("path"), JSONValue()}});
    co_await std::move(change);
}

QCoro::Task<> ChatFilesBarModel::detach(qsizetype index)
{
    if (index < 0 || index >= m_files.size())
        co_return;
    // The id is taken before anything suspends, while index still refers to the list the caller
    // saw. A record without an id sends null.
    const JSONValue id = m_files.at(index)[QStringLiteral("id")].value_or(JSONValue());
    QCoro::Task<> change =
        mutate({{QStringLiteral("action"), QStringLiteral("detach")}, {QStringLiteral("attachment_id"), id}});
    co_await std::move(change);
}

// ---- records ---------------------------------------------------------------------------------

QString ChatFilesBarModel::attachmentTitle(const JSONValue &record)
{
    QString title = JSONMembers::string(record, QStringLiteral("name")).value_or(QStringLiteral("File"));
    // The value is optional, and comparing with true makes a missing member count as not
    // truncated. A cut "notes.txt" reads "notes.txt · partial text".
    if (JSONMembers::boolean(record, QStringLiteral("truncated")) == true)
        title += QStringLiteral(" \u00B7 partial text");
    return title;
}

std::optional<QString> ChatFilesBarModel::folderPath() const
{
    return m_folder ? JSONMembers::string(*m_folder, QStringLiteral("path")) : std::nullopt;
}

bool ChatFilesBarModel::folderReadOnly() const
{
    // False without a folder, and also when "read_only" is missing or not a boolean.
    return m_folder && JSONMembers::boolean(*m_folder, QStringLiteral("read_only")) == true;
}
