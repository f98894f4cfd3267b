#include "app/retrieval/print_dispatch.h"

#include <algorithm>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/command_responder.h"
#include "app/retrieval/temp_folder.h"
#include "app/settings/settings.h"
#include "libs/internet/charset.h"
#include "libs/internet/multipart_message.h"
#include "libs/print/print.h"

namespace {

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

}  // namespace

std::string GetPrinterName(Settings& settings) {
    std::string name;
    if (settings.GetUseDefaultPrinter() != 0)
        PrintUtil().GetDefaultPrinter(name, nullptr);
    else
        name = settings.GetPrinter();
    settings.SetCurrentPrinter(name.c_str());
    return settings.GetCurrentPrinter();
}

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

PrintOutcome PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray) {
    PrintOutcome outcome;
    Settings settings;
    const std::string printer = GetPrinterName(settings);
    if (printer.empty())
        return outcome;

    const MessageHeaders headers{message.DateStr(), message.From(), message.To(),
                                 message.Cc(),      message.Bcc(),  message.Subject()};
    const MessageOrigin origin = OriginOf(message);
    auto printPiece = [&](const char* body, const char* attachment, int32_t partNumber) {
        Print piece(owner, printer.c_str(), entry, headers.date.c_str(), headers.from.c_str(),
                    headers.to.c_str(), headers.cc.c_str(), headers.bcc.c_str(), headers.subject.c_str(), body,
                    attachment, partNumber);
        PrintOnePiece(piece, entry, tray, &origin);
    };
    const std::string about = " of \"" + std::string(headers.subject) + "\"";

    const int parts = message.NumberOfParts();
    if (parts > 0) {
        // Every piece has been handed on (the strategies wait for the
        // programs they start) before the scope removes the files.
        DecodeScope scope;
        for (int i = 0; i < parts; ++i) {
            MultipartBodyPart part;
            if (!message.BodyPart(i, part))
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
