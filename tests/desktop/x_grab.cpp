// Saves a picture of an X window (or of the whole screen) as PNG, for
// tests that look at the real program on a real display.
//   x_grab WINDOW-ID|root FILE.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: x_grab WINDOW-ID|root FILE.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 1;
    const WId window = std::strcmp(argv[1], "root") == 0 ? 0 : std::strtoull(argv[1], nullptr, 0);
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return 1;
    return 0;
}
