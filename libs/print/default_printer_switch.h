#pragma once
#include <string>

#include "libs/print/print_system.h"

namespace print_internal {

// Puts the user's default back to name ("queue" or "queue/instance"); with
// an empty name, removes the user's own default so that the one of the
// system (the server's, or the system-wide lpoptions) applies again. Pauses
// through system after a change, as SetDefaultPrinter does.
bool RestoreUserDefault(const std::string& name, const PrintSystem& system);

// The lpoptions file that libcups writes the user's default into:
// ~/.cups/lpoptions, and for root since libcups 2.4.3 the one in
// CUPS_SERVERROOT (/etc/cups when unset).
std::string UserOptionsFile();

// The user's own default as that file names it ("Default" line); empty when
// it names none. LPDEST and PRINTER are not looked at: they are not ours to
// write back.
std::string UserOwnDefault();

// Makes the job's printer the user's default for the life of the object and
// restores the user's own choice after. The outside viewer prints on the
// default printer, so it holds a switch while it spools. One process-wide
// lock is held from the switch to the restore, so two threads never
// interleave their switches and restores.
//
// What is restored is the user's own default, not the default in effect:
// a user who had none gets none back, and so keeps following the server's
// default instead of having it written into lpoptions for good.
class DefaultPrinterSwitch {
public:
    // The pauses after each change go through system.
    DefaultPrinterSwitch(const char* wanted, PrintSystem system);
    ~DefaultPrinterSwitch();
    DefaultPrinterSwitch(const DefaultPrinterSwitch&) = delete;
    DefaultPrinterSwitch& operator=(const DefaultPrinterSwitch&) = delete;

    // True when the default was changed (and will be restored).
    bool Switched() const { return switched_; }

private:
    PrintSystem system_;
    std::string ownDefault_;
    bool switched_ = false;
};

}  // namespace print_internal
