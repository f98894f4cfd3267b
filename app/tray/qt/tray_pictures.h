#pragma once
#include <QIcon>
#include <QPixmap>
#include <cstdint>

// The program's pictures by resource id, from the SVG files compiled into
// the program (resources/icons/ID.svg, resources/bitmaps/ID.svg).

// An icon id of the tray and its menu (icon_id); a null icon for an id
// without a picture and for icon_id::kNone, which is never drawn.
QIcon IconPicture(uint32_t id);

// A bitmap id (the banner 143) at its own size in device-independent pixels,
// drawn sharp for the given device pixel ratio; a null pixmap for an unknown id.
QPixmap BitmapPicture(uint32_t id, qreal devicePixelRatio = 1.0);

// The program's own icon (windows, the desktop entry).
QIcon ProgramIcon();
