/*
 * Answers the calls of ras.h by checking the caller's record or buffer, passing the work to what
 * CurrentBackend returns and turning the outcome into an error code. Text comes in through
 * FieldText and goes out through CopyCut, both bound to the width of the field. The two
 * enumerations fetch their whole list first and let CheckRoom settle the answer before a record is
 * written. No exception leaves these calls: it ends as an error code or a default value.
 */
#include "platform/ras/ras.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/ras/backend.h"
#include "platform/text/text.h"

namespace platform::ras {
namespace {

// N is the field's whole width, so a szEntryName of 257 bytes asks CutText for 256 and keeps the
// last byte for the NUL. The copy and the terminator stay inside the field only while the cut text
// keeps to that limit.
template <size_t N>
void CopyCut(char (&field)[N], const std::string& text) {
    std::string cut = CutText(text, N - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

// A field of a caller's record, read up to its NUL or its width.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The size check and the too-small answer that both enumerations share.
template <typename Record>
uint32_t CheckRoom(Record* buffer, uint32_t* size, uint32_t* count, size_t records) {
    if (size == nullptr || count == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A null buffer is accepted only with *size at 0. It then gets the too-small answer below,
    // even when there are no records.
    if (buffer == nullptr && *size != 0)
        return ERROR_INVALID_PARAMETER;
    if (buffer != nullptr && buffer->dwSize != sizeof(Record))
        return ERROR_INVALID_SIZE;
    // Three entries need 3 * 264 = 792 bytes. A caller offering 528 gets ERROR_BUFFER_TOO_SMALL
    // with 792 and 3, and can call again with more room.
    const size_t needed = records * sizeof(Record);
    if (needed > *size || buffer == nullptr) {
        *size = static_cast<uint32_t>(needed);
        *count = static_cast<uint32_t>(records);
        return ERROR_BUFFER_TOO_SMALL;
    }
    return ERROR_SUCCESS;
}

}  // namespace

bool RasInstalled() {
    try {
        return CurrentBackend()->Installed();
    } catch (...) {
        return false;
    }
}

uint32_t RasDial(const RASDIALPARAMS* params, HRASCONN* handle) {
    if (params == nullptr || handle == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (params->dwSize != sizeof(RASDIALPARAMS))
        return ERROR_INVALID_SIZE;
    *handle = 0;
    // The handle is 0 by now, so a throw before the backend has set it leaves the caller with
    // nothing to hang up.
    try {
        std::string password = FieldText(params->szPassword);
        uint32_t result = CurrentBackend()->Dial(FieldText(params->szEntryName),
                                                 FieldText(params->szUserName), password, handle);
        explicit_bzero(password.data(), password.size());
        return result;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_FROM_DEVICE;
    }
}

uint32_t RasHangUp(HRASCONN handle) {
    if (handle == 0)
        return ERROR_INVALID_HANDLE;
    try {
        return CurrentBackend()->HangUp(handle);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

uint32_t RasEnumEntries(RASENTRYNAME* buffer, uint32_t* size, uint32_t* count) {
    try {
        std::vector<std::string> names;
        if (size == nullptr || count == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (uint32_t r = CurrentBackend()->ListEntries(names))
            return r;
        // After this check buffer is not null and has room for names.size() records, which the
        // loop relies on.
        if (uint32_t r = CheckRoom(buffer, size, count, names.size()))
            return r;
        for (size_t i = 0; i < names.size(); ++i) {
            RASENTRYNAME& record = buffer[i];
            // Clearing wipes dwSize too, so it is set afterwards. The zeroes keep the bytes behind
            // a short name from showing what the buffer held before.
            std::memset(&record, 0, sizeof record);
            record.dwSize = sizeof record;
            CopyCut(record.szEntryName, names[i]);
        }
        *size = static_cast<uint32_t>(names.size() * sizeof(RASENTRYNAME));
        *count = static_cast<uint32_t>(names.size());
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

uint32_t RasEnumConnections(RASCONN* buffer, uint32_t* size, uint32_t* count) {
    try {
        std::vector<ActiveConnection> connections;
        if (size == nullptr || count == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (uint32_t r = CurrentBackend()->ListConnections(connections))
            return r;
        if (uint32_t r = CheckRoom(buffer, size, count, connections.size()))
            return r;
        for (size_t i = 0; i < connections.size(); ++i) {
            RASCONN& record = buffer[i];
            std::memset(&record, 0, sizeof record);
            record.dwSize = sizeof record;
            record.hrasconn = connections[i].Handle;
            CopyCut(record.szEntryName, connections[i].Entry);
            CopyCut(record.szDeviceType, connections[i].DeviceType);
            CopyCut(record.szDeviceName, connections[i].DeviceName);
        }
        *size = static_cast<uint32_t>(connections.size() * sizeof(RASCONN));
        *count = static_cast<uint32_t>(connections.size());
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

uint32_t RasGetConnectStatus(HRASCONN handle, RASCONNSTATUS* status) {
    if (status == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (status->dwSize != sizeof(RASCONNSTATUS))
        return ERROR_INVALID_SIZE;
    if (handle == 0)
        return ERROR_INVALID_HANDLE;
    try {
        uint32_t state = RASCS_Disconnected;
        uint32_t r = CurrentBackend()->ConnectionState(handle, state);
        // The state arrives in a local, so the caller's record is written only on success.
        if (r == ERROR_SUCCESS) {
            status->rasconnstate = state;
            status->dwError = 0;
        }
        return r;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

int64_t RasNowMs() {
    try {
        return CurrentBackend()->NowMs();
    } catch (...) {
        return 0;
    }
}

void RasSleepMs(int64_t ms) {
    try {
        CurrentBackend()->SleepMs(ms);
    } catch (...) {
    }
}

}  // namespace platform::ras
