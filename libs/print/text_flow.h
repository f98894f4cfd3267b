#pragma once
// Text laid out with Qt into lines of one width: lines wrap at a word
// boundary (else anywhere), right-to-left paragraphs run right to left
// and align right, fonts fall back (through fontconfig) for scripts the
// main font lacks. Internal to the library.
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPaintDevice;
class QPainter;

namespace print_drawing {

// Text as it is drawn: tabs expanded to stops of 8 characters, and every
// control character other than line feed, carriage return and form feed
// shown as a harmless picture of itself (or U+FFFD), so that nothing the
// text holds can steer a printer or the layout.
QString DrawableText(const QString& text);

// One drawn line: a line of a laid out paragraph.
struct FlowLine {
    std::shared_ptr<QTextLayout> layout;
    int line = 0;
};

// The lines of a text (made by DrawableText), one at a time, so that a huge
// text costs only what is drawn of it. A paragraph ends at a line feed, CR
// LF, a lone CR or a form feed; a form feed also ends the page (a line
// end right after it is part of it). An empty paragraph is one empty line.
// A very long paragraph is laid out in pieces, so no work is quadratic.
class TextFlow {
public:
    TextFlow(QString text, QFont font, QPaintDevice* device, qreal width);

    enum class Item { Line, PageBreak, End };
    // The next line (into line) or page break.
    Item Next(FlowLine& line);
    // True when nothing more follows.
    bool AtEnd() const;

private:
    bool StartParagraph();
    void LayOutPiece();

    QString text_;
    QFont font_;
    QPaintDevice* device_;
    qreal width_;
    qsizetype pos_ = 0;  // where the next paragraph starts
    // The paragraph being given out.
    bool inParagraph_ = false;
    qsizetype paraStart_ = 0;
    qsizetype paraEnd_ = 0;
    qsizetype pieceStart_ = 0;  // absolute
    bool rightToLeft_ = false;
    bool breakAfter_ = false;
    std::shared_ptr<QTextLayout> piece_;
    int pieceLines_ = 0;  // lines of the piece that are given out
    int nextLine_ = 0;
    qsizetype nextPieceStart_ = 0;
};

// Draws line on painter with its top at y, from x, in a box width wide
// (for right alignment). baseline is the distance from the top to the
// baseline of the main font, so that fallback fonts share it.
void DrawFlowLine(QPainter& painter, const FlowLine& line, qreal x, qreal y, qreal baseline);

}  // namespace print_drawing
