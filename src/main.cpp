#include "app/VantrelStudioApp.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The keyring's reads start before anything else and run beside the rest.
    VantrelStudioApp::prepareProcess();
    QApplication application(argc, argv);
    // A logout, kill or Ctrl+C quits the normal way, so the backend is stopped
    // as on any quit instead of being left to the parent-death signal.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &application, [] { QCoreApplication::quit(); });
    int status = 0;
    {
        VantrelStudioApp studio; // prepares the application
        studio.launch();
        // A second signal while quitting only asks for the quit under way: the
        // backend is still stopped and waited for when the application goes.
        status = application.exec();
    }
    // The backend has been waited for; a late signal must not end the exit mid-way.
    termination.ignoreFromNowOn();
    return status;
}
