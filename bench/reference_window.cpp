// The reference for start-up and memory: a minimal Qt Widgets window of the
// application's size.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Reference"));
    window.resize(1100, 720);
    window.show();
    return application.exec();
}
