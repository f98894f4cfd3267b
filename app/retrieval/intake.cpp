/*
 * Turns a parsed message into a list entry and reads the local clock as a SYSTEMTIME. Intake wraps
 * the message first, reads the text fields through the wrapper, decodes the parts to count their
 * files, and sets dates and flags last. The wrapper then goes to the caller, who can read the
 * parts from it again.
 */
#include "app/retrieval/intake.h"

#include <ctime>

#include "app/core/dates.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/message.h"
#include "libs/internet/multipart_message.h"

SYSTEMTIME LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    SYSTEMTIME time{};
    // When the conversion fails the caller gets an all-zero time.
    if (!localtime_r(&now.tv_sec, &local))
        return time;
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3 (March).
    time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.wDay = static_cast<uint16_t>(local.tm_mday);
    time.wHour = static_cast<uint16_t>(local.tm_hour);
    time.wMinute = static_cast<uint16_t>(local.tm_min);
    time.wSecond = static_cast<uint16_t>(local.tm_sec);
    time.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return time;
}

std::unique_ptr<MultipartMessage> Intake(FaxListEntry& entry, std::unique_ptr<CMessage> message,
                                         const std::string& filePath, const IntakeClock& clock) {
    auto multipart = std::make_unique<MultipartMessage>(std::move(message));

    entry.SetFrom(std::string_view(multipart->From()));
    entry.SetSubject(std::string_view(multipart->Subject()));
    // Checked on the stored field: a subject that stores as nothing (one
    // that begins with a NUL) is no subject either.
    if (entry.GetSubject()[0] == '\0')
        entry.SetSubject("(No Subject)");
    entry.SetFilePath(std::string_view(filePath));

    // The files exist only to be counted, in a folder of their own that goes
    // with them; printing decodes the parts again.
    uint32_t count = 0;
    const int parts = multipart->NumberOfParts();
    if (parts > 0) {
        DecodeScope scope;
        for (int i = 0; i < parts; ++i) {
            MultipartBodyPart part;
            // A part that cannot be had adds nothing to the count; the remaining ones are still
            // tried.
            if (!multipart->BodyPart(i, part))
                continue;
            // Files are counted, not parts: a part adds as many as it decodes into.
            count += static_cast<uint32_t>(DecodeBodyPart(part, scope.Path()).files.size());
        }
    }
    entry.SetAttachmentCount(count);

    SYSTEMTIME sent{};
    const CString date = multipart->DateStr();
    ParseMailDate(date.c_str(), sent);
    entry.SetDateSent(sent);
    // An empty std::function tests false, so the default argument leads to LocalTimeNow.
    entry.SetDateReceived(clock ? clock() : LocalTimeNow());

    entry.SetArchived(0);
    entry.SetPrinted(0);
    entry.SetReplied(0);
    return multipart;
}
