/*
 * Keeps a system tray icon in step with what the program last asked for. Add, Change and Remove
 * all store a wanted state under a mutex, and Apply carries it to the icon on the GUI thread, at
 * once or through a queued call. In the other direction, activations of the icon are turned into
 * tray_event values and passed to the callback.
 */
#include "app/tray/qt/qt_tray_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

#include "app/tray/tray_ids.h"
#include "app/tray/qt/tray_pictures.h"

namespace {

// Qt reports a click as a whole, not as press and release, so each reason becomes one button-down
// or double-click event. Anything else counts as a mouse move.
uint32_t MouseEventOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return tray_event::kLeftButtonDown;
    case QSystemTrayIcon::Context:
        return tray_event::kRightButtonDown;
    case QSystemTrayIcon::DoubleClick:
        return tray_event::kLeftButtonDoubleClick;
    case QSystemTrayIcon::MiddleClick:
        return tray_event::kMiddleButtonDown;
    default:
        return tray_event::kMouseMove;
    }
}

void SayNoTray(const std::string& text) {
    std::fprintf(stderr, "vellumo: %s\n", text.c_str());
    std::fflush(stderr);
    // Not modal: the program goes on checking behind it.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Vellumo"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

}  // namespace

const char* QtTrayHost::NoTrayText() {
    return "This desktop has no notification area (system tray) to show Vellumo's icon in. Vellumo goes on "
           "checking for mail on its timers, and its icon appears as soon as a notification area starts.";
}

QtTrayHost::QtTrayHost(std::function<void(uint32_t)> onNotify, std::function<void(const std::string&)> noTray)
    : onNotify_(std::move(onNotify)) {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (onNotify_)
            onNotify_(MouseEventOf(reason));
    });
    // Checked once, at construction. The icon is still set up without a tray, and later changes
    // are applied to it as usual.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (noTray)
            noTray(NoTrayText());
        else
            SayNoTray(NoTrayText());
    }
}

QtTrayHost::~QtTrayHost() { icon_.hide(); }

void QtTrayHost::Add(uint32_t icon, const std::string& tip) { Want(true, icon, tip); }
void QtTrayHost::Change(uint32_t icon, const std::string& tip) { Want(true, icon, tip); }
void QtTrayHost::Remove() { Want(false, 0, std::string()); }

void QtTrayHost::Notify(const std::string& text) {
    std::fprintf(stderr, "vellumo: %s\n", text.c_str());
    std::fflush(stderr);
    // Runs at once on the GUI thread and is queued from any other, so the text is captured by
    // value. The balloon needs a visible icon; without one, the line on stderr is all there is.
    QMetaObject::invokeMethod(this, [this, text] {
        if (icon_.isVisible())
            icon_.showMessage(QStringLiteral("Vellumo"), QString::fromStdString(text), QSystemTrayIcon::Warning);
    });
}

void QtTrayHost::Note(const std::string& text) {
    std::fprintf(stderr, "vellumo: %s\n", text.c_str());
    std::fflush(stderr);
}

void QtTrayHost::Want(bool shown, uint32_t icon, const std::string& tip) {
    {
        // Held in its own block because Apply locks the same mutex, which is not recursive:
        // calling it with the lock held would hang.
        std::lock_guard<std::mutex> lock(mutex_);
        wantShown_ = shown;
        wantIcon_ = icon;
        wantTip_ = tip;
        if (QThread::currentThread() != thread()) {
            // One queued call carries any number of changes: it shows the
            // last one.
            if (queued_)
                return;
            // If a worker makes three changes before the GUI thread gets round to them, the first
            // queues the call, the other two just overwrite the wanted values, and Apply shows the
            // third.
            queued_ = true;
            QMetaObject::invokeMethod(this, [this] { Apply(); }, Qt::QueuedConnection);
            return;
        }
    }
    // On the GUI thread at once: the menu-open icon must show while the
    // menu's own loop runs.
    Apply();
}

// Copies the wanted state and clears queued_ under one lock, so a change made after the copy
// queues a new call and is not lost. The icon itself is touched after the lock is released, which
// keeps other threads from waiting on the desktop.
void QtTrayHost::Apply() {
    bool shown;
    uint32_t icon;
    std::string tip;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_ = false;
        shown = wantShown_;
        icon = wantIcon_;
        tip = wantTip_;
    }
    // Forgetting the icon id makes the next Add set the picture again, even for the same icon.
    if (!shown) {
        icon_.hide();
        shownIcon_ = 0;
        return;
    }
    // The picture is made again only for a new id; a change of the tip alone skips it.
    if (icon != shownIcon_) {
        icon_.setIcon(IconPicture(icon));
        shownIcon_ = icon;
    }
    icon_.setToolTip(QString::fromStdString(tip));
    if (!icon_.isVisible())
        icon_.show();
}
