#pragma once
#include <string_view>
#include <vector>

#include "app/settings/settings.h"

class FaxListEntry;

// Decides from a message's sender and subject alone whether it is printed.
// DefaultFilterPrint non-zero: print all messages except those a rule of the
// print list matches; 0: print only those a rule of the don't-print list
// matches. Stateless.
class PrintFilter {
public:
    // 1 to print, 0 not to. Reads a fresh Settings on every call, so a change
    // of rules counts from the next message on.
    int ShouldPrint(const FaxListEntry& entry) const;
    // The same with the mode and rules of the settings given.
    static int ShouldPrint(const FaxListEntry& entry, const Settings& settings);
    // The same with the mode and the list in force given.
    static int ShouldPrint(std::string_view from, std::string_view subject, int mode,
                           const std::vector<FilterEntry>& rules);

    // True when one of the rule's combinations matches the texts. Words of
    // Field and Condition other than "subject:"/"from:" and "is"/"includes"/
    // "starts with" (any letter case) never match.
    static bool RuleMatches(const FilterEntry& rule, std::string_view from, std::string_view subject);
};
