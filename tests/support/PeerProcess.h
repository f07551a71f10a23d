#pragma once

#include <QByteArray>
#include <QProcess>

// What the Python peers of the tests (stand-in backend, community stand-in)
// share: each prints {"event":"ready","port":N} once it listens, and leaves
// when its standard input closes.
namespace PeerProcess {

// Reads standard output until the ready line and returns its port, or 0 when
// the peer ends or the time runs out first. Output after the line stays in `buffer`.
int awaitReadyPort(QProcess &process, QByteArray &buffer, int timeoutMs);

// Closes the peer's input, then terminates and at last kills it, waiting
// up to `timeoutMs` at each step.
void stop(QProcess &process, int timeoutMs);

} // namespace PeerProcess
