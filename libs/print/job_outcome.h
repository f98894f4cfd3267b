#pragma once
// What came of one print operation's job. Internal to the library.
#include <string>

namespace print_internal {

struct JobOutcome {
    bool sent = false;       // the print server accepted the whole job
    int pages = 0;           // pages drawn or converted for it, when known
    std::string failure;     // why the job could not go to the print server
    std::string notPrinted;  // the file is of a kind nothing prints
};

}  // namespace print_internal
