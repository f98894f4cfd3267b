#include "libs/print/page_drawing.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QRect>
#include <QString>

#include "libs/print/page_layout.h"
#include "libs/print/print.h"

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

// Sets the printer up for the queue; false when Qt does not know it (then it
// would print to a file or another printer instead).
bool Prepare(QPrinter& printer, const std::string& queue, const std::string& docName) {
    QString name = QString::fromStdString(queue);
    printer.setPrinterName(name);
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName() != name)
        return false;
    printer.setDocName(QString::fromUtf8(docName.data(), static_cast<qsizetype>(docName.size())));
    printer.setCreator(QString::fromLatin1(kProductName));
    printer.setFullPage(false);
    return true;
}

bool Finish(QPainter& painter, QPrinter& printer) {
    bool ended = painter.end();
    return ended && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

}  // namespace

bool PrintCoverPage(const std::string& queue, const std::string& docName, const std::string& coverText) {
    if (!EnsurePrintGuiApplication())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    if (!Prepare(printer, queue, docName))
        return false;
    QPainter painter;
    // False when the print server is gone.
    if (!painter.begin(&printer))
        return false;
    const int width = printer.width();
    const int height = printer.height();
    const print_layout::CoverGeometry g = print_layout::ComputeCoverGeometry(width, height);

    QPen pen(Qt::black);
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ToRect(g.frame));
    painter.drawLine(g.frame.left, g.ruleY, g.frame.right, g.ruleY);

    painter.save();
    painter.setFont(TitleFont(printer.logicalDpiY()));
    painter.drawText(ToRect(g.title), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kProductName));
    painter.restore();

    painter.setFont(DefaultFont());
    painter.drawText(ToRect(g.text), Qt::AlignLeft | Qt::AlignTop, Drawable(coverText));
    return Finish(painter, printer);
}

bool PrintTextPages(const std::string& queue, const std::string& docName,
                    const std::vector<std::string_view>& pages) {
    if (pages.empty())
        return true;
    if (!EnsurePrintGuiApplication())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    if (!Prepare(printer, queue, docName))
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect box = ToRect(print_layout::TextPageBox(printer.width(), printer.height()));
    painter.setPen(QPen(Qt::black));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return false;
        }
        painter.setFont(DefaultFont());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, Drawable(pages[i]));
    }
    return Finish(painter, printer);
}

}  // namespace print_drawing
