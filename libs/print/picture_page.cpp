/*
 * Checks whether a picture file can be read, and prints one on a single page, scaled to fit and
 * centred. An SVG is first rewritten without its outside references and then rendered as a
 * drawing; other formats are decoded by QImageReader at a limited number of pixels and laid on
 * white. Checking and printing share these two paths, and printing runs them inside the callback
 * that DrawAndSend calls with a painter.
 */
#include "libs/print/picture_page.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "libs/print/file_type.h"
#include "libs/print/page_job.h"

namespace print_drawing {
namespace {

QString FromPath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// True for a link to a part of the same document ("#shape") or to data carried in the link itself;
// a relative path, a URL or an empty link is not inside.
bool Inside(QStringView href) {
    href = href.trimmed();
    return href.startsWith(u'#') || href.startsWith(u"data:", Qt::CaseInsensitive);
}

// The SVG again without what would make Qt load something else: links to
// files or the network (an <image> Qt would read from disk), style sheet
// instructions and the DTD. Empty when it is not well-formed XML.
QByteArray SelfContainedSvg(const std::string& path) {
    QFile file(FromPath(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSvgBytes)
        return QByteArray();
    const QByteArray original = file.read(kMaxSvgBytes);
    QXmlStreamReader reader(original);
    // With namespaces off, prefixes stay part of the names and xmlns declarations arrive as
    // ordinary attributes, so the loop below copies them like the others.
    reader.setNamespaceProcessing(false);
    QByteArray cleaned;
    cleaned.reserve(original.size());
    QXmlStreamWriter writer(&cleaned);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView name = attribute.qualifiedName();
                // The prefix is free to choose in XML, so the test takes href after any prefix,
                // not just xlink.
                const bool link = name == u"href" || name.endsWith(u":href");
                // Just the attribute goes, and its element stays: an image with href "photo.png"
                // is written without the href, while a use of "#shape" keeps it.
                if (link && !Inside(attribute.value()))
                    continue;
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Invalid:
            break;
        // End tags, text and comments pass through as they were read. Start tags are written by
        // hand above because their attributes are filtered.
        default:
            writer.writeCurrentToken(reader);
            break;
        }
    }
    // On an error cleaned holds the part written so far, which must not pass for the whole
    // drawing.
    if (reader.hasError())
        return QByteArray();
    return cleaned;
}

// The view box comes first, the default size stands in when it is empty. Fitted scales the result
// to the page, so the proportions matter and not the unit.
QSizeF SvgSize(const QSvgRenderer& svg) {
    QSizeF size = svg.viewBoxF().size();
    if (size.width() <= 0 || size.height() <= 0)
        size = QSizeF(svg.defaultSize());
    return size;
}

// Keeps the proportions and enlarges as well as shrinks: 400 x 200 in an area of 1000 x 1000 gets
// scale 2.5 and becomes 1000 x 500, 250 from the top. An empty size has no proportions and takes
// the whole area.
QRectF Fitted(QSizeF size, const QRectF& area) {
    if (size.width() <= 0 || size.height() <= 0)
        return area;
    const qreal scale = std::min(area.width() / size.width(), area.height() / size.height());
    const QSizeF shown(size.width() * scale, size.height() * scale);
    return QRectF(area.left() + (area.width() - shown.width()) / 2, area.top() + (area.height() - shown.height()) / 2,
                  shown.width(), shown.height());
}

// The picture, turned as its metadata says, decoded at no more pixels than
// most: a JPEG of many megapixels is decoded small, not whole and then cut
// down. Null when it cannot be read.
QImage ReadPicture(const std::string& path, QSize most) {
    QImageReader reader(FromPath(path));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty() && !most.isEmpty()) {
        // The Rotate90 bit is also set in a turn by 270 degrees, so this covers both cases in
        // which width and height change places.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const double scale =
            std::min(static_cast<double>(most.width()) / shown.width(), static_cast<double>(most.height()) / shown.height());
        // The scaled size applies before the turn, hence stored and not shown. A 4000 x 3000
        // picture shown turned, with most at 1500 x 3000, has scale 0.5: it is decoded at 2000 x
        // 1500 and turned to 1500 x 2000. The lower bound of 1 keeps a very thin picture from
        // rounding to nothing.
        if (scale < 1.0)
            reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(stored.width() * scale))),
                                       std::max(1, static_cast<int>(std::lround(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    // Paper is white: what is see-through shows white.
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is blended onto it.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

}  // namespace

bool PictureReadable(const std::string& path, bool svg, bool decode) {
    if (svg) {
        const QByteArray cleaned = SelfContainedSvg(path);
        return !cleaned.isEmpty() && QSvgRenderer(cleaned).isValid();
    }
    QImageReader reader(FromPath(path));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    // A size the format does not tell is invalid and passes here; a known size with a zero side is
    // refused.
    if (size.isValid() && size.isEmpty())
        return false;
    // Up to here the pixels have not been decoded, so damage in them shows up only with decode
    // set.
    if (!decode)
        return true;
    // Small is enough to know, and cheap where the format scales as it
    // decodes (JPEG).
    return !ReadPicture(path, QSize(256, 256)).isNull();
}

print_internal::JobOutcome PrintPicturePage(print_internal::QueueSession& queue, const std::string& docName,
                                            const std::string& path, bool svg) {
    // Set inside the callback, because its result of 0 just means that no job is sent. When the
    // queue is not ready the callback never runs, and the outcome keeps the queue's own failure.
    bool unreadable = false;
    print_internal::JobOutcome outcome = DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        const QRectF area(0, 0, writer.width(), writer.height());
        if (svg) {
            QSvgRenderer drawing(SelfContainedSvg(path));
            if (!drawing.isValid()) {
                unreadable = true;
                return 0;
            }
            drawing.render(&painter, Fitted(SvgSize(drawing), area));
            return 1;
        }
        const double inches = 1.0 / writer.resolution();
        // Device units to inches to pixels: at 1200 units an inch, a width of 9600 is 8 inches, so
        // at most 8 x kPictureDpi pixels across are decoded.
        const QSize most(static_cast<int>(area.width() * inches * kPictureDpi),
                         static_cast<int>(area.height() * inches * kPictureDpi));
        const QImage picture = ReadPicture(path, most);
        if (picture.isNull()) {
            unreadable = true;
            return 0;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(Fitted(QSizeF(picture.size()), area), picture);
        return 1;
    });
    if (unreadable)
        outcome.notPrinted = print_internal::kPictureUnreadable;
    return outcome;
}

}  // namespace print_drawing
