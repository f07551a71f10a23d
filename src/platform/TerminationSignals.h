#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C, a closed terminal)
// into a signal on the event loop, in place of their default action of ending
// the process on the spot: whoever listens can then quit the normal way.
// A handler writes to a pipe watched by a socket notifier, the only safe way
// out of a signal handler. One object at a time; main thread only.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override; // the signals' previous handling comes back

    // False when the pipe or a handler could not be set up (the signals then
    // keep their previous handling).
    bool isActive() const { return m_notifier != nullptr; }

    // For the last steps of a quit, once everything that needed a clean end
    // has had it: the signals are ignored from here to the process's end
    // (and stay ignored after this object is gone), so a late one cannot turn
    // a clean exit into a killed process.
    void ignoreFromNowOn();

signals:
    void received(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
