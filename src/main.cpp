#include "app/VantrelStudioApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The keyring's reads start before anything else and run beside the rest.
    VantrelStudioApp::prepareProcess();
    QApplication application(argc, argv);
    VantrelStudioApp studio; // prepares the application
    studio.launch();
    return application.exec();
}
