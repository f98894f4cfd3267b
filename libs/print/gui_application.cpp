// The Qt application object that drawing needs.
#include <QCoreApplication>
#include <QGuiApplication>

#include <mutex>

#include "libs/print/print.h"
#include "libs/print/print_support.h"

bool EnsurePrintGuiApplication() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (QCoreApplication* app = QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(app) != nullptr;
    // Printing needs no screen: the offscreen platform works with or without
    // a display and never aborts for want of one.
    static int argc = 3;
    static char name[] = "vellumo-print";
    static char platformSwitch[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformSwitch, platform, nullptr};
    // Kept for the life of the process, like the program's own would be.
    new QGuiApplication(argc, argv);
    return true;
}
