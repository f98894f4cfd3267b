#include "app/retrieval/check_cycle.h"

#include "platform/text/text.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/core/message_list.h"
#include "app/retrieval/command_responder.h"
#include "app/retrieval/header_precheck.h"
#include "app/retrieval/intake.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/print_dispatch.h"
#include "app/retrieval/print_filter.h"
#include "app/settings/settings.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"
#include "libs/internet/pop_client.h"
#include "libs/internet/transport.h"

std::atomic<bool> CheckRunning{false};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection that gives the server a fixed budget of waiting for a whole
// session; each wait is also cut to what is left of it.
class BudgetTransport : public Transport {
public:
    BudgetTransport(std::unique_ptr<Transport> inner, milliseconds budget)
        : inner_(std::move(inner)), left_(budget) {}

    bool Connect(const std::string& host, std::uint16_t port, milliseconds limit) override {
        if (Spent())
            return false;
        const Clock::time_point start = Clock::now();
        const bool ok = inner_->Connect(host, port, std::min(limit, left_));
        Charge(start);
        return ok;
    }

    long Read(char* buffer, std::size_t size, milliseconds limit) override {
        if (Spent())
            return kReadTimedOut;
        const Clock::time_point start = Clock::now();
        const long n = inner_->Read(buffer, size, std::min(limit, left_));
        Charge(start);
        return n;
    }

    bool Write(const char* data, std::size_t size, milliseconds limit) override {
        if (Spent())
            return false;
        const Clock::time_point start = Clock::now();
        const bool ok = inner_->Write(data, size, std::min(limit, left_));
        Charge(start);
        return ok;
    }

    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    Status LastStatus() const override { return spent_ ? Status::kTimedOut : inner_->LastStatus(); }
    const std::string& ErrorText() const override { return spent_ ? kSpentText : inner_->ErrorText(); }

private:
    bool Spent() {
        if (left_.count() > 0)
            return false;
        spent_ = true;
        inner_->Close();
        return true;
    }

    void Charge(Clock::time_point start) {
        left_ -= std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }

    inline static const std::string kSpentText = "the session's time limit is spent";
    std::unique_ptr<Transport> inner_;
    milliseconds left_;
    bool spent_ = false;
};

// The worker of StartCheckCycle; joined before the next one starts.
std::mutex g_workerMutex;
std::thread g_worker;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One message of the session, once the pre-check chose it. Nothing happens
// to the server's copy or the ledger's mark until its text is on disk.
class MessageStep {
public:
    MessageStep(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
                const Settings& settings, Ledger& ledger, CPopClient& client)
        : owner_(owner), list_(list), tray_(tray), actions_(actions), settings_(settings), ledger_(ledger),
          client_(client) {}

    // 1 when the message was stored, else 0. deleted: DELE was accepted.
    int Run(int n, const std::string& key, bool& deleted);

private:
    int Respond(FaxListEntry& entry) {
        if (actions_.respondToCommand)
            return actions_.respondToCommand(entry, tray_);
        return CommandResponder(entry).Respond(tray_);
    }

    int ShouldPrint(const FaxListEntry& entry) {
        if (actions_.shouldPrint)
            return actions_.shouldPrint(entry);
        return PrintFilter().ShouldPrint(entry);
    }

    void PrintIt(FaxListEntry& entry, MultipartMessage& message) {
        if (actions_.print)
            actions_.print(owner_, entry, message, tray_);
        else
            PrintMessage(owner_, &entry, message, tray_);
    }

    // The message is to be looked at again in the next cycle; the pre-check
    // marked it chosen in memory only.
    void Unchoose(const std::string& key) { ledger_.RecordKey(key, 0); }

    void* owner_;
    MessageList& list_;
    TrayMenu& tray_;
    const CycleActions& actions_;
    const Settings& settings_;
    Ledger& ledger_;
    CPopClient& client_;
};

int MessageStep::Run(int n, const std::string& key, bool& deleted) {
    deleted = false;
    // Broken-off data also answers 0 here, never a part of the message.
    if (client_.Retr(n) != '+') {
        Unchoose(key);
        return 0;
    }
    // Taken over from the client: a large message is not held twice.
    CString text = client_.TakeMultiLineResponse();

    // Stored whole, NUL bytes and all. An empty message has nothing to lose
    // and so needs no file.
    const std::string path = FileUtil::UniqueName(settings_.GetFaxList(), "txt");
    if (path.empty() || (!text.empty() && FileUtil::WriteWholeFile(path, text) != 1)) {
        Unchoose(key);
        return 0;
    }
    // Only now is the message seen for good.
    ledger_.Flush();

    EntryPin pin = list_.AddPinned();
    FaxListEntry& entry = *pin.get();
    mimeInitialize();
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(std::move(text)));
    parsed->Parse();
    std::unique_ptr<MultipartMessage> message = Intake(entry, std::move(parsed), path);

    // A remote command is answered and never printed.
    int print = 0;
    if (Respond(entry) == 0)
        print = ShouldPrint(entry) ? 1 : 0;
    if (print)
        PrintIt(entry, *message);

    const int32_t rule = settings_.GetDeleteOffServer();
    if (rule == 2 || (rule == 1 && print))
        deleted = client_.Dele(n) == '+';
    return 1;
}

// The cycle itself. The caller has set CheckRunning; it is cleared here once
// the list is saved.
CycleResult Cycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
                  const CycleLimits& limits) {
    CycleResult result;
    result.ran = true;
    auto report = [&](uint32_t kind, const std::string& response, const char* expected) {
        const bool failed = tray.ReportStatus(kind, response, expected) != 0;
        result.error = result.error || failed;
        return failed;
    };

    tray.SetTrayIcon(kTrayChange, icon_id::kConnecting, "Connecting...");
    auto settings = std::make_unique<Settings>();
    auto binding = std::make_unique<DialupBinding>(settings.get());
    bool statGood = false;
    bool countRead = false;
    Ledger ledger(Ledger::PathFor(settings->GetFaxList()));

    if (!binding->GoOnline(settings->GetDIALUPDirectConnection(), settings->GetDIALUPPhonebookEntry().c_str(),
                           settings->GetDIALUPUserName().c_str(), settings->GetDIALUPPassword().c_str())) {
        report(kStatusPop, "Unable to go online", "");
        tray.SetTrayIcon(kTrayChange, icon_id::kError, nullptr);
    } else {
        tray.SetTrayIcon(kTrayChange, icon_id::kCheck, "Retrieving...");
        CPopClient client(std::make_unique<BudgetTransport>(std::make_unique<TcpTransport>(), limits.session));
        if (limits.reply.count() > 0)
            client.SetTimeout(limits.reply);

        // A port the store holds out of range is no port at all; it must not
        // wrap round to another one.
        const int32_t port = settings->GetPOPPort();
        if (port >= 1 && port <= 65535)
            client.Open(settings->GetPOPServer().c_str(), static_cast<std::uint16_t>(port));
        bool failed = report(kStatusConnection, client.SingleLineResponse(), "+OK");
        if (!failed) {
            client.User(settings->GetPOPUserName().c_str());
            failed = report(kStatusPop, client.SingleLineResponse(), "+OK");
        }
        if (!failed) {
            client.Pass(settings->GetPOPPassword().c_str());
            failed = report(kStatusPop, client.SingleLineResponse(), "+OK");
        }
        if (!failed) {
            client.Stat();
            failed = report(kStatusPop, client.SingleLineResponse(), "+OK");
            statGood = !failed;
        }
        if (!failed) {
            int count = 0;
            countRead = ReadStatCount(client.SingleLineResponse().c_str(), count);
            result.messageCount = countRead ? count : 0;

            MessageStep step(owner, list, tray, actions, *settings, ledger, client);
            PreCheckFilter filter;
            if (actions.shouldPrint)
                filter = [&actions](const FaxListEntry& entry) { return actions.shouldPrint(entry); };
            // Once the line is gone no later command can be answered.
            for (int n = 1; n <= result.messageCount && client.IsOpen(); ++n) {
                std::string key;
                if (!HeaderPreCheck(client, n, ledger, &key, filter))
                    continue;
                bool deleted = false;
                result.stored += step.Run(n, key, deleted);
                result.deleted += deleted ? 1 : 0;
            }
            tray.SetTrayIcon(kTrayChange, icon_id::kIdle, nullptr);
        }
        client.Quit();
        report(kStatusPop, client.SingleLineResponse(), "+OK");
    }

    if (statGood && countRead && result.messageCount == 0)
        ledger.Reset();
    ledger.Flush();
    list.Save();
    CheckRunning.store(false);
    binding.reset();
    settings.reset();
    return result;
}

// No exception leaves a cycle; whatever happens, the flag is cleared.
CycleResult GuardedCycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
                         const CycleLimits& limits) {
    try {
        return Cycle(owner, list, tray, actions, limits);
    } catch (...) {
        CheckRunning.store(false);
        CycleResult result;
        result.ran = true;
        result.error = true;
        return result;
    }
}

}  // namespace

bool ReadStatCount(const char* reply, int& count) {
    count = 0;
    if (reply == nullptr)
        return false;
    const std::string_view text(reply);
    if (!StartsWithNoCase(text, "+OK"))
        return false;
    std::size_t i = 3;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const std::size_t digits = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF)
            return false;
    }
    if (i == digits)
        return false;
    count = static_cast<int>(value);
    return true;
}

CycleResult RunCheckCycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
                          const CycleLimits& limits) {
    bool expected = false;
    if (!CheckRunning.compare_exchange_strong(expected, true))
        return CycleResult{};
    MessageList::WorkerGuard guard(list);
    return GuardedCycle(owner, list, tray, actions, limits);
}

int StartCheckCycle(void* owner, MessageList& list, TrayMenu& tray, CycleActions actions, CycleLimits limits) {
    bool expected = false;
    if (!CheckRunning.compare_exchange_strong(expected, true))
        return 0;
    std::lock_guard<std::mutex> lock(g_workerMutex);
    // The last worker has cleared the flag and has only its ending left.
    if (g_worker.joinable())
        g_worker.join();
    // Taken here, so that the list cannot go away between now and the
    // worker's first step.
    auto guard = std::make_unique<MessageList::WorkerGuard>(list);
    try {
        g_worker = std::thread([owner, &list, &tray, actions = std::move(actions), limits,
                                guard = std::move(guard)]() mutable {
            GuardedCycle(owner, list, tray, actions, limits);
            guard.reset();
        });
    } catch (const std::system_error&) {
        CheckRunning.store(false);
        return 0;
    }
    return 1;
}

void WaitForCheckCycle() {
    std::lock_guard<std::mutex> lock(g_workerMutex);
    if (g_worker.joinable())
        g_worker.join();
}
