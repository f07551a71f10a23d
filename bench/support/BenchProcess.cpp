/*
 * Starts the measured programs and finds out when they showed a window or reported an event, and
 * how much memory they hold. A Child notes the wall clock just before its spawn, and MapWatcher
 * and waitForTimestamp return moments on that same clock, so callers subtract one from the other.
 * A MapWatcher has to exist before the Child whose window it awaits. A missing setting, a failed
 * spawn or an unreachable X server ends the process with status 2, while a time-out comes back as
 * an empty optional.
 */
#include "support/BenchProcess.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Bench {

double wallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

Child::Child(const QString &program, const QStringList &arguments, const QMap<QString, QString> &environment)
{
    QMap<QString, QString> variables;
    for (char **entry = environ; *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so "A=b=c" becomes A with the value "b=c"; entries
        // without a name are left out.
        if (equals > 0)
            variables.insert(text.left(equals), text.mid(equals + 1));
    }
    // Inserted after the inherited variables, so a given value replaces one of the same name.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), it.value());

    // Owns the bytes that argv and envp point into, so it has to stay alive and unchanged until
    // posix_spawn returns.
    QList<QByteArray> storage;
    storage.append(QFile::encodeName(program));
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    const qsizetype argumentCount = storage.size();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        storage.append((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    std::vector<char *> argv;
    std::vector<char *> envp;
    // With a program and two arguments argumentCount is 3: entries 0 to 2 go to argv and the rest
    // to envp.
    for (qsizetype i = 0; i < storage.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int input[2];
    // Close-on-exec keeps the write end out of this and later children; a child holding a copy
    // would keep the standard input from ever ending. The dup2 below gives the child a descriptor
    // 0 without that flag.
    if (pipe2(input, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Taken before the call so that the cost of the spawn itself counts as start-up time.
    m_startedAt = wallClock();
    const int error = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the read end; only the write end is kept here, to hold its
    // input open.
    close(input[0]);
    m_stdin = input[1];
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
}

Child::~Child()
{
    stop();
}

// Ends the input, asks with SIGTERM, and polls for up to 500 times 10 ms, about 5 s, before it
// kills. Calling it again does nothing, since both members are reset to -1.
void Child::stop()
{
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // Once reaped, the number may be given to another process, so it must not be signalled
            // again by the destructor.
            m_pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    kill(m_pid, SIGKILL);
    // Can block without a limit because SIGKILL cannot be caught or ignored.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::unique_ptr<Child> startApp(const QString &folder)
{
    return std::make_unique<Child>(setting("VANTREL_BENCH_APP"), QStringList(),
                                   QMap<QString, QString>{
                                       {QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config")},
                                       {QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/share")},
                                       {QStringLiteral("RAG_DATA_DIR"), folder + QStringLiteral("/data")},
                                       {QStringLiteral("RAG_BACKEND_SRC"), setting("VANTREL_BENCH_BACKEND")},
                                       {QStringLiteral("VANTREL_STANDIN_TIMESTAMPS"), folder + QStringLiteral("/times")}});
}

QStringList standInArguments()
{
    return {QStringLiteral("-P"), QStringLiteral("-m"), QStringLiteral("vantrel_studio"), QStringLiteral("--gui-server")};
}

// Defined here so that the header needs no xcb include.
struct MapWatcher::Connection
{
    xcb_connection_t *connection = nullptr;
};

MapWatcher::MapWatcher() : m_connection(new Connection)
{
    // The X server may still be coming up when the first benchmark starts.
    for (int attempt = 0; attempt < 50; ++attempt) {
        m_connection->connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(m_connection->connection))
            break;
        // xcb_connect returns an object even when it fails, and that object has to be released
        // too. 50 attempts 100 ms apart give the server about 5 s.
        xcb_disconnect(m_connection->connection);
        m_connection->connection = nullptr;
        QThread::msleep(100);
    }
    if (!m_connection->connection) {
        std::fprintf(stderr, "cannot reach the X server (DISPLAY)\n");
        std::exit(2);
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection->connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // On the root window this mask reports maps of its direct children, which are the top-level
    // windows.
    xcb_change_window_attributes(m_connection->connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // Without the flush the request could stay in the output buffer and the maps would go
    // unreported.
    xcb_flush(m_connection->connection);
}

MapWatcher::~MapWatcher()
{
    xcb_disconnect(m_connection->connection);
    delete m_connection;
}

std::optional<double> MapWatcher::waitForMap(double timeoutSeconds)
{
    const double deadline = wallClock() + timeoutSeconds;
    pollfd descriptor{xcb_get_file_descriptor(m_connection->connection), POLLIN, 0};
    for (;;) {
        // The queue is emptied before polling: xcb may already have read events from the socket,
        // and poll would not wake for those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->connection)) {
            const double seen = wallClock();
            // The mask drops the bit that marks events sent by another client. Override-redirect
            // windows, such as menus and tooltips, do not count.
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY
                && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
            std::free(event);
            if (mapped)
                return seen;
        }
        const double left = deadline - wallClock();
        if (left <= 0)
            return std::nullopt;
        // At least 1 ms, as 0.4 ms left would round to 0 and make the loop spin.
        poll(&descriptor, 1, std::max(1, int(left * 1000)));
    }
}

std::optional<double> waitForTimestamp(const QString &file, const QString &event, double timeoutSeconds)
{
    const double deadline = wallClock() + timeoutSeconds;
    const QByteArray wanted = event.toUtf8();
    while (wallClock() < deadline) {
        // Opened anew on each pass, so a file that does not exist yet is simply tried again.
        QFile times(file);
        if (times.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : times.readAll().split('\n')) {
                // Event names contain spaces themselves, so the last one separates the time: "GET
                // /chats 12.5" gives "GET /chats" and 12.5.
                const qsizetype space = line.lastIndexOf(' ');
                if (space < 0)
                    continue;
                const QByteArray name = line.left(space);
                // A query string may follow the name: "GET /chats?x=1" matches "GET /chats", but
                // "GET /chats/1" does not.
                if (name == wanted || name.startsWith(wanted + '?'))
                    return line.mid(space + 1).toDouble();
            }
        }
        QThread::msleep(2);
    }
    return std::nullopt;
}

std::optional<Memory> memoryOf(pid_t pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory memory;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        // The kernel reports kB, so "Rss: 2048 kB" becomes 2.0 MB.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "Rss:")
            memory.rssMB = fields[1].toDouble() / 1024.0;
        else if (fields[0] == "Pss:")
            memory.pssMB = fields[1].toDouble() / 1024.0;
    }
    return memory;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts its own copy. For 1, 2, 4, 9 the middle index is 2 and the result (2 + 4) / 2 = 3.
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString freshFolder(const QString &name)
{
    const QString scratch = setting("VANTREL_BENCH_SCRATCH");
    for (int counter = 1;; ++counter) {
        const QString path = scratch + QStringLiteral("/%1-%2").arg(name).arg(counter);
        // mkdir fails for a name already taken, which moves the counter on. The scratch folder
        // must exist, since only one level is made and the loop ends only on success.
        if (QDir(scratch).mkdir(path))
            return path;
    }
}

QString setting(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A variable set to an empty value counts as not set.
    if (value.isEmpty()) {
        std::fprintf(stderr, "%s is not set: run the benchmarks through scripts/bench\n", name);
        std::exit(2);
    }
    return value;
}

} // namespace Bench
