#include "libs/print/text_flow.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <map>

namespace print_drawing {
namespace {

// The most characters of one paragraph laid out at once: many lines, yet a
// paragraph of megabytes costs no more per line than a short one.
constexpr qsizetype kPiece = 2048;

}  // namespace

QString DrawableText(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\f') {
            out += c;
            column = 0;
        } else if (u == u'\t') {
            const int spaces = 8 - column % 8;
            out.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
        } else if (u < 0x20) {
            // The Control Pictures block: ESC shows as a small "ESC".
            out += QChar(static_cast<char16_t>(0x2400 + u));
            ++column;
        } else if (u == 0x7F) {
            out += QChar(static_cast<char16_t>(0x2421));
            ++column;
        } else if (u >= 0x80 && u <= 0x9F) {
            out += QChar(static_cast<char16_t>(0xFFFD));
            ++column;
        } else {
            out += c;
            if (!c.isLowSurrogate())
                ++column;
        }
    }
    return out;
}

TextFlow::TextFlow(QString text, QFont font, QPaintDevice* device, qreal width)
    : text_(std::move(text)), font_(std::move(font)), device_(device), width_(width) {}

bool TextFlow::StartParagraph() {
    const qsizetype n = text_.size();
    if (pos_ >= n)
        return false;
    const char16_t* data = reinterpret_cast<const char16_t*>(text_.constData());
    qsizetype end = pos_;
    while (end < n && data[end] != u'\n' && data[end] != u'\r' && data[end] != u'\f')
        ++end;
    paraStart_ = pos_;
    paraEnd_ = end;
    breakAfter_ = false;
    qsizetype next = end;
    if (end < n) {
        const char16_t ending = data[end];
        next = end + 1;
        if (ending == u'\f') {
            breakAfter_ = true;
            // A line end right after a form feed belongs to the break.
            if (next < n && data[next] == u'\r')
                ++next;
            if (next < n && data[next] == u'\n')
                ++next;
        } else if (ending == u'\r' && next < n && data[next] == u'\n') {
            ++next;  // CR LF is one line end
        }
    }
    pos_ = next;
    rightToLeft_ = QStringView(text_).mid(paraStart_, paraEnd_ - paraStart_).isRightToLeft();
    pieceStart_ = paraStart_;
    return true;
}

void TextFlow::LayOutPiece() {
    qsizetype length = std::min(kPiece, paraEnd_ - pieceStart_);
    bool more = pieceStart_ + length < paraEnd_;
    if (more && text_[pieceStart_ + length - 1].isHighSurrogate())
        --length;
    piece_ = std::make_shared<QTextLayout>(text_.mid(pieceStart_, length), font_, device_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment((rightToLeft_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    piece_->setTextOption(option);
    piece_->setCacheEnabled(true);
    piece_->beginLayout();
    for (;;) {
        QTextLine line = piece_->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, 0));
    }
    piece_->endLayout();
    const int count = piece_->lineCount();
    nextLine_ = 0;
    if (more && count > 1) {
        // The last line may end where the piece was cut, not where the
        // text breaks: it starts the next piece instead.
        pieceLines_ = count - 1;
        nextPieceStart_ = pieceStart_ + piece_->lineAt(count - 1).textStart();
    } else {
        pieceLines_ = count;
        nextPieceStart_ = pieceStart_ + length;
    }
}

TextFlow::Item TextFlow::Next(FlowLine& line) {
    for (;;) {
        if (!inParagraph_) {
            if (!StartParagraph())
                return Item::End;
            if (paraEnd_ == paraStart_) {
                // A form feed right at a line's start adds no empty line.
                if (breakAfter_)
                    return Item::PageBreak;
                line = FlowLine{};
                return Item::Line;
            }
            inParagraph_ = true;
            LayOutPiece();
        }
        if (nextLine_ < pieceLines_) {
            line = FlowLine{piece_, nextLine_++};
            return Item::Line;
        }
        if (nextPieceStart_ < paraEnd_) {
            pieceStart_ = nextPieceStart_;
            LayOutPiece();
            continue;
        }
        inParagraph_ = false;
        piece_.reset();
        if (breakAfter_)
            return Item::PageBreak;
    }
}

bool TextFlow::AtEnd() const {
    if (inParagraph_)
        return nextLine_ >= pieceLines_ && nextPieceStart_ >= paraEnd_ && pos_ >= text_.size();
    return pos_ >= text_.size();
}

namespace {

// Whether a font's glyphs are colour bitmaps or layers (emoji): a PDF
// holds only their outlines, which they lack.
bool IsColourFont(const QRawFont& font) {
    thread_local std::map<QString, bool> known;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    auto found = known.find(key);
    if (found != known.end())
        return found->second;
    bool colour = false;
    for (const char* table : {"CBDT", "sbix", "COLR"}) {
        if (!font.fontTable(table).isEmpty()) {
            colour = true;
            break;
        }
    }
    known.emplace(key, colour);
    return colour;
}

// Colour glyphs drawn as a picture where the text left them empty, at the
// pictures' resolution rather than the page's.
void DrawColourGlyphs(QPainter& painter, const QTextLine& line, QPointF origin) {
    constexpr qreal kShrink = 4;  // 1200 dpi pages, 300 dpi pictures
    for (QGlyphRun run : line.glyphRuns()) {
        if (!IsColourFont(run.rawFont()))
            continue;
        // A font engine of its own: once the PDF writer has taken the
        // shared one's outlines, Qt 6.4 finds no bitmaps in it any more.
        QRawFont font = run.rawFont();
        font.setPixelSize(font.pixelSize() * 1.0001);
        run.setRawFont(font);
        const QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        QRectF bounds;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            bounds = bounds.united(font.boundingRect(glyphs[i]).translated(positions[i]));
        if (bounds.isEmpty())
            continue;
        // Placed from the picture's corner.
        for (QPointF& p : positions)
            p -= bounds.topLeft();
        run.setPositions(positions);
        QImage picture(static_cast<int>(std::ceil(bounds.width() / kShrink)) + 1,
                       static_cast<int>(std::ceil(bounds.height() / kShrink)) + 1, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter onPicture(&picture);
            onPicture.setRenderHint(QPainter::SmoothPixmapTransform);
            onPicture.scale(1 / kShrink, 1 / kShrink);
            onPicture.drawGlyphRun(QPointF(0, 0), run);
        }
        painter.drawImage(QRectF(origin + bounds.topLeft(), QSizeF(picture.size()) * kShrink), picture);
    }
}

}  // namespace

void DrawFlowLine(QPainter& painter, const FlowLine& line, qreal x, qreal y, qreal baseline) {
    if (!line.layout)
        return;
    const QTextLine drawn = line.layout->lineAt(line.line);
    const QPointF origin = QPointF(x, y + baseline - drawn.ascent()) - drawn.position();
    drawn.draw(&painter, origin);
    // Emoji lie beyond the letters of every script; most lines have none.
    const QStringView shown = QStringView(line.layout->text()).mid(drawn.textStart(), drawn.textLength());
    if (std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.unicode() >= 0x2000; }))
        DrawColourGlyphs(painter, drawn, origin);
}

}  // namespace print_drawing
