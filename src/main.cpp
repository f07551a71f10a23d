#include "app/VantrelStudioApp.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // A logout, kill or Ctrl+C quits the normal way, so the backend is stopped
    // as on any quit instead of being left to the parent-death signal.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &application, [] { QCoreApplication::quit(); });
    VantrelStudioApp::prepareApplication();
    VantrelStudioApp studio;
    studio.launch();
    return application.exec();
}
