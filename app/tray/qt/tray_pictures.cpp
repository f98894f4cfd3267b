#include "app/tray/qt/tray_pictures.h"

#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <map>
#include <mutex>

#include "app/tray/tray_ids.h"

namespace {

QString IconPath(uint32_t id) { return QStringLiteral(":/vellumo/icons/%1.svg").arg(id); }
QString BitmapPath(uint32_t id) { return QStringLiteral(":/vellumo/bitmaps/%1.svg").arg(id); }

}  // namespace

QIcon IconPicture(uint32_t id) {
    if (id == icon_id::kNone)
        return {};
    // One icon per id, shared by every copy: each keeps the pictures it has
    // drawn, so a menu of hundreds of entries reads each SVG once.
    static std::mutex mutex;
    static std::map<uint32_t, QIcon> icons;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = icons.find(id);
    if (it != icons.end())
        return it->second;
    const QString path = IconPath(id);
    // QIcon renders an SVG afresh at every size asked, so the 16 px tray
    // and the 48 px panels both stay sharp.
    QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
    icons.emplace(id, icon);
    return icon;
}

QPixmap BitmapPicture(uint32_t id, qreal devicePixelRatio) {
    const QString path = BitmapPath(id);
    // Asked first, so that an unknown id is quietly no picture rather than a
    // warning from the SVG reader.
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/vellumo/vellumo.svg")); }
