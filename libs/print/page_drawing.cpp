#include "libs/print/page_drawing.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRect>
#include <QString>

#include "libs/print/page_job.h"
#include "libs/print/page_layout.h"

namespace print_drawing {
namespace {

const char* const kProductName = "Vellumo";

QRect ToRect(const print_layout::Box& box) {
    return QRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
}

// The font text is drawn in when nothing else is chosen.
QFont DefaultFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    return font;
}

QFont TitleFont(int dpiY) {
    QFont font(QStringLiteral("arial"));
    font.setStyleHint(QFont::SansSerif);
    // 72 points: 72 x dpi / 72 device units.
    font.setPixelSize(dpiY > 0 ? dpiY : 72);
    font.setWeight(QFont::Black);
    font.setItalic(true);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QString Drawable(std::string_view text) {
    std::string drawable = print_layout::DrawableText(text);
    return QString::fromUtf8(drawable.data(), static_cast<qsizetype>(drawable.size()));
}

}  // namespace

bool PrintCoverPage(const std::string& queue, const std::string& docName, const std::string& coverText) {
    return DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        const print_layout::CoverGeometry g = print_layout::ComputeCoverGeometry(writer.width(), writer.height());

        QPen pen(Qt::black);
        pen.setStyle(Qt::SolidLine);
        pen.setWidth(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ToRect(g.frame));
        painter.drawLine(g.frame.left, g.ruleY, g.frame.right, g.ruleY);

        painter.save();
        painter.setFont(TitleFont(writer.logicalDpiY()));
        painter.drawText(ToRect(g.title), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kProductName));
        painter.restore();

        painter.setFont(DefaultFont());
        painter.drawText(ToRect(g.text), Qt::AlignLeft | Qt::AlignTop, Drawable(coverText));
        return true;
    });
}

bool PrintTextPages(const std::string& queue, const std::string& docName,
                    const std::vector<std::string_view>& pages) {
    if (pages.empty())
        return true;
    return DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        const QRect box = ToRect(print_layout::TextPageBox(writer.width(), writer.height()));
        painter.setPen(QPen(Qt::black));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage())
                return false;
            painter.setFont(DefaultFont());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, Drawable(pages[i]));
        }
        return true;
    });
}

}  // namespace print_drawing
