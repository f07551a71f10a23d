/*
 * Carries termination signals from handler context to the Qt event loop through a pipe. The
 * handler writes the signal number as one byte, and the notifier wakes readPipe, which emits it as
 * received. The write end and the previous handlers are globals, because a plain handler gets no
 * object pointer.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_writeEnd = -1;
std::array<struct sigaction, kSignals.size()> g_previous;

void onSignal(int number)
{
    // Async-signal-safe calls only. A full pipe drops the byte: a quit is under way.
    const int saved = errno;
    // Signal numbers on Linux go up to 64, so one byte holds them.
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT_X(g_writeEnd < 0, "TerminationSignals", "one object at a time");
    // Close-on-exec: no child inherits either end.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Marks the object inactive: the destructor sees -1 and leaves the handlers alone.
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    // Set before the handlers go in, so the first signal already finds the pipe.
    g_writeEnd = m_pipe[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[0] < 0)
        return;
    // Handlers go first, then the notifier, then the descriptors, so neither uses a closed one.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationSignals::ignoreFromNowOn()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &ignore, nullptr);
        // Makes the destructor reinstall "ignore" instead of the original handling.
        g_previous[i] = ignore;
    }
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(m_pipe[0], bytes, sizeof bytes);
        // The read end does not block, so an empty pipe gives -1 and ends the loop.
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}
