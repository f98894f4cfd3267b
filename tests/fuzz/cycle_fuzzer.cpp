// A whole check cycle against a POP3 server in memory. The first byte
// chooses: bit 0 the server (0: a mailbox whose messages are the rest of
// the input, split at "\n\x1E\n"; 1: the rest of the input as the server's
// raw output), bits 1-2 the DeleteOffServer rule, bits 3-5 the size of the
// pieces the server's bytes come in, bits 6-7 which messages are printed
// (all, none, those with an odd subject length, those with an even one).
// For the mailbox, the second byte asks for a fault: bits 0-1 none, TOP
// refused, RETR broken off or RETR unanswered; the other bits the message.
// Printing and remote commands do nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/core/message_list.h"
#include "app/retrieval/check_cycle.h"
#include "app/retrieval/header_precheck.h"
#include "app/retrieval/ledger.h"
#include "app/settings/settings.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/pop_client.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_transport.h"

namespace {

class QuietTrayHost : public TrayHost {
public:
    void Add(uint32_t, const std::string&) override {}
    void Change(uint32_t, const std::string&) override {}
    void Remove() override {}
};

constexpr std::string_view kSplit = "\n\x1E\n";

std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> messages;
    if (text.empty())
        return messages;
    for (;;) {
        const std::size_t at = text.find(kSplit);
        messages.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + kSplit.size());
    }
    return messages;
}

const std::string& MessageFolder() {
    static const std::string folder = fuzz::Folder("messages");
    return folder;
}

// The account, written to the private store when the rule changes.
void Account(int deleteOffServer) {
    static int saved = -1;
    if (saved == deleteOffServer)
        return;
    Settings settings;
    settings.SetPOPServer("pop.example.org");
    settings.SetPOPPort(110);
    settings.SetPOPUserName("user");
    settings.SetPOPPassword("pass");
    settings.SetFaxList(MessageFolder().c_str());
    settings.SetDeleteOffServer(deleteOffServer);
    settings.Save();
    saved = deleteOffServer;
}

// The ledger key of a message as the header pre-check makes it, over a
// connection of its own.
std::string KeyOf(const std::string& text) {
    auto box = std::make_shared<MemoryPop3Transport::Mailbox>();
    box->messages = {text};
    CPopClient client(std::make_unique<MemoryPop3Transport>(box));
    client.Open("pop.example.org", 110);
    client.User("user");
    client.Pass("pass");
    Ledger none{std::string()};
    std::string key;
    HeaderPreCheck(client, 1, none, &key, [](const FaxListEntry&) { return 0; });
    FUZZ_CHECK(!key.empty());
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string& folder = MessageFolder();
    const uint8_t mode = data[0];
    const bool raw = mode & 1;
    Account((mode >> 1) & 3);
    const std::size_t piece = std::size_t{1} << (((mode >> 3) & 7) * 2);
    const int printRule = mode >> 6;
    std::string_view rest = fuzz::Bytes(data + 1, size - 1);

    CycleActions actions;
    std::shared_ptr<MemoryPop3Transport::Mailbox> box;
    if (raw) {
        auto source = std::make_shared<ReplayTransport::Source>();
        source->bytes = std::string(rest);
        actions.transport = [source, piece] { return std::make_unique<ReplayTransport>(source, piece); };
    } else {
        box = std::make_shared<MemoryPop3Transport::Mailbox>();
        uint8_t fault = 0;
        if (!rest.empty()) {
            fault = static_cast<uint8_t>(rest[0]);
            rest.remove_prefix(1);
        }
        box->messages = Split(rest);
        const int n = (fault >> 2) + 1;
        switch (fault & 3) {
        case 1: box->refuseTop.insert(n); break;
        case 2: box->breakRetr.insert(n); break;
        case 3: box->silentRetr.insert(n); break;
        }
        actions.transport = [box, piece] { return std::make_unique<MemoryPop3Transport>(box, piece); };
    }
    actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
    actions.shouldPrint = [printRule](const FaxListEntry& entry) {
        const std::size_t length = std::strlen(entry.GetSubject());
        return printRule == 0 || (printRule == 2 && length % 2 == 1) || (printRule == 3 && length % 2 == 0) ? 1 : 0;
    };
    actions.print = [](void*, FaxListEntry& entry, MultipartMessage&, TrayMenu&) { entry.SetPrinted(1); };

    CycleLimits limits;
    limits.reply = std::chrono::seconds(5);

    QuietTrayHost host;
    CycleResult result;
    std::size_t listed = 0;
    {
        TrayMenu tray(host, nullptr);
        MessageList list([&folder] { return folder; }, 350);
        list.SkipPruning();
        result = RunCheckCycle(nullptr, list, tray, actions, limits);
        for (FaxListEntry* e = list.Head(); e; e = list.Next(e), ++listed) {
            // Every listed message is a file of the folder, stored whole.
            const std::string path = e->GetFilePath();
            FUZZ_CHECK(path.compare(0, folder.size() + 1, folder + "/") == 0);
            FUZZ_CHECK(FileUtil::Exists(path));
        }
    }
    if (std::getenv("VELLUMO_FUZZ_VERBOSE"))
        std::fprintf(stderr, "cycle: count %d stored %d deleted %d failed %d error %d connections %d\n",
                     result.messageCount, result.stored, result.deleted, result.failed, result.error ? 1 : 0,
                     box ? box->connections : -1);
    FUZZ_CHECK(result.ran && !result.busy);
    FUZZ_CHECK(!CheckRunning.load());
    FUZZ_CHECK(listed == static_cast<std::size_t>(result.stored));
    if (box) {
        FUZZ_CHECK(result.stored <= static_cast<int>(box->messages.size()));
        if (box->messages.empty())
            FUZZ_CHECK(result.stored == 0);
        if (((mode >> 1) & 3) == 0 || ((mode >> 1) & 3) == 3)
            FUZZ_CHECK(box->deleted.empty());
        // Nothing leaves the server before it is seen for good.
        Ledger ledger(Ledger::PathFor(folder));
        for (int n : box->deleted)
            FUZZ_CHECK(ledger.IsSeenKey(KeyOf(box->messages[static_cast<std::size_t>(n) - 1])) == 1);
    }
    fuzz::EmptyFolder(folder);
    return 0;
}
