/*
 * Lays out the cover sheet and the text pages on a Qt painter and hands the drawing to
 * DrawAndSend, which provides the PDF and sends it to the queue. The two Print functions first
 * turn UTF-8 into a drawable QString; the two Draw functions then measure with the writer's own
 * font metrics, so positions are in its device units. Both break text into lines with TextFlow.
 * The cover shrinks its font until the lines fit one box, while the text pages keep one size and
 * start new pages up to kMaxTextPages.
 */
#include "libs/print/page_drawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRect>
#include <QString>
#include <vector>

#include "libs/print/page_job.h"
#include "libs/print/page_layout.h"
#include "libs/print/text_flow.h"

namespace print_drawing {
namespace {

const char* const kProductName = "Vellumo";

// QRect takes a width and a height, not a far corner: a box from 10 to 90 becomes left 10, width
// 80.
QRect ToRect(const print_layout::Box& box) {
    return QRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
}

// The font text is drawn in when nothing else is chosen; fontconfig lends
// the glyphs of scripts it lacks.
QFont TextFont(int points = 10) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(points);
    // Paper needs no hinting: the outlines go into the PDF as they are, and
    // FreeType's hinting interpreter was most of the cost of a page.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont TitleFont(int dpiY) {
    QFont font(QStringLiteral("arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferNoHinting);
    // 72 points: 72 x dpi / 72 device units.
    font.setPixelSize(dpiY > 0 ? dpiY : 72);
    font.setWeight(QFont::Black);
    font.setItalic(true);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every line of text laid out width wide.
std::vector<FlowLine> AllLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width) {
    std::vector<FlowLine> lines;
    TextFlow flow(text, font, device, width);
    FlowLine line;
    for (TextFlow::Item item; (item = flow.Next(line)) != TextFlow::Item::End;) {
        // Page break items are passed over, so the lines on both sides of a break follow each
        // other in the one box of the cover.
        if (item == TextFlow::Item::Line)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

int DrawCover(QPainter& painter, QPdfWriter& writer, const QString& text) {
    const print_layout::CoverGeometry g = print_layout::ComputeCoverGeometry(writer.width(), writer.height());

    QPen pen(Qt::black);
    pen.setStyle(Qt::SolidLine);
    // In device units: at the 1200 dpi that DrawAndSend sets up, 10 units are 0.6 point.
    pen.setWidth(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ToRect(g.frame));
    painter.drawLine(g.frame.left, g.ruleY, g.frame.right, g.ruleY);

    painter.save();
    painter.setFont(TitleFont(writer.logicalDpiY()));
    painter.drawText(ToRect(g.title), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kProductName));
    painter.restore();

    // The largest size up to the usual one at which the wrapped text fits
    // its box; at the smallest, all of it is drawn all the same.
    const QRect box = ToRect(g.text);
    std::vector<FlowLine> lines;
    qreal pitch = 0;
    qreal baseline = 0;
    // Each size needs a new layout, because a smaller font puts more on a line. lines, pitch and
    // baseline live outside the loop so that the drawing below uses the values of the size that
    // fitted, or of the last one tried. With a box 1000 high and a pitch of 90, 12 lines need
    // 1080, so the next size is tried.
    for (int points = 10; points >= kMinCoverPoints; --points) {
        const QFont font = TextFont(points);
        const QFontMetricsF metrics(font, &writer);
        pitch = metrics.lineSpacing();
        baseline = metrics.ascent();
        lines = AllLines(text, font, &writer, box.width());
        if (static_cast<qreal>(lines.size()) * pitch <= box.height())
            break;
    }
    painter.setPen(QPen(Qt::black));
    for (std::size_t i = 0; i < lines.size(); ++i)
        DrawFlowLine(painter, lines[i], box.left(), box.top() + static_cast<qreal>(i) * pitch, baseline);
    return 1;
}

// Lines gather in page, and finish draws them once the page is full, a page break arrives or the
// text ends. pages counts the finished pages, so the one in hand is number pages + 1. Both failed
// and capped end the loop and keep the last finish below from running.
int DrawTextPages(QPainter& painter, QPdfWriter& writer, const QString& text, bool truncated) {
    const QRect box = ToRect(print_layout::TextPageBox(writer.width(), writer.height()));
    const QFont font = TextFont();
    const QFontMetricsF metrics(font, &writer);
    const qreal pitch = metrics.lineSpacing();
    const qreal baseline = metrics.ascent();
    const std::size_t perPage = print_layout::kLinesPerPage;
    painter.setPen(QPen(Qt::black));

    TextFlow flow(text, font, &writer, box.width());
    std::vector<FlowLine> page;
    int pages = 0;
    bool failed = false;
    // Draws the page; with a note, its last line says the rest is left.
    auto finish = [&](bool note) {
        // On a full page the note takes the place of the 45th line, so 44 lines of text stay; a
        // shorter page keeps its lines and gets the note below them.
        if (note && page.size() >= perPage)
            page.pop_back();
        // Beginning the painter has already opened the first page, so newPage is needed from the
        // second on.
        if (pages > 0 && !writer.newPage()) {
            failed = true;
            return;
        }
        painter.setFont(font);
        for (std::size_t i = 0; i < page.size(); ++i)
            DrawFlowLine(painter, page[i], box.left(), box.top() + static_cast<qreal>(i) * pitch, baseline);
        if (note) {
            const QString said =
                QStringLiteral("[Not printed: the rest of this text, after %1 pages.]").arg(pages + 1);
            const QRectF slot(box.left(), box.top() + static_cast<qreal>(page.size()) * pitch, box.width(),
                              pitch * 2);
            painter.drawText(slot, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, said);
        }
        ++pages;
        page.clear();
    };
    FlowLine line;
    bool capped = false;
    for (TextFlow::Item item; !failed && (item = flow.Next(line)) != TextFlow::Item::End;) {
        if (item == TextFlow::Item::PageBreak) {
            // A break with no lines gathered adds no page, so breaks in a row leave no blank
            // sheets.
            if (page.empty())
                continue;
            // On the 500th page (pages is 499) a break with text behind it leaves that text out; a
            // break at the very end closes the page without a note.
            capped = pages + 1 >= kMaxTextPages && !flow.AtEnd();
            finish(capped);
        } else {
            // A full page waits until another line turns up: 45 lines give one page, and coming
            // here on the last allowed page proves that something is left over.
            if (page.size() == perPage) {
                capped = pages + 1 >= kMaxTextPages;
                finish(capped);
            }
            if (!capped)
                page.push_back(line);
        }
        if (capped)
            break;
    }
    if (!failed && !capped && !page.empty())
        finish(truncated);
    return failed ? -1 : pages;
}

print_internal::JobOutcome PrintCoverPage(print_internal::QueueSession& queue, const std::string& docName,
                                          std::string_view coverText) {
    // The cover is one page: a form feed in a header is only shown.
    QString text = DrawableText(FromUtf8(coverText));
    text.replace(QChar(u'\f'), QChar(static_cast<char16_t>(0x240C)));
    return DrawAndSend(queue, docName,
                       [&](QPainter& painter, QPdfWriter& writer) { return DrawCover(painter, writer, text); });
}

print_internal::JobOutcome PrintTextPages(print_internal::QueueSession& queue, const std::string& docName,
                                          std::string_view body, bool truncated) {
    if (body.empty())
        return {};
    const QString text = DrawableText(FromUtf8(body));
    // The lambda may hold text by reference, since DrawAndSend calls it before returning.
    return DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        return DrawTextPages(painter, writer, text, truncated);
    });
}

}  // namespace print_drawing
