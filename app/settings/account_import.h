#pragma once
#include <string>

#include "platform/registry/registry.h"

// Proposes a POP3 server, POP3 user name and SMTP server that another mail
// program of the user already knows, for the Server Info page. Sources, in
// order: the two Microsoft account stores in our registry store, Thunderbird's
// default profile, Evolution's mail sources. Each lookup walks them by itself
// and the first non-empty value wins, so the fields may come from different
// accounts or programs. Nothing is ever written; missing, unreadable or
// damaged files give empty results. Results are at most 259 bytes.
class AccountImport {
public:
    // The first non-empty value named valueName among the subkeys of keyPath,
    // in the order the store lists them. A value that is not a string reads
    // as empty. False, with an empty result, when there is none.
    static bool FindAccountValue(platform::RegistryRoot root, const char* keyPath, const char* valueName,
                                 std::string& result);

    static bool GetPOP3Server(std::string& result);
    static bool GetPOP3UserName(std::string& result);
    static bool GetSMTPServer(std::string& result);
};
