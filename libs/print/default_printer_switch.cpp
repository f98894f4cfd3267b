#include "libs/print/default_printer_switch.h"

#include <strings.h>

#include <mutex>

#include "libs/print/print_util.h"

namespace print_internal {
namespace {

std::mutex& SwitchMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

DefaultPrinterSwitch::DefaultPrinterSwitch(const char* wanted) {
    SwitchMutex().lock();
    PrintUtil util;
    util.GetDefaultPrinter(previous_, nullptr);
    const char* name = wanted ? wanted : "";
    if (strcasecmp(previous_.c_str(), name) != 0) {
        // A switch that failed changed nothing, so there is nothing to restore.
        switched_ = util.SetDefaultPrinter(name) != 0;
    }
}

DefaultPrinterSwitch::~DefaultPrinterSwitch() {
    if (switched_)
        RestoreUserDefault(previous_);
    SwitchMutex().unlock();
}

}  // namespace print_internal
