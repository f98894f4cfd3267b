#pragma once
#include <cstdint>

#include "platform/ras/ras.h"

using platform::ras::RASENTRYNAME;

// One dial-up connection over the remote access service. The program never
// links this library: it loads libdialup.so at run time, calls its one
// export createDialup and works through the virtual operations, whose slot
// order is the interface between the two. Destroy the object with delete
// (the library frees its own memory).
class Dialup {
public:
    // Does not hang up: a line this object dialled stays up after it.
    virtual ~Dialup();
    // Must come first: stores the direct-connection flag, forgets any line.
    virtual void Init(int32_t direct);
    // Non-zero when online: 1 with the direct flag, the number of
    // connections already up, 1 after a successful dial; 0 when the dial failed.
    virtual int32_t GoOnline(const char* entry, const char* user, const char* password);
    // The phone book as an array of *count 264-byte records (one empty
    // record when there are none), to be released with FreePhoneBook; null
    // and 0 when the service cannot list it.
    virtual void PhoneBook(RASENTRYNAME** list, uint32_t* count);
    // The number of connections up on the machine, whoever made them.
    virtual int32_t IsOnline();
    // Hangs up the line this object dialled, if any, and waits for the
    // service to release it (at most 30 seconds). Always 1.
    virtual int32_t GoOffline();
    // 0 on success, else the service's error code; a failed dial is hung up.
    virtual int32_t Dial(const char* entry, const char* user, const char* password);
    // Releases an array handed out by PhoneBook.
    virtual void FreePhoneBook(RASENTRYNAME* list);

private:
    platform::ras::HRASCONN Connection = 0;
    int32_t Direct = 0;
};

// The library's only export: a new object, or null when memory is exhausted.
extern "C" __attribute__((visibility("default"))) Dialup* createDialup();
using CreateDialupFunction = Dialup* (*)();

inline constexpr const char* kDialupLibraryName = "libdialup.so";
inline constexpr const char* kDialupFactoryName = "createDialup";
