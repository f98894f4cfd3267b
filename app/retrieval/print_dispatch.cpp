#include "app/retrieval/print_dispatch.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/html_parts.h"
#include "app/retrieval/print_receipt.h"
#include "app/retrieval/printer_name.h"
#include "app/retrieval/temp_folder.h"
#include "app/settings/settings.h"
#include "libs/internet/charset.h"
#include "libs/internet/message.h"
#include "libs/internet/message_shape.h"
#include "libs/internet/multipart_message.h"
#include "libs/print/print.h"
#include "platform/text/text.h"
#include "libs/print/print_support.h"

namespace {

std::string FileName(const char* path) {
    const std::string whole = path ? path : "";
    const std::size_t slash = whole.rfind('/');
    return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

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

struct HtmlText {
    std::string html;
    InlineImages images;
};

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
        if (decoded.files.size() == 1 && decoded.unwritten.empty())
            images[part.ContentId()] = decoded.files.front();
    }
    return images;
}

}  // namespace

uint32_t PrintOnePiece(Print& piece, FaxListEntry* entry, TrayMenu& tray, const MessageOrigin* origin) {
    if (piece.GetPartNumber() == 0) {
        piece.PrintCoverSheet();
        if (entry && entry->TakeReplied())
            SendPrintReceipt(tray, piece, origin);
    }
    if (entry)
        entry->SetReplied(1);
    if (piece.Attachment())
        return piece.PrintAttachment();
    if (piece.GetFullMessageInCover() == 0)
        return static_cast<uint32_t>(piece.PrintTextBody());
    return 0;
}

PrintOutcome PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray,
                          const PrintSystem& system) {
    PrintOutcome outcome;
    Settings settings;
    const std::string printer = GetPrinterName(settings);
    if (printer.empty())
        return outcome;

    const MessageHeaders headers{message.DateStr(), message.From(), message.To(),
                                 message.Cc(),      message.Bcc(),  message.Subject()};
    const MessageOrigin origin = OriginOf(message);
    auto printPiece = [&](const char* body, const char* attachment, int32_t partNumber,
                          const HtmlText* html = nullptr) {
        Print piece(owner, printer.c_str(), entry, headers.date.c_str(), headers.from.c_str(),
                    headers.to.c_str(), headers.cc.c_str(), headers.bcc.c_str(), headers.subject.c_str(), body,
                    attachment, partNumber, system);
        if (html)
            piece.SetHtmlBody(html->html, html->images);
        PrintOnePiece(piece, entry, tray, &origin);
        // A program that ended badly, or a refused job, printed nothing.
        if (piece.AttachmentFailed())
            outcome.problems.push_back("Cannot print the attachment " + FileName(attachment) + " of \"" +
                                       std::string(headers.subject) + "\"");
    };
    // An HTML text prints as pages; its plain text is what the cover sheet
    // and the receipt show.
    auto printHtml = [&](const DecodedPart& decoded, int32_t partNumber, const InlineImages& images) {
        HtmlText html{PrintableText(decoded), images};
        const std::string plain = HtmlToPlainText(html.html);
        printPiece(plain.c_str(), nullptr, partNumber, &html);
    };
    const std::string about = " of \"" + std::string(headers.subject) + "\"";

    const int parts = message.NumberOfParts();
    if (message.Message().OverLimits()) {
        // Its parts were never parsed: the cover sheet says so, and the
        // message stays unprinted for the mail program.
        const std::string line = "Vellumo did not print the parts of this message: it has more than " +
                                 std::to_string(mail_limits::kMaxParts) + " parts or " +
                                 std::to_string(mail_limits::kMaxHeaderFields) +
                                 " header fields, or parts nested more than " +
                                 std::to_string(mail_limits::kMaxNesting) + " deep.\n";
        printPiece(line.c_str(), nullptr, 0);
        return outcome;
    }
    if (parts > 0) {
        // Every piece has been handed on (the strategies wait for the
        // programs they start) before the scope removes the files.
        DecodeScope scope;
        const InlineImages images = DecodeInlineImages(message, scope.Path());
        for (int i = 0; i < parts; ++i) {
            MultipartBodyPart part;
            if (!message.BodyPart(i, part))
                continue;
            if (IsHtmlText(part)) {
                printHtml(DecodePartText(part), i, images);
                continue;
            }
            // Drawn on the pages of the HTML text that shows it.
            if (!part.ContentId().empty() && images.count(part.ContentId()))
                continue;
            const DecodedPart decoded = DecodeBodyPart(part, scope.Path());
            if (decoded.noTempFolder) {
                outcome.problems.push_back("No private folder for the attachments" + about);
                continue;
            }
            for (const DecodedPart::Unwritten& lost : decoded.unwritten)
                outcome.problems.push_back("Cannot write the attachment " + lost.name + about + ": " + lost.reason);
            if (!decoded.files.empty()) {
                for (const std::string& file : decoded.files)
                    printPiece(nullptr, file.c_str(), i);
            } else if (decoded.unpacked == 0) {
                const std::string text = PrintableText(decoded);
                printPiece(text.c_str(), nullptr, i);
            }
            // An unpacked container that held nothing yields no piece.
        }
    } else if (EqualsNoCase(message.TypeStr(), "text") && EqualsNoCase(message.SubtypeStr(), "html")) {
        printHtml(DecodeSingleBody(message), 0, {});
    } else {
        const std::string text = PrintableText(DecodeSingleBody(message));
        printPiece(text.c_str(), nullptr, 0);
    }

    // A message with a piece missing stays unprinted, so that a later Print
    // can do it whole.
    if (entry && outcome.problems.empty())
        entry->SetPrinted(1);
    return outcome;
}
