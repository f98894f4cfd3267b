#include "libs/print/html_document.h"

#include <QByteArray>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace print_html {
namespace {

std::string Trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string();
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// "<id>", " id " and "id" all name id.
std::string BareContentId(std::string_view id) {
    std::string bare = Trimmed(id);
    if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>')
        bare = Trimmed(std::string_view(bare).substr(1, bare.size() - 2));
    return bare;
}

// The size of the plain text pages, in a proportional face.
QFont TextFont() {
    QFont font(QStringLiteral("arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(10);
    // Paper needs no hinting (see the text pages).
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Every run of image characters in the document: its place and its format.
struct ImageRun {
    int position = 0;
    int length = 0;
    QTextImageFormat format;
};

std::vector<ImageRun> ImageRuns(const QTextDocument& document) {
    std::vector<ImageRun> runs;
    // Blocks in table cells and frames come in document order too.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                runs.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    return runs;
}

}  // namespace

std::optional<std::string> ContentIdOf(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray encoded = url.toEncoded();
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.mid(encoded.indexOf(':') + 1));
    std::string id = BareContentId(std::string_view(decoded.constData(), static_cast<std::size_t>(decoded.size())));
    if (id.empty())
        return std::nullopt;
    return id;
}

MailHtmlDocument::MailHtmlDocument(InlineImages images) {
    for (auto& [id, path] : images) {
        std::string bare = BareContentId(id);
        if (!bare.empty())
            images_.emplace(std::move(bare), std::move(path));
    }
    // Asked after loadResource: a provider set for the whole process
    // elsewhere must not serve this document either.
    setResourceProvider([](const QUrl&) { return QVariant(); });
    setUndoRedoEnabled(false);
    // Unhinted advances: the layout is scaled up to the printer.
    setUseDesignMetrics(true);
    // The page's text area has its margins already.
    setDocumentMargin(0);
    setDefaultFont(TextFont());
}

const std::string* MailHtmlDocument::PathOf(const std::string& contentId) const {
    auto exact = images_.find(contentId);
    if (exact != images_.end())
        return &exact->second;
    // Senders do not always keep the case of the id they wrote.
    for (const auto& [id, path] : images_) {
        if (EqualsNoCase(id, contentId))
            return &path;
    }
    return nullptr;
}

QVariant MailHtmlDocument::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource)
        return QVariant();
    std::optional<std::string> id = ContentIdOf(name);
    if (!id)
        return QVariant();
    auto cached = loaded_.find(*id);
    if (cached == loaded_.end()) {
        QImage image;
        if (const std::string* path = PathOf(*id)) {
            if (!image.load(QString::fromStdString(*path)))
                image = QImage();
        }
        cached = loaded_.emplace(*id, image).first;
    }
    if (cached->second.isNull())
        return QVariant();
    return cached->second;
}

int MailHtmlDocument::SetMailHtml(const std::string& html) {
    setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    int kept = 0;
    std::vector<ImageRun> unresolved;
    for (ImageRun& run : ImageRuns(*this)) {
        if (resource(QTextDocument::ImageResource, QUrl(run.format.name())).userType() == QMetaType::QImage)
            kept += run.length;
        else
            unresolved.push_back(std::move(run));
    }
    QTextCursor cursor(this);
    // One edit block: the document tells its layout once, not per image.
    cursor.beginEditBlock();
    // From the end, so that the places of the runs before stay right.
    for (auto run = unresolved.rbegin(); run != unresolved.rend(); ++run) {
        cursor.setPosition(run->position);
        cursor.setPosition(run->position + run->length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    return kept;
}

void MailHtmlDocument::FitImages(QSizeF box) {
    std::vector<ImageRun> runs = ImageRuns(*this);
    QTextCursor cursor(this);
    cursor.beginEditBlock();
    for (ImageRun& run : runs) {
        const QImage image = resource(QTextDocument::ImageResource, QUrl(run.format.name())).value<QImage>();
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            continue;
        const QSizeF natural = image.deviceIndependentSize();
        // Qt marks a width or height it could not read (a percentage) as
        // negative.
        const bool hasWidth = run.format.hasProperty(QTextFormat::ImageWidth) && run.format.width() >= 0;
        const bool hasHeight = run.format.hasProperty(QTextFormat::ImageHeight) && run.format.height() >= 0;
        double width = hasWidth ? run.format.width() : natural.width();
        double height = hasHeight ? run.format.height() : natural.height();
        if (hasWidth && !hasHeight)
            height = width * natural.height() / natural.width();
        if (hasHeight && !hasWidth)
            width = height * natural.width() / natural.height();
        double factor = 1.0;
        if (width > box.width() && width > 0)
            factor = box.width() / width;
        if (height * factor > box.height() && height > 0)
            factor = box.height() / height;
        run.format.setWidth(width * factor);
        run.format.setHeight(height * factor);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    cursor.endEditBlock();
}

}  // namespace print_html
