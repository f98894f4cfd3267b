#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/core/message_list.h"
#include "app/settings/settings.h"

namespace {

int Usage(FILE* out) {
    std::fputs("Usage: vellumo [--help]\n"
               "Starts Vellumo with the stored settings and message list.\n", out);
    return out == stdout ? 0 : 2;
}

int CountEntries(const MessageList& list) {
    int n = 0;
    for (FaxListEntry* e = list.Head(); e; e = list.Next(e))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc > 1)
        return Usage(std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? stdout : stderr);

    std::string password;
    if (!ReadRegistryString(platform::RegistryRoot::LocalMachine, kSettingsKey, "POPPassword", password))
        std::puts("Vellumo is not set up yet: no POP3 password is stored.");

    Settings settings;
    std::printf("POP3 server: %s (port %d), message folder: %s\n",
                settings.GetPOPServer().empty() ? "(none)" : settings.GetPOPServer().c_str(),
                static_cast<int>(settings.GetPOPPort()),
                settings.GetFaxList().empty() ? "(none)" : settings.GetFaxList().c_str());

    MessageList list;
    list.Load();
    std::printf("Messages in the list: %d\n", CountEntries(list));

    std::puts("The tray, mailbox checks, printing and sending are not built yet; nothing more to do.");
    // Leaving main prunes and saves the list as Exit does.
    return 0;
}
