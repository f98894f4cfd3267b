#pragma once
#include <cstdint>

// Our remote access service: the few calls of the dial-up networking
// interface that the dial-up library makes, on the records of its first
// (4.0) layout, served by the backend that backend.h selects.
namespace platform::ras {

// A connection handle; 0 is no connection. 32 bits keep the record layouts.
using HRASCONN = uint32_t;

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr uint32_t ERROR_CANNOT_OPEN_PHONEBOOK = 621;
inline constexpr uint32_t ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr uint32_t ERROR_INVALID_SIZE = 632;
inline constexpr uint32_t ERROR_PORT_NOT_AVAILABLE = 633;
inline constexpr uint32_t ERROR_FROM_DEVICE = 651;
inline constexpr uint32_t ERROR_LINE_BUSY = 676;
inline constexpr uint32_t ERROR_NO_ANSWER = 678;
inline constexpr uint32_t ERROR_AUTHENTICATION_FAILURE = 691;
inline constexpr uint32_t ERROR_RASMAN_CANNOT_INITIALIZE = 711;

// Connection states reported by RasGetConnectStatus.
inline constexpr uint32_t RASCS_OpenPort = 0;
inline constexpr uint32_t RASCS_Connected = 0x2000;
inline constexpr uint32_t RASCS_Disconnected = 0x2001;

inline constexpr int RAS_MaxEntryName = 256;
inline constexpr int RAS_MaxDeviceType = 16;
inline constexpr int RAS_MaxDeviceName = 128;
inline constexpr int RAS_MaxPhoneNumber = 128;
inline constexpr int RAS_MaxCallbackNumber = 128;
inline constexpr int UNLEN = 256;
inline constexpr int PWLEN = 256;
inline constexpr int DNLEN = 15;

struct RASENTRYNAME {
    uint32_t dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
};

struct RASCONN {
    uint32_t dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_MaxEntryName + 1];
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASCONNSTATUS {
    uint32_t dwSize;
    uint32_t rasconnstate;
    uint32_t dwError;
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASDIALPARAMS {
    uint32_t dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
    char szPhoneNumber[RAS_MaxPhoneNumber + 1];
    char szCallbackNumber[RAS_MaxCallbackNumber + 1];
    char szUserName[UNLEN + 1];
    char szPassword[PWLEN + 1];
    char szDomain[DNLEN + 1];
};

static_assert(sizeof(RASENTRYNAME) == 264);
static_assert(sizeof(RASCONN) == 412);
static_assert(sizeof(RASCONNSTATUS) == 160);
static_assert(sizeof(RASDIALPARAMS) == 1052);

// True when the service is there to be used (for NetworkManager: nmcli on PATH).
bool RasInstalled();

// Dials params->szEntryName of the default phone book and waits for the
// outcome (there is no notifier: the call is always synchronous). The handle
// of the new or half-made connection is written to *handle even on failure,
// so that the caller can hang it up. 0 or an error code.
uint32_t RasDial(const RASDIALPARAMS* params, HRASCONN* handle);

uint32_t RasHangUp(HRASCONN handle);

// Both enumerations fill the caller's buffer of *size bytes, whose first
// record carries its size field. When the buffer is too small they answer
// ERROR_BUFFER_TOO_SMALL, with the size needed in *size and the number of
// records in *count.
uint32_t RasEnumEntries(RASENTRYNAME* buffer, uint32_t* size, uint32_t* count);
uint32_t RasEnumConnections(RASCONN* buffer, uint32_t* size, uint32_t* count);

// ERROR_INVALID_HANDLE once the connection has been torn down.
uint32_t RasGetConnectStatus(HRASCONN handle, RASCONNSTATUS* status);

// The clock and sleep that waits on the service use, so that a test backend
// can run them without waiting. Milliseconds on a steady clock.
int64_t RasNowMs();
void RasSleepMs(int64_t ms);

}  // namespace platform::ras
