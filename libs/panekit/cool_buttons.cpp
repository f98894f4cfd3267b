/*
 * Paints a background picture with at most one highlighted button over it, and turns mouse
 * positions into repaints and command events. OnMouseMove finds the button under the mouse and
 * repaints the rectangles that changed, OnPaint draws the background and then the button hot_, and
 * OnLButtonDown posts a CommandEvent that ReadCommand later decodes. hot_ is an index into
 * buttons_, or -1 for none; previousHot_ is the value the last mouse move ended with.
 */
#include "libs/panekit/panekit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QSvgRenderer>

namespace {

class CommandEvent : public QEvent {
public:
    explicit CommandEvent(uint32_t command)
        : QEvent(static_cast<QEvent::Type>(CoolButtons::CommandType())), command_(command) {}
    uint32_t command_;
};

// Read as unsigned, so a coordinate of -1, packed as 0xFFFF, comes back as 65535 and not as -1.
int32_t PositionX(uint32_t position) { return static_cast<int32_t>(position & 0xFFFFu); }
int32_t PositionY(uint32_t position) { return static_cast<int32_t>(position >> 16); }

// An SVG picture drawn once at the size it gives itself, on a clear ground.
QPixmap RenderSvg(const QString& path) {
    QSvgRenderer renderer(path);
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty())
        return QPixmap();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting has to end before the image is converted, as the painter is still working on it
    // until then.
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

CoolButtons::CoolButtons(QWidget* window, uint32_t bitmapId, int32_t x, int32_t y)
    : window_(window), x_(x), y_(y), background_(LoadResourceBitmap(bitmapId)), hot_(-1), previousHot_(-1) {}

CoolButtons::~CoolButtons() = default;
CoolButtons::CoolButtons(const CoolButtons& other) = default;
CoolButtons& CoolButtons::operator=(const CoolButtons& other) = default;

void CoolButtons::AddButton(uint32_t bitmapId, uint32_t commandId, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    buttons_.push_back(Button{bitmapId, commandId, LoadResourceBitmap(bitmapId), x, y, width, height});
}

QPixmap CoolButtons::LoadResourceBitmap(uint32_t bitmapId) {
    // The SVG wins when a picture exists in both forms.
    const QString svg = QStringLiteral(":/vellumo/bitmaps/%1.svg").arg(bitmapId);
    if (QFile::exists(svg))
        return RenderSvg(svg);
    const QString png = QStringLiteral(":/vellumo/bitmaps/%1.png").arg(bitmapId);
    if (QFile::exists(png))
        return QPixmap(png);
    return QPixmap();
}

void CoolButtons::DisplayBitmap(QPainter& dc) {
    if (!background_.isNull())
        dc.drawPixmap(x_, y_, background_);
}

void CoolButtons::DisplayButton(QPainter& dc, int index) {
    if (index < 0 || index >= Count())
        return;
    const Button& button = buttons_[static_cast<std::size_t>(index)];
    if (!button.bitmap.isNull())
        dc.drawPixmap(button.x, button.y, button.bitmap);
}

void CoolButtons::OnPaint(QPainter& dc) {
    DisplayBitmap(dc);
    DisplayButton(dc, hot_);
}

int32_t CoolButtons::InsideButton(uint32_t position) const {
    // Widened to 64 bits so that an edge such as b.x + b.width cannot overflow. A button at x 10
    // with width 20 holds 10 to 30; a neighbour starting at 30 shares that edge, and the one added
    // first gets it.
    const int64_t x = PositionX(position);
    const int64_t y = PositionY(position);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        // Both far edges count: a click on them is a click on the button.
        if (x >= b.x && x <= int64_t{b.x} + b.width && y >= b.y && y <= int64_t{b.y} + b.height)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CoolButtons::OnMouseMove(uint32_t position) {
    // Set before the repaint, because repaint runs the paint event inside the call and OnPaint
    // draws whatever hot_ names.
    hot_ = InsideButton(position);
    if (hot_ != previousHot_) {
        // The button left and the one entered are redrawn in one paint, at
        // once, so the light never shows on two buttons or on none between.
        QRegion dirty;
        // Going from button 0 to button 2 marks both rectangles; coming from no button, the -1 is
        // skipped and just the entered one is marked.
        for (const int32_t index : {previousHot_, hot_}) {
            if (index >= 0 && index < Count()) {
                const Button& b = buttons_[static_cast<std::size_t>(index)];
                dirty += QRect(b.x, b.y, b.width, b.height);
            }
        }
        if (window_ && !dirty.isEmpty())
            window_->repaint(dirty);
    }
    previousHot_ = hot_;
}

void CoolButtons::OnLButtonDown(uint32_t position) {
    // previousHot_ stays as it was, so if the click changed hot_, the next mouse move still sees a
    // difference and repaints.
    hot_ = InsideButton(position);
    // postEvent takes ownership and deletes the event after delivery, so it must be on the heap.
    // The window handles the command later, from the event loop.
    if (hot_ != -1 && window_)
        QCoreApplication::postEvent(window_, new CommandEvent(buttons_[static_cast<std::size_t>(hot_)].commandId));
}

uint32_t CoolButtons::PackPosition(const QPoint& point) {
    // The point (300, 20) packs to 20 * 65536 + 300 = 1311020. The masks keep a negative x from
    // spilling into the bits of y.
    return (static_cast<uint32_t>(point.x()) & 0xFFFFu) | ((static_cast<uint32_t>(point.y()) & 0xFFFFu) << 16);
}

int CoolButtons::CommandType() {
    static const int type = QEvent::registerEventType();
    return type;
}

bool CoolButtons::ReadCommand(const QEvent* event, uint32_t* command) {
    // The type check must come first: the cast below is valid only for a CommandEvent.
    if (!event || event->type() != CommandType())
        return false;
    if (command)
        *command = static_cast<const CommandEvent*>(event)->command_;
    return true;
}
