#include "app/VantrelStudioApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    VantrelStudioApp::prepareApplication();
    VantrelStudioApp studio;
    studio.launch();
    return application.exec();
}
