/*
 * Answers questions about the dial-up line through a library that is loaded when a question first
 * needs it. Those questions go through Bind, which tries once and remembers the outcome, so a
 * failed load is not repeated by the same binding. Where the settings already decide the answer,
 * they are asked before Bind. Library and Connection are set together, and the destructor takes
 * them down in reverse order.
 */
#include "app/core/dialup_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/file_util.h"
#include "platform/ras/ras.h"

DialupBinding::DialupBinding() = default;

DialupBinding::DialupBinding(const Settings* settings, const std::string& library_path)
    : MayBind(settings != nullptr),
      GivenDirect(settings != nullptr ? settings->GetDIALUPDirectConnection() : 0),
      LibraryPath(library_path) {}

DialupBinding::~DialupBinding() {
    // The object's code lives in the library, so it must be destroyed before dlclose unmaps that
    // code.
    if (Connection != nullptr)
        delete Connection;
    if (Library != nullptr)
        dlclose(Library);
}

void* DialupBinding::Load() const {
    // RTLD_NOW makes unresolved symbols fail the load here instead of a later call; RTLD_LOCAL
    // keeps the library's names from serving others.
    const int mode = RTLD_NOW | RTLD_LOCAL;
    // A given path is final, and so is the environment variable below: if that file does not load,
    // no other place is tried.
    if (!LibraryPath.empty())
        return dlopen(LibraryPath.c_str(), mode);
    if (const char* named = std::getenv(kDialupLibraryVariable); named != nullptr && named[0] != '\0')
        return dlopen(named, mode);
    // The program's folder first (the build tree), then the private folder
    // of an install, "<prefix>/lib/vellumo" beside "<prefix>/bin".
    const std::string folder = FileUtil::ProgramFolder();
    if (!folder.empty()) {
        // With the program in "/opt/v/bin" the places are that folder and then
        // "/opt/v/lib/vellumo".
        std::vector<std::string> places{folder + "/" + kDialupLibraryName};
        if (const std::string::size_type slash = folder.find_last_of('/'); slash != std::string::npos)
            places.push_back(folder.substr(0, slash) + "/lib/vellumo/" + kDialupLibraryName);
        // A file that exists but does not load does not end the search; the next place gets its
        // turn.
        for (const std::string& place : places)
            if (access(place.c_str(), F_OK) == 0)
                if (void* handle = dlopen(place.c_str(), mode))
                    return handle;
    }
    return dlopen(kDialupLibraryName, mode);
}

bool DialupBinding::Bind() {
    if (Tried)
        return Connection != nullptr;
    // Set before the checks, so that a failure is remembered as well as a success.
    Tried = true;
    if (!MayBind || !platform::ras::RasInstalled())
        return false;
    void* library = Load();
    if (library == nullptr)
        return false;
    auto create = reinterpret_cast<CreateDialupFunction>(dlsym(library, kDialupFactoryName));
    Dialup* object = create != nullptr ? create() : nullptr;
    if (object == nullptr) {
        // Without an object nothing would use the library, and the destructor would not know of
        // the handle.
        dlclose(library);
        return false;
    }
    // Stored once both exist, so a failed attempt leaves both members null.
    Library = library;
    Connection = object;
    Connection->Init(GivenDirect);
    return true;
}

int32_t DialupBinding::HasPhoneBookEntries() {
    if (!Bind())
        return 0;
    RASENTRYNAME* list = nullptr;
    uint32_t count = 0;
    Connection->PhoneBook(&list, &count);
    // Releases the list through the object that made it; count is a separate variable and stays
    // valid.
    if (list != nullptr)
        Connection->FreePhoneBook(list);
    return count > 0 ? 1 : 0;
}

int32_t DialupBinding::GoOnline(int32_t direct, const char* entry, const char* user, const char* password) {
    // The object, made with the record's flag, would answer 1 at once too.
    if (direct != 0 || GivenDirect != 0)
        return 1;
    if (!Bind())
        return 0;
    return Connection->GoOnline(entry, user, password);
}

int32_t DialupBinding::GoOfflineIfAllowed() {
    // Asks the binding's own settings, not the record given to the constructor. Bind is not
    // called, so a wish to hang up does not load the library.
    if (OwnSettings.GetDIALUPDirectConnection() != 0 || OwnSettings.GetGoOffline() == 0)
        return 1;
    // Without an object nothing was dialled here, so there is nothing to hang up.
    if (Connection == nullptr)
        return 1;
    return Connection->GoOffline();
}

void DialupBinding::PhoneBook(RASENTRYNAME** list, uint32_t* count) {
    if (Bind()) {
        Connection->PhoneBook(list, count);
        return;
    }
    if (list != nullptr)
        *list = nullptr;
    if (count != nullptr)
        *count = 0;
}

void DialupBinding::FreePhoneBook(RASENTRYNAME* list) {
    // The list has to come back while this binding still lives, since the object that releases it
    // goes with the binding.
    if (list != nullptr && Connection != nullptr)
        Connection->FreePhoneBook(list);
}

int32_t DialupBinding::IsOnlineOrDirect() {
    if (OwnSettings.GetDIALUPDirectConnection() != 0)
        return 1;
    if (!Bind())
        return 0;
    return Connection->IsOnline();
}
