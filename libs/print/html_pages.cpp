#include "libs/print/html_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QScreen>
#include <QString>
#include <algorithm>

#include "libs/print/html_document.h"
#include "libs/print/page_job.h"
#include "libs/print/page_layout.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"

namespace print_html {
namespace {

// The pixels per inch Qt lays text out at when a document has no paint
// device of its own (what qt_defaultDpi gives): point sizes become pixels
// at this rate, and images and CSS pixels are pixels.
double LayoutDpi() {
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        double dpi = static_cast<double>(qRound(screen->logicalDotsPerInchY()));
        if (dpi > 0)
            return dpi;
    }
    return 100.0;
}

// Black text on white paper whatever the desktop's colours are.
QPalette PaperPalette() {
    QPalette palette;
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    return palette;
}

}  // namespace

int ResolvedImageCount(const std::string& html, const std::map<std::string, std::string>& images) {
    if (html.empty() || images.empty() || !FitsLayoutBudget(html) || !EnsurePrintGuiApplication())
        return 0;
    MailHtmlDocument document(images);
    return document.SetMailHtml(html);
}

print_internal::JobOutcome PrintHtmlPages(print_internal::QueueSession& queue, const std::string& docName,
                                          const std::string& html, const std::map<std::string, std::string>& images) {
    print_internal::JobOutcome outcome;
    if (!FitsLayoutBudget(html)) {
        outcome.failure = "the HTML text is too large to lay out";
        return outcome;
    }
    if (!EnsurePrintGuiApplication()) {
        outcome.failure = "the pages cannot be drawn: the program has no graphical application object";
        return outcome;
    }
    MailHtmlDocument document(images);
    int pictures = document.SetMailHtml(html);
    if (pictures == 0 && CleanPlainText(document.toPlainText().toStdString()).empty())
        return outcome;
    return print_drawing::DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        return DrawMailPages(document, painter, writer);
    });
}

int DrawMailPages(MailHtmlDocument& document, QPainter& painter, QPdfWriter& writer) {
    const print_layout::Box box = print_layout::TextPageBox(writer.width(), writer.height());
    // Laid out in Qt's pixels, drawn scaled to the printer's.
    const double scale = writer.resolution() / LayoutDpi();
    const QSizeF page((box.right - box.left) / scale, (box.bottom - box.top) / scale);
    document.FitImages(page);
    document.setPageSize(page);
    // Qt's count turns negative when a document is many pages too long.
    int pages = document.pageCount();
    if (pages <= 0 || pages > print_layout::kMaxHtmlPages)
        pages = print_layout::kMaxHtmlPages;

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = PaperPalette();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !writer.newPage())
            return -1;
        const QRectF shown(0, i * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(box.left, box.top);
        painter.scale(scale, scale);
        painter.translate(0, -shown.top());
        // What is wider than the page (a fixed-width table) is cut off at
        // its edge rather than drawn into the margin.
        painter.setClipRect(shown);
        context.clip = shown;
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return pages;
}

}  // namespace print_html

std::string HtmlToPlainText(const std::string& html) {
    if (html.empty())
        return std::string();
    if (!print_html::FitsLayoutBudget(html) || !EnsurePrintGuiApplication())
        return print_html::CleanPlainText(print_html::StripTags(html));
    print_html::MailHtmlDocument document;
    document.SetMailHtml(html);
    return print_html::CleanPlainText(document.toPlainText().toStdString());
}
