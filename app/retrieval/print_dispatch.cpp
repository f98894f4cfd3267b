#include "app/retrieval/print_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/html_parts.h"
#include "app/retrieval/print_receipt.h"
#include "app/retrieval/printer_name.h"
#include "app/retrieval/temp_folder.h"
#include "app/settings/settings.h"
#include "libs/internet/charset.h"
#include "libs/internet/message.h"
#include "libs/internet/message_shape.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"
#include "platform/text/text.h"

namespace {

// Forwarded messages inside forwarded messages: deeper ones print as text.
constexpr int kMaxForwardDepth = 4;

// The decoded text as the printer takes it: UTF-8, and without NUL bytes,
// which would end the printed text early.
std::string PrintableText(const DecodedPart& decoded) {
    std::string text = CharsetToUtf8(decoded.text, decoded.charset);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

struct MessageHeaders {
    CString date, from, to, cc, bcc, subject;
};

// Decoded pictures by Content-ID.
using InlineImages = std::map<std::string, std::string>;

// One printable piece: a text (plain or HTML) or a decoded file.
struct Piece {
    int32_t part = 0;
    bool hasBody = false;
    std::string body;           // the text piece's plain text
    std::optional<std::string> html;  // an HTML text, laid out as pages
    std::string file;           // the attachment piece's path
    std::string charset;        // of the part a text file came from
    std::string label;          // how the receipt names a text piece
};

bool IsForwardedMessage(const MultipartBodyPart& part) {
    return EqualsNoCase(part.TypeStr(), "message") && EqualsNoCase(part.SubtypeStr(), "rfc822") &&
           !EqualsNoCase(part.ContentDisposition(), "attachment") && part.TypeNameParam().empty() &&
           part.ContentDispositionFileName().empty();
}

// The pictures that the message's HTML texts show inline, decoded into the
// folder. Other parts with a Content-ID stay attachments.
InlineImages DecodeInlineImages(const MultipartMessage& message, const std::string& folder) {
    std::set<std::string> wanted;
    const int parts = message.NumberOfParts();
    for (int i = 0; i < parts; ++i) {
        MultipartBodyPart part;
        if (message.BodyPart(i, part) && IsHtmlText(part)) {
            const std::set<std::string> ids = ReferencedContentIds(PrintableText(DecodePartText(part)));
            wanted.insert(ids.begin(), ids.end());
        }
    }
    InlineImages images;
    for (int i = 0; i < parts && !wanted.empty(); ++i) {
        MultipartBodyPart part;
        if (!message.BodyPart(i, part) || part.ContentId().empty() || IsHtmlText(part) ||
            !wanted.count(part.ContentId()) || images.count(part.ContentId()))
            continue;
        const DecodedPart decoded = DecodeBodyPart(part, folder);
        if (decoded.files.size() == 1 && decoded.unwritten.empty() &&
            ClassifyAttachment(decoded.files.front().c_str()).kind == AttachmentKind::kPrintable)
            images[part.ContentId()] = decoded.files.front();
    }
    return images;
}

// Turns a message into its pieces, in order, decoding files into the
// folder. What cannot be printed is noted for the cover sheet and the
// receipt; what cannot be had at all is a problem.
class PieceCollector {
public:
    PieceCollector(const std::string& folder, const std::string& about) : folder_(folder), about_(about) {}

    std::vector<Piece> pieces;
    std::vector<std::string> coverNotes;
    std::vector<std::string> receiptLines;
    std::vector<std::string> problems;

    void AddMessage(const MultipartMessage& message, int32_t partNumber, int depth) {
        const int parts = message.NumberOfParts();
        if (parts == 0) {
            AddSingleBody(message, partNumber);
            return;
        }
        const InlineImages images = DecodeInlineImages(message, folder_);
        for (int i = 0; i < parts; ++i) {
            MultipartBodyPart part;
            if (!message.BodyPart(i, part))
                continue;
            AddPart(part, depth == 0 ? i : partNumber, images, depth);
        }
    }

    void AddSingleBody(const MultipartMessage& message, int32_t partNumber) {
        const bool text = EqualsNoCase(message.TypeStr(), "text") || message.TypeStr().empty();
        if (text && EqualsNoCase(message.SubtypeStr(), "html")) {
            AddHtml(PrintableText(DecodeSingleBody(message)), partNumber, {}, "Text");
            return;
        }
        if (text || EqualsNoCase(message.TypeStr(), "message")) {
            AddText(PrintableText(DecodeSingleBody(message)), partNumber, "Text");
            return;
        }
        // A whole body that is a file (a picture, an S/MIME blob): a file.
        BodyPartView view;
        view.transferEncoding = message.ContentTransferEncoding();
        view.subtype = message.Subtype();
        view.charset = message.Charset();
        view.mimeType = AsciiLowered(message.TypeStr() + "/" + message.SubtypeStr());
        view.typeName = message.TypeNameParam();
        view.dispositionFileName = message.ContentDispositionFileName();
        view.body = message.Body();
        AddDecoded(DecodeBodyPart(view, view.body, MailStreamingDecoders(), folder_), partNumber);
    }

private:
    void AddText(std::string text, int32_t partNumber, const std::string& label) {
        // A later text that decodes to nothing prints nothing.
        if (text.empty() && partNumber != 0)
            return;
        Piece piece;
        piece.part = partNumber;
        piece.hasBody = !text.empty();
        piece.body = std::move(text);
        piece.label = label;
        pieces.push_back(std::move(piece));
    }

    void AddHtml(std::string html, int32_t partNumber, const InlineImages& images, const std::string& label) {
        Piece piece;
        piece.part = partNumber;
        piece.body = HtmlToPlainText(html);
        piece.hasBody = !piece.body.empty();
        piece.html = std::move(html);
        piece.label = label;
        pieces.push_back(std::move(piece));
        images_.insert(images.begin(), images.end());
    }

    void AddPart(const MultipartBodyPart& part, int32_t partNumber, const InlineImages& images, int depth) {
        if (IsHtmlText(part)) {
            AddHtml(PrintableText(DecodePartText(part)), partNumber, images, depth ? "Forwarded message" : "Text");
            return;
        }
        // Drawn on the pages of the HTML text that shows it.
        if (!part.ContentId().empty() && images.count(part.ContentId()))
            return;
        if (IsForwardedMessage(part) && depth < kMaxForwardDepth) {
            AddForwarded(part, partNumber, depth + 1);
            return;
        }
        DecodedPart decoded = DecodeBodyPart(part, folder_);
        AddDecoded(std::move(decoded), partNumber, depth ? "Forwarded message" : "Text");
    }

    void AddDecoded(DecodedPart decoded, int32_t partNumber, const std::string& label = "Text") {
        if (decoded.noTempFolder) {
            problems.push_back("There is no private folder for the attachments" + about_);
            return;
        }
        for (const DecodedPart::Unwritten& lost : decoded.unwritten)
            problems.push_back("Cannot write the attachment " + lost.name + about_ + ": " + lost.reason);
        if (!decoded.files.empty()) {
            for (const std::string& file : decoded.files)
                AddFile(file, decoded.charset, partNumber);
        } else if (decoded.unpacked == 0) {
            AddText(PrintableText(decoded), partNumber, label);
        }
        // An unpacked container that held nothing yields no piece.
    }

    void AddFile(const std::string& file, const std::string& charset, int32_t partNumber) {
        const AttachmentKind kind = ClassifyAttachment(file.c_str());
        const std::string name = FileUtil::NameOf(file);
        if (kind.kind == AttachmentKind::kEmpty)
            return;
        if (kind.kind == AttachmentKind::kNotPrintable) {
            const std::string type = kind.mimeType.empty() ? std::string("unknown type") : kind.mimeType;
            coverNotes.push_back("Not printed: " + name + " (" + type + ", " + SizeText(kind.size) +
                                 "): " + kind.reason);
            receiptLines.push_back(name + ": not printed (" + kind.reason + ")");
            return;
        }
        Piece piece;
        piece.part = partNumber;
        piece.file = file;
        piece.charset = charset;
        pieces.push_back(std::move(piece));
    }

    // A forwarded message: its headers and text as one text piece, then its
    // own attachments.
    void AddForwarded(const MultipartBodyPart& part, int32_t partNumber, int depth) {
        mimeInitialize();
        std::unique_ptr<CMessage> parsed(CMessage::NewMessage(CString(part.BodyView())));
        parsed->Parse();
        MultipartMessage inner(std::move(parsed));
        PieceCollector nested(folder_, about_);
        nested.images_ = images_;
        nested.AddMessage(inner, partNumber, depth);

        std::string text = "Forwarded message\n";
        auto header = [&](const char* label, const CString& value) {
            if (!value.empty())
                text += std::string(label) + ": " + std::string(value) + "\n";
        };
        header("Date", inner.DateStr());
        header("From", inner.From());
        header("To", inner.To());
        header("Cc", inner.Cc());
        header("Subject", inner.Subject());
        text += "\n";
        // Its texts join the header block; its files stay pieces.
        std::vector<Piece> files;
        for (Piece& piece : nested.pieces) {
            if (piece.file.empty()) {
                text += piece.body;
                if (!piece.body.empty() && piece.body.back() != '\n')
                    text += "\n";
            } else {
                files.push_back(std::move(piece));
            }
        }
        Piece whole;
        whole.part = partNumber;
        whole.hasBody = true;
        whole.body = std::move(text);
        whole.label = "Forwarded message \"" + std::string(inner.Subject()) + "\"";
        pieces.push_back(std::move(whole));
        for (Piece& file : files)
            pieces.push_back(std::move(file));
        coverNotes.insert(coverNotes.end(), nested.coverNotes.begin(), nested.coverNotes.end());
        receiptLines.insert(receiptLines.end(), nested.receiptLines.begin(), nested.receiptLines.end());
        problems.insert(problems.end(), nested.problems.begin(), nested.problems.end());
    }

public:
    InlineImages images_;

private:
    const std::string& folder_;
    const std::string& about_;
};

std::string Pages(int pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

}  // namespace

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 1024 * 1024)
        return std::to_string((bytes + 1023) / 1024) + " KB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

uint32_t PrintOnePiece(Print& piece) {
    if (piece.GetPartNumber() == 0)
        piece.PrintCoverSheet();
    if (!piece.Report().failure.empty())
        return 0;
    if (piece.Attachment())
        return piece.PrintAttachment();
    // Only part 0 prints a cover sheet: a later text that would fit on one
    // has none to show it and prints its pages.
    if (piece.GetFullMessageInCover() == 0 || piece.GetPartNumber() != 0)
        return static_cast<uint32_t>(piece.PrintTextBody());
    return 0;
}

PrintOutcome PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray,
                          const PrintSystem& system) {
    PrintOutcome outcome;
    Settings settings;
    const MessageHeaders headers{message.DateStr(), message.From(), message.To(),
                                 message.Cc(),      message.Bcc(),  message.Subject()};
    const std::string about = " of \"" + std::string(headers.subject) + "\" from " + std::string(headers.from);
    const std::string printer = GetPrinterName(settings);
    if (printer.empty()) {
        outcome.problems.push_back("Cannot print \"" + std::string(headers.subject) + "\" from " +
                                   std::string(headers.from) +
                                   ": no printer is chosen and the system has no default printer");
        return outcome;
    }

    // On paper the HTML choice of an alternative shows its pictures in
    // place; every other use of the message keeps the plain text.
    struct PicturesView {
        const MultipartMessage& message;
        explicit PicturesView(const MultipartMessage& m) : message(m) { message.SetPicturesOfAlternatives(true); }
        ~PicturesView() { message.SetPicturesOfAlternatives(false); }
    } picturesView(message);
    // Every piece has been handed on (the strategies wait for the programs
    // they start) before the scope removes the files.
    DecodeScope scope;
    PieceCollector collector(scope.Path(), about);
    const bool overLimits = message.Message().OverLimits();
    if (overLimits) {
        // Its parts were never parsed: the cover sheet says so, and the
        // message stays unprinted for the mail program.
        const std::string line = "Vellumo did not print the parts of this message: it has more than " +
                                 std::to_string(mail_limits::kMaxParts) + " parts or " +
                                 std::to_string(mail_limits::kMaxHeaderFields) +
                                 " header fields, or parts nested more than " +
                                 std::to_string(mail_limits::kMaxNesting) + " deep.\n";
        Piece piece;
        piece.hasBody = true;
        piece.body = line;
        piece.label = "Text";
        collector.pieces.push_back(piece);
    } else {
        collector.AddMessage(message, 0, 0);
    }
    outcome.problems = collector.problems;
    std::vector<Piece>& pieces = collector.pieces;
    // Every message gets its cover sheet, also one whose first part printed
    // nothing: it says what was not printed.
    const bool hasCover = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.part == 0; });
    if (!hasCover)
        pieces.insert(pieces.begin(), Piece{});

    std::string receiptText;
    bool coverSeen = false;
    for (const Piece& item : pieces) {
        const char* body = item.hasBody ? item.body.c_str() : nullptr;
        const char* attachment = item.file.empty() ? nullptr : item.file.c_str();
        Print piece(owner, printer.c_str(), entry, headers.date.c_str(), headers.from.c_str(), headers.to.c_str(),
                    headers.cc.c_str(), headers.bcc.c_str(), headers.subject.c_str(), body, attachment, item.part,
                    system);
        if (item.part == 0)
            for (const std::string& note : collector.coverNotes)
                piece.AddCoverNote(note);
        if (item.html)
            piece.SetHtmlBody(*item.html, collector.images_);
        if (attachment && !item.charset.empty())
            piece.SetAttachmentCharset(item.charset);
        PrintOnePiece(piece);

        const auto& report = piece.Report();
        if (!report.failure.empty()) {
            outcome.problems.push_back("Cannot print \"" + std::string(headers.subject) + "\" from " +
                                       std::string(headers.from) + ": " + report.failure);
            break;
        }
        if (item.part == 0 && !coverSeen) {
            coverSeen = true;
            const char* cover = piece.GetCoverSheet();
            receiptText = cover ? cover : "";
        }
        if (attachment) {
            const std::string name = FileUtil::NameOf(item.file);
            if (item.part == 0)
                outcome.pieces.push_back("Cover sheet: " + Pages(report.coverPages));
            if (report.attachmentPrinted)
                outcome.pieces.push_back(name + ": printed");
            else if (!report.notPrinted.empty())
                outcome.pieces.push_back(name + ": not printed (" + report.notPrinted + ")");
        } else if (item.part == 0) {
            const int pages = report.coverPages + report.textPages;
            outcome.pieces.push_back((report.textPages > 0 ? "Cover sheet and text: " : "Cover sheet: ") +
                                     Pages(pages));
        } else if (report.textPages > 0) {
            outcome.pieces.push_back(item.label + ": " + Pages(report.textPages));
        }
    }
    outcome.pieces.insert(outcome.pieces.end(), collector.receiptLines.begin(), collector.receiptLines.end());

    // A message with a piece missing stays unprinted, so that a later print
    // can do it whole; its receipt waits for that. One over the limits
    // stays unprinted for the mail program.
    if (!entry || !outcome.problems.empty() || overLimits)
        return outcome;
    entry->SetPrinted(1);
    if (entry->TakeReplied()) {
        std::string text = receiptText;
        if (!text.empty() && text.back() != '\n')
            text += "\n";
        text += "\n";
        for (const std::string& line : outcome.pieces)
            text += line + "\n";
        const MessageOrigin origin = OriginOf(message);
        SendPrintReceipt(tray, *entry, text, &origin);
    }
    return outcome;
}
