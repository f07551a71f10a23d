#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Studio"));
    QLabel label(QStringLiteral("The backend client is ready."));
    label.resize(1100, 720);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
