#pragma once
#include <string>

namespace print_internal {

// Puts the user's default back to name; with an empty name, removes the
// user's own default so that the server's applies again.
bool RestoreUserDefault(const std::string& name);

// Makes the job's printer the user's default for the life of the object and
// restores the one before. Outside programs print on the default printer, so
// the attachment strategies hold a switch while such a program spools. One
// process-wide lock is held from the switch to the restore, so two threads
// never interleave their switches and restores.
class DefaultPrinterSwitch {
public:
    explicit DefaultPrinterSwitch(const char* wanted);
    ~DefaultPrinterSwitch();
    DefaultPrinterSwitch(const DefaultPrinterSwitch&) = delete;
    DefaultPrinterSwitch& operator=(const DefaultPrinterSwitch&) = delete;

    // True when the default was changed (and will be restored).
    bool Switched() const { return switched_; }

private:
    std::string previous_;
    bool switched_ = false;
};

}  // namespace print_internal
