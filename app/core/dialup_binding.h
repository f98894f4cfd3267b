#pragma once
#include <cstdint>
#include <string>

#include "app/settings/settings.h"
#include "libs/dialup/dialup.h"

// The short-lived tie between a piece of work that may need the Internet and
// the dial-up library, loaded at run time. It adds the settings' say on
// whether the library is asked at all: with DIALUPDirectConnection on, the
// answers come from the settings alone and the library is never loaded.
// Made, used and dropped on one thread.
class DialupBinding {
public:
    // Only the binding's own settings; never an object.
    DialupBinding();
    // With a record (copied for its DIALUPDirectConnection, which Init gets).
    // null behaves as the constructor above. library_path, when given, is
    // the only place the library is looked for; otherwise the environment
    // variable VELLUMO_DIALUP_LIBRARY, then the program's own folder, then
    // the usual search for "libdialup.so".
    explicit DialupBinding(const Settings* settings, const std::string& library_path = std::string());
    // Destroys the object (this does not hang up) and unloads the library.
    ~DialupBinding();
    DialupBinding(const DialupBinding&) = delete;
    DialupBinding& operator=(const DialupBinding&) = delete;

    // 1 when the phone book holds at least one entry, else 0 (and without
    // the library).
    int32_t HasPhoneBookEntries();
    // 1 at once when direct (or the record's DIALUPDirectConnection) is on;
    // otherwise the library's answer, 0 without the library.
    int32_t GoOnline(int32_t direct, const char* entry, const char* user, const char* password);
    // 1 without touching the line when the own settings have
    // DIALUPDirectConnection on or GoOffline 0, or when nothing was dialled
    // here; otherwise hangs up the line this binding dialled.
    int32_t GoOfflineIfAllowed();
    // The phone book as the library hands it out; release it with
    // FreePhoneBook. null and 0 without the library.
    void PhoneBook(RASENTRYNAME** list, uint32_t* count);
    void FreePhoneBook(RASENTRYNAME* list);
    // 1 with the own DIALUPDirectConnection on; else the number of
    // connections up, 0 without the library.
    int32_t IsOnlineOrDirect();

    // True once the library is loaded and has made its object.
    bool HasObject() const { return Connection != nullptr; }

private:
    // Loads the library and makes the object, once, when a question first
    // needs it. False when there is none.
    bool Bind();
    void* Load() const;

    void* Library = nullptr;
    Dialup* Connection = nullptr;
    Settings OwnSettings;
    bool MayBind = false;
    bool Tried = false;
    int32_t GivenDirect = 0;
    std::string LibraryPath;
};

// The environment variable naming the library file, for tests and unusual
// installations.
inline constexpr const char* kDialupLibraryVariable = "VELLUMO_DIALUP_LIBRARY";
