/*
 * Keeps one system tray icon per window in a process-wide map and turns clicks on it into Qt
 * events posted to that window. Adding, modifying and deleting go through one request method that
 * first looks the window up, so Tray objects on the same window act on the same icon. The window
 * passes its incoming events to ReadNotification, which tells a tray event by a type number
 * registered at run time and hands back the message and the mouse action.
 */
#include "libs/panekit/panekit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariant>
#include <cstring>
#include <map>

#include "platform/text/text.h"

namespace {

class NotificationEvent : public QEvent {
public:
    NotificationEvent(uint32_t message, uint32_t mouse)
        : QEvent(static_cast<QEvent::Type>(Tray::NotificationType())), message_(message), mouse_(mouse) {}
    uint32_t message_;
    uint32_t mouse_;
};

const char* const kCallbackProperty = "panekitCallbackMessage";

// The notification area: one icon per window, as the desktop knows them.
// An icon is a child of its window and goes with it.
std::map<QObject*, QPointer<QSystemTrayIcon>>& ShownIcons() {
    static std::map<QObject*, QPointer<QSystemTrayIcon>> icons;
    return icons;
}

QSystemTrayIcon* ShownIcon(QObject* window) {
    auto found = ShownIcons().find(window);
    if (found == ShownIcons().end())
        return nullptr;
    // The window may have deleted its child icon already. The QPointer is then null, and the stale
    // entry is dropped so that kAdd can make a new icon for the same key.
    if (!found->second) {
        ShownIcons().erase(found);
        return nullptr;
    }
    return found->second;
}

// A picture of the calling program, compiled into it under :/vellumo/.
QIcon ProgramIcon(uint32_t id) {
    const QString path = QStringLiteral(":/vellumo/icons/%1.svg").arg(id);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// Zero stands for an activation that is not reported; the click handler in TrayIcon drops it.
uint32_t MouseOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: return Tray::kLeftClick;
    case QSystemTrayIcon::DoubleClick: return Tray::kDoubleClick;
    case QSystemTrayIcon::Context: return Tray::kContextMenu;
    case QSystemTrayIcon::MiddleClick: return Tray::kMiddleClick;
    default: return 0;
    }
}

void Dress(QSystemTrayIcon* shown, uint32_t message, uint32_t icon, const char* tip) {
    // The message number is stored on the icon, not captured by the click handler, so a later
    // kModify changes what clicks send without connecting again.
    shown->setProperty(kCallbackProperty, QVariant::fromValue(message));
    shown->setIcon(ProgramIcon(icon));
    shown->setToolTip(QString::fromUtf8(CutText(tip, Tray::kShownTipBytes)));
}

}  // namespace

Tray::Tray(QObject* window, uint32_t callbackMessage, uint32_t icon, uint32_t spareIcon, const char* tip)
    : spareIcon_(spareIcon), icon_(icon), window_(window), callbackMessage_(callbackMessage) {
    tip_[0] = '\0';
    if (tip && *tip) {
        // One byte less than the buffer leaves room for the terminator written below.
        const std::string kept = CutText(tip, kTipBytes - 1);
        std::memcpy(tip_, kept.data(), kept.size());
        tip_[kept.size()] = '\0';
    }
    AddIcon(icon_);
}

Tray::~Tray() { DeleteIcon(icon_); }

Tray::Tray(const Tray& other) = default;
Tray& Tray::operator=(const Tray& other) = default;

void Tray::AddIcon(uint32_t icon) { TrayIcon(kAdd, icon); }
void Tray::ModifyIcon(uint32_t icon) { TrayIcon(kModify, icon); }
void Tray::DeleteIcon(uint32_t icon) { TrayIcon(kDelete, icon); }

void Tray::TrayIcon(uint32_t request, uint32_t icon) {
    QSystemTrayIcon* shown = ShownIcon(window_);
    switch (request) {
    case kAdd: {
        // A window has one icon; adding a second fails, as on every desktop.
        if (shown)
            return;
        shown = new QSystemTrayIcon(window_);
        Dress(shown, callbackMessage_, icon, tip_);
        QPointer<QObject> window(window_);
        QObject::connect(shown, &QSystemTrayIcon::activated, shown,
                         [shown, window](QSystemTrayIcon::ActivationReason reason) {
                             const uint32_t mouse = MouseOf(reason);
                             if (!window || mouse == 0)
                                 return;
                             const uint32_t message = shown->property(kCallbackProperty).toUInt();
                             // Qt owns a posted event and deletes it after delivery. Posting also
                             // lets the icon's signal finish first, so a window that answers by
                             // deleting its icon does not destroy the sender in mid-signal.
                             QCoreApplication::postEvent(window, new NotificationEvent(message, mouse));
                         });
        ShownIcons()[window_] = shown;
        shown->show();
        return;
    }
    case kModify:
        if (shown)
            Dress(shown, callbackMessage_, icon, tip_);
        return;
    case kDelete:
        if (shown) {
            // The entry goes before the icon does, so a lookup made while the icon is hidden or
            // deleted finds nothing.
            ShownIcons().erase(window_);
            shown->hide();
            delete shown;
        }
        return;
    default:
        return;
    }
}

int Tray::NotificationType() {
    // registerEventType gives a new number on each call, so the first one is kept for senders and
    // readers alike.
    static const int type = QEvent::registerEventType();
    return type;
}

bool Tray::ReadNotification(const QEvent* event, uint32_t* message, uint32_t* mouse) {
    // The type is checked before the cast, which has no check of its own. On false the outputs are
    // left untouched; either output may be null.
    if (!event || event->type() != NotificationType())
        return false;
    const auto* notification = static_cast<const NotificationEvent*>(event);
    if (message)
        *message = notification->message_;
    if (mouse)
        *mouse = notification->mouse_;
    return true;
}
