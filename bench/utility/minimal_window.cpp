// The yardstick for the programs' start-up: the least a Qt Widgets program does to show a
// window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.resize(320, 240);
    window.show();
    return app.exec();
}
