#pragma once
// HTML mail as a Qt text document that can neither read local files nor
// reach the network. Internal to the library.
#include <QImage>
#include <QSizeF>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <map>
#include <optional>
#include <string>

class QPainter;
class QPdfWriter;

namespace print_html {

// Content-ID (without angle brackets) -> path of a decoded image file.
using InlineImages = std::map<std::string, std::string>;

// The Content-ID that a cid: URL names (scheme in any case), percent-decoded
// and without surrounding blanks and angle brackets; nothing for any other
// URL or an empty id.
std::optional<std::string> ContentIdOf(const QUrl& url);

// A QTextDocument whose only resources are the inline images of its mail.
// Everything else an HTML text may name (http, https, file: and plain
// paths, style sheets, background images) loads as nothing.
class MailHtmlDocument : public QTextDocument {
public:
    explicit MailHtmlDocument(InlineImages images = {});

    // An image for a cid: URL whose Content-ID is among the images and whose
    // file loads as a picture; an empty QVariant for anything else.
    QVariant loadResource(int type, const QUrl& name) override;

    // Sets the HTML and removes every image that does not load: Qt would
    // otherwise read an unresolved image's source as a local file. Gives the
    // number of images left.
    int SetMailHtml(const std::string& html);

    // Gives every image an explicit size, scaled down (never up) to fit into
    // box, keeping its proportions.
    void FitImages(QSizeF box);

private:
    const std::string* PathOf(const std::string& contentId) const;

    InlineImages images_;
    std::map<std::string, QImage> loaded_;  // by Content-ID; null when it failed
};

// Draws document on painter (begun on writer) as pages laid out to the text
// area of the plain text pages, images fitted to it, black text on white;
// at most print_layout::kMaxHtmlPages pages. The number of pages, -1 when a
// page could not be started.
int DrawMailPages(MailHtmlDocument& document, QPainter& painter, QPdfWriter& writer);

}  // namespace print_html
