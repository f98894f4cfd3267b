#pragma once
#include <string>

// The message folder as the check cycle needs it: an absolute path to a
// folder that exists (it is made when missing) and takes new files. Empty
// when it is fit; otherwise one line naming the folder and the reason.
std::string CheckMessageFolder(const std::string& folder);

// Removes the temporary files of atomic writes (".NAME.tmp-PID-N") that a
// process killed mid-write left in the folder. Files of a process that
// still runs are left alone. The number removed.
int SweepWriteLeftovers(const std::string& folder);
