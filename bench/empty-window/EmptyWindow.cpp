// The floor of the window start bench: a Qt Widgets program that only shows
// an empty window of the program's initial size, started the same way (Qt
// given only the executable's path).
#include <QApplication>
#include <QWidget>

int main(int, char** argv) {
    int argc = 1;
    char* arguments[] = {argv[0], nullptr};
    QApplication application(argc, arguments);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty window"));
    window.resize(1280, 860);
    window.show();
    return application.exec();
}
