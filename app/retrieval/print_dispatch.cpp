#include "app/retrieval/print_dispatch.h"

#include <algorithm>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/command_responder.h"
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

uint32_t PrintOnePiece(Print& piece, FaxListEntry* entry, TrayMenu& tray, const char* senderFrom) {
    if (piece.GetPartNumber() == 0) {
        piece.PrintCoverSheet();
        if (entry && entry->GetReplied() == 0)
            SendPrintReceipt(tray, piece, senderFrom);
    }
    if (entry)
        entry->SetReplied(1);
    if (piece.Attachment())
        return piece.PrintAttachment();
    if (piece.GetFullMessageInCover() == 0)
        return static_cast<uint32_t>(piece.PrintTextBody());
    return 0;
}

void PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray) {
    Settings settings;
    const std::string printer = GetPrinterName(settings);
    if (printer.empty())
        return;

    const MessageHeaders headers{message.DateStr(), message.From(), message.To(),
                                 message.Cc(),      message.Bcc(),  message.Subject()};
    auto printPiece = [&](const char* body, const char* attachment, int32_t partNumber) {
        Print piece(owner, printer.c_str(), entry, headers.date.c_str(), headers.from.c_str(),
                    headers.to.c_str(), headers.cc.c_str(), headers.bcc.c_str(), headers.subject.c_str(), body,
                    attachment, partNumber);
        PrintOnePiece(piece, entry, tray, headers.from.c_str());
    };

    bool partLost = false;
    const int parts = message.NumberOfParts();
    if (parts > 0) {
        for (int i = 0; i < parts; ++i) {
            MultipartBodyPart part;
            if (!message.BodyPart(i, part))
                continue;
            const DecodedPart decoded = DecodeBodyPart(part);
            if (decoded.noTempFolder) {
                partLost = true;
                continue;
            }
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

    if (entry && !partLost)
        entry->SetPrinted(1);
}
