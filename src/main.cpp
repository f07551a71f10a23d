#include "app/VantrelStudioApp.h"
#include "platform/TerminationSignals.h"
#include "runtime/BackendPrelaunch.h"

#include <QApplication>

#include <chrono>

int main(int argc, char **argv)
{
    // The keyring's reads start before anything else, and the backend is
    // launched as soon as they are in: its start is the longest part of ours.
    VantrelStudioApp::prepareProcess();
    const std::unique_ptr<BackendPrelaunch> prelaunch = VantrelStudioApp::prelaunchBackend();
    // Connecting to the window system alongside slows both down, so it waits for
    // the launch, but never long: a keyring asking to be unlocked may take minutes.
    prelaunch->waitLaunched(std::chrono::milliseconds(100));
    QApplication application(argc, argv);
    // A logout, kill or Ctrl+C quits the normal way, so the backend is stopped
    // as on any quit instead of being left to the parent-death signal.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &application, [] { QCoreApplication::quit(); });
    int status = 0;
    {
        VantrelStudioApp::Options options;
        options.prelaunch = prelaunch.get();
        VantrelStudioApp studio(std::move(options)); // prepares the application
        studio.launch();
        // A second signal while quitting only asks for the quit under way: the
        // backend is still stopped and waited for when the application goes.
        status = application.exec();
    }
    // The backend has been waited for; a late signal must not end the exit mid-way.
    termination.ignoreFromNowOn();
    return status;
}
