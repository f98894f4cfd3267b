/*
 * Brings a machine online through the remote access service and takes it offline again. GoOnline
 * dials only when the direct flag is clear and no connection is up; Dial leaves its handle in
 * Connection, the one line GoOffline hangs up. Listing calls start with room for one record and
 * retry once with the size the service asks for. Failures come back as codes, counts or null
 * pointers.
 */
#include "libs/dialup/dialup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/text/text.h"

namespace ras = platform::ras;

namespace {

// The debugger output of the original: one line per operation, here on
// standard error and only when VELLUMO_TRACE is set.
void Trace(const char* operation, const char* file, unsigned line) {
    if (std::getenv("VELLUMO_TRACE") == nullptr)
        return;
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, ">>>Enter: <%s> File: %s Line: %u\n", operation, slash ? slash + 1 : file, line);
}
// A macro, so that __LINE__ is the line of the traced operation and not one inside Trace.
#define DIALUP_TRACE(operation) Trace(operation, __FILE__, __LINE__)

// A tear-down that never finishes must not hold the caller for ever.
constexpr int64_t kTearDownPollMs = 10;
constexpr int64_t kTearDownLimitMs = 30 * 1000;

// Cuts the text to N - 1 bytes to leave room for the NUL; null becomes an empty field.
template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
    std::string cut = CutText(text != nullptr ? text : "", N - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
    // The copy may hold the password. Unlike memset, explicit_bzero is not optimized away before
    // the string is freed.
    explicit_bzero(cut.data(), cut.size());
}

}  // namespace

Dialup::~Dialup() {
    DIALUP_TRACE("Dialup::~Dialup");
}

void Dialup::Init(int32_t direct) {
    DIALUP_TRACE("Dialup::Init");
    Direct = direct;
    Connection = 0;
}

int32_t Dialup::GoOnline(const char* entry, const char* user, const char* password) {
    DIALUP_TRACE("Dialup::GoOnline");
    if (Direct != 0)
        return 1;
    // A connection made by someone else is used as it is. Connection is not set for it, so
    // GoOffline will not hang it up.
    if (int32_t n = IsOnline())
        return n;
    return Dial(entry, user, password) == 0 ? 1 : 0;
}

int32_t Dialup::Dial(const char* entry, const char* user, const char* password) {
    DIALUP_TRACE("Dialup::Dial");
    ras::RASDIALPARAMS params;
    std::memset(&params, 0, sizeof params);
    params.dwSize = sizeof params;
    CopyCut(params.szEntryName, entry);
    CopyCut(params.szCallbackNumber, "*");
    CopyCut(params.szUserName, user);
    CopyCut(params.szPassword, password);
    uint32_t result = ras::RasDial(&params, &Connection);
    // Wiped as soon as the dial returns, whether it succeeded or not.
    explicit_bzero(params.szPassword, sizeof params.szPassword);
    // Release what the service set up; the handle stays as the service left it.
    if (result != 0 && Connection != 0)
        ras::RasHangUp(Connection);
    return static_cast<int32_t>(result);
}

int32_t Dialup::IsOnline() {
    DIALUP_TRACE("Dialup::IsOnline");
    uint32_t size = sizeof(ras::RASCONN);
    uint32_t count = 0;
    auto* buffer = static_cast<ras::RASCONN*>(std::calloc(1, size));
    if (buffer == nullptr)
        return 0;
    buffer->dwSize = sizeof(ras::RASCONN);
    uint32_t result = ras::RasEnumConnections(buffer, &size, &count);
    // With two connections up, one record is too small: size now holds the bytes needed, and the
    // second call fills the larger buffer.
    if (result == ras::ERROR_BUFFER_TOO_SMALL) {
        auto* grown = static_cast<ras::RASCONN*>(std::realloc(buffer, size));
        if (grown != nullptr) {
            buffer = grown;
            count = 0;
            result = ras::RasEnumConnections(buffer, &size, &count);
        }
        else
            count = 0;  // no room: counts as a failed enumeration
    }
    std::free(buffer);
    return static_cast<int32_t>(count);
}

int32_t Dialup::GoOffline() {
    DIALUP_TRACE("Dialup::GoOffline");
    if (Connection == 0 || Direct != 0)
        return 1;
    ras::RasHangUp(Connection);
    const int64_t start = ras::RasNowMs();
    for (;;) {
        ras::RASCONNSTATUS status;
        std::memset(&status, 0, sizeof status);
        status.dwSize = sizeof status;
        // An invalid handle is the sign that the line is gone; with other results the wait goes
        // on.
        if (ras::RasGetConnectStatus(Connection, &status) == ras::ERROR_INVALID_HANDLE)
            break;
        if (ras::RasNowMs() - start >= kTearDownLimitMs)
            break;
        ras::RasSleepMs(kTearDownPollMs);
    }
    // Cleared even when the limit ran out, so another GoOffline returns at once.
    Connection = 0;
    return 1;
}

void Dialup::PhoneBook(RASENTRYNAME** list, uint32_t* count) {
    DIALUP_TRACE("Dialup::PhoneBook");
    if (list == nullptr || count == nullptr)
        return;
    *count = 0;
    uint32_t size = sizeof(RASENTRYNAME);
    auto* buffer = static_cast<RASENTRYNAME*>(std::calloc(1, size));
    *list = buffer;
    if (buffer == nullptr)
        return;
    buffer->dwSize = sizeof(RASENTRYNAME);
    uint32_t result = ras::RasEnumEntries(buffer, &size, count);
    if (result == ras::ERROR_BUFFER_TOO_SMALL) {
        // If this fails, the old buffer is still valid and result still holds the error, so the
        // block below frees it and reports an empty list.
        auto* grown = static_cast<RASENTRYNAME*>(std::realloc(buffer, size));
        if (grown != nullptr) {
            buffer = grown;
            *list = buffer;
            result = ras::RasEnumEntries(buffer, &size, count);
        }
    }
    if (result != 0) {
        // The array is freed here rather than lost.
        std::free(buffer);
        *list = nullptr;
        *count = 0;
    }
}

void Dialup::FreePhoneBook(RASENTRYNAME* list) {
    std::free(list);
}

Dialup* createDialup() {
    DIALUP_TRACE("Dialup::createDialup");
    // Without memory this gives null, so no exception from the allocation crosses the C interface.
    return new (std::nothrow) Dialup();
}
