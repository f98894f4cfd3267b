#include "app/retrieval/check_cycle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/core/message_list.h"
#include "app/retrieval/command_responder.h"
#include "app/retrieval/cycle_journal.h"
#include "app/retrieval/header_precheck.h"
#include "app/retrieval/intake.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/mail_send.h"
#include "app/retrieval/message_folder.h"
#include "app/retrieval/print_dispatch.h"
#include "app/retrieval/print_filter.h"
#include "app/retrieval/print_pipeline.h"
#include "app/retrieval/print_retries.h"
#include "app/retrieval/temp_folder.h"
#include "app/settings/settings.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/budget_transport.h"
#include "libs/internet/mail_transport.h"
#include "libs/internet/security.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"
#include "libs/internet/pop_client.h"
#include "libs/internet/transport.h"
#include "platform/instance/instance.h"
#include "platform/text/text.h"

std::atomic<bool> CheckRunning{false};

namespace {

std::atomic<bool> g_stopRequested{false};

// The worker of StartCheckCycle; joined before the next one starts.
std::mutex g_workerMutex;
std::thread g_worker;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

constexpr const char* kFileErrorTip = "File Error";
constexpr const char* kFetchErrorTip = "Fetch Error";
constexpr const char* kSettingsErrorTip = "Settings Error";
constexpr const char* kConnectionErrorTip = "Connection Error";
constexpr const char* kPrintErrorTip = "Print Error";

// The Replied word of a list record, little-endian.
constexpr std::size_t kRepliedOffset = 504;

// One visit to the mailbox. The order of the durable steps for a message:
// its text staged on disk, a "stored" journal record (the commit point: the
// message is listed and seen from here on), the text renamed into place,
// printing or answering, a "done" record, and only then DELE. The ledger
// and the list file are written once, at the end; the journal carries them
// over a kill.
class CheckCycle {
public:
    CheckCycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
               const CycleLimits& limits)
        : owner_(owner), list_(list), tray_(tray), actions_(actions), limits_(limits) {}

    CycleResult Run();
    // What is left to do when the cycle broke off with an exception.
    void Abandon();

private:
    enum class Outcome { kStored, kSkipped, kFailed, kAbort };
    // DELE commands sent in the current session: number, key, accepted.
    struct Deletion {
        int n;
        std::string key;
        bool accepted;
    };

    void Step(const char* name) {
        if (actions_.onStep)
            actions_.onStep(name);
    }
    bool Report(uint32_t kind, const std::string& response, const char* expected) {
        const bool failed = tray_.ReportStatus(kind, response, expected) != 0;
        result_.error = result_.error || failed;
        return failed;
    }
    void Problem(const char* tip, const std::string& text) {
        result_.error = true;
        result_.problems.push_back(text);
        problemTip_ = tip;
        tray_.ReportProblem(tip, text);
    }

    int Respond(FaxListEntry& entry, const MultipartMessage& message) {
        if (actions_.respondToCommand)
            return actions_.respondToCommand(entry, tray_);
        return CommandResponder(entry, OriginOf(message)).Respond(tray_);
    }
    int ShouldPrint(const FaxListEntry& entry) {
        if (actions_.shouldPrint)
            return actions_.shouldPrint(entry);
        return PrintFilter().ShouldPrint(entry);
    }
    // What print dispatch makes of the message (or the test's stand-in),
    // on whichever thread prints.
    PrintOutcome PrintNow(FaxListEntry& entry, MultipartMessage& message) {
        return actions_.printMessage ? actions_.printMessage(owner_, entry, message, tray_)
                                     : PrintMessage(owner_, &entry, message, tray_, actions_.printSystem);
    }
    // True when the message is printed: under "only messages not printed"
    // one that could not be printed stays on the server for the mail program.
    bool PrintIt(FaxListEntry& entry, MultipartMessage& message, const std::string& key) {
        if (actions_.print) {
            actions_.print(owner_, entry, message, tray_);
            return entry.GetPrinted() != 0;
        }
        return AfterPrint(entry, PrintNow(entry, message), key);
    }
    // A message that failed to print is printed again by the next checks,
    // from its stored copy, until it prints or is given up.
    bool AfterPrint(FaxListEntry& entry, const PrintOutcome& outcome, const std::string& key) {
        // Its retry, if any, is forgotten by the caller once the flag is
        // durable.
        if (entry.GetPrinted() != 0)
            return true;
        if (outcome.problems.empty())
            return false;
        const int failures = retries_->NoteFailure(entry.GetFilePath(), key);
        std::string later = "; it is printed again at the next check";
        if (failures >= PrintRetries::kMaxTries) {
            retries_->Forget(entry.GetFilePath());
            later = "; Vellumo gave up after " + std::to_string(failures) +
                    " checks: print it from the tray menu once the printer is mended";
        }
        SaveRetries();
        for (std::size_t i = 0; i < outcome.problems.size(); ++i)
            Problem(kPrintErrorTip, outcome.problems[i] + (i + 1 == outcome.problems.size() ? later : ""));
        ++result_.unprinted;
        return false;
    }
    // Messages print on a thread of their own while the session goes on,
    // unless a test prints in their place.
    bool Pipelined() const { return !actions_.print; }
    bool Finish(int n, const std::string& key, FaxListEntry& entry, bool printed);
    void CollectPrints(bool wait);
    void SaveRetries() {
        std::string error;
        if (!retries_->Save(error))
            Problem(kFileErrorTip, error);
    }
    void RetryPrinting();
    bool WantsDeletion(bool printed) const {
        const int32_t rule = settings_->GetDeleteOffServer();
        return rule == 2 || (rule == 1 && printed);
    }

    bool Recover();
    void FinishRecovered(FaxListEntry& entry, const std::string& key);
    bool Journal(CycleJournal::Stage stage, const FaxListEntry& entry, const std::string& key, bool deleteWanted);

    bool Connect(bool first);
    void Session();
    Outcome Take(int n, const std::string& key, const PreCheckNames& names);
    void FetchFailed(const std::string& key, const PreCheckNames& names, const std::string& reason);
    void Delete(int n, const std::string& key);
    void RedoDeletions(std::vector<Deletion> owed, const PreCheckFilter& filter);
    void Quit();
    void Persist();

    void* owner_;
    MessageList& list_;
    TrayMenu& tray_;
    const CycleActions& actions_;
    const CycleLimits& limits_;

    CycleResult result_;
    std::unique_ptr<Settings> settings_;
    std::string folder_;
    std::unique_ptr<Ledger> ledger_;
    std::unique_ptr<CycleJournal> journal_;
    std::unique_ptr<PrintRetries> retries_;
    std::unique_ptr<PrintPipeline> pipeline_;
    std::shared_ptr<SessionBudget> budget_;
    std::unique_ptr<CPopClient> client_;
    bool statGood_ = false;
    bool countRead_ = false;
    bool abort_ = false;
    bool journalFailed_ = false;
    // Chosen by the pre-check but not yet stored: to be looked at again.
    std::string chosen_;
    // DELE commands sent in the current session.
    std::vector<Deletion> deletedInSession_;
    bool persisted_ = false;
    // The tip of the last problem, shown again at the end: answering and
    // printing later messages changes the icon meanwhile.
    const char* problemTip_ = nullptr;
    bool quitFailed_ = false;
};

bool CheckCycle::Journal(CycleJournal::Stage stage, const FaxListEntry& entry, const std::string& key,
                         bool deleteWanted) {
    CycleJournal::Record record;
    record.stage = stage;
    record.deleteWanted = deleteWanted;
    record.key = key;
    list_record::Encode(entry, record.entry);
    // The receipt goes out at most once: a message printed again after a
    // kill has it marked as sent already.
    if (stage == CycleJournal::kStored)
        record.entry[kRepliedOffset] = 1;
    std::string error;
    if (journal_->Append(record, error))
        return true;
    Problem(kFileErrorTip, error);
    abort_ = true;
    journalFailed_ = true;
    return false;
}

// Takes back what the journal of a cycle cut short says: entries missing
// from the list, their seen marks, their final flags, and prints those that
// were stored but not handled. Everything is made durable before any new
// message is taken, so that no old record can name a new file.
bool CheckCycle::Recover() {
    std::vector<CycleJournal::Record> records;
    std::string error;
    if (!journal_->Read(records, error)) {
        Problem(kFileErrorTip, error);
        return false;
    }
    if (records.empty())
        return true;

    std::unordered_map<std::string, FaxListEntry*> byPath;
    for (FaxListEntry* e = list_.Head(); e; e = list_.Next(e))
        byPath.emplace(e->GetFilePath(), e);
    // The last record of each file counts.
    std::unordered_map<std::string, std::size_t> last;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < records.size(); ++i) {
        FaxListEntry decoded;
        list_record::Decode(records[i].entry, decoded);
        const std::string path = decoded.GetFilePath();
        if (last.emplace(path, i).second)
            order.push_back(path);
        else
            last[path] = i;
    }
    std::vector<std::pair<EntryPin, std::string>> unfinished;
    for (const std::string& path : order) {
        const CycleJournal::Record& record = records[last[path]];
        // Not stored after all (killed before the rename), or deleted since.
        if (path.empty() || !FileUtil::Exists(path))
            continue;
        FaxListEntry* entry = nullptr;
        const auto found = byPath.find(path);
        if (found == byPath.end()) {
            entry = list_.Add();
            list_record::Decode(record.entry, *entry);
            ++result_.recovered;
        } else {
            // Only the flags the cycle sets; the user's Archived stays.
            FaxListEntry decoded;
            list_record::Decode(record.entry, decoded);
            entry = found->second;
            entry->SetPrinted(decoded.GetPrinted());
            entry->SetReplied(decoded.GetReplied());
        }
        ledger_->RecordKey(record.key, 1);
        if (record.stage == CycleJournal::kDone) {
            if (record.deleteWanted)
                ledger_->MarkForDeletion(record.key);
        } else {
            unfinished.emplace_back(list_.Pin(entry), record.key);
        }
    }
    for (auto& [pin, key] : unfinished)
        if (!abort_)
            FinishRecovered(*pin.get(), key);
    Persist();
    return !result_.error;
}

// The stored copy of a listed message, parsed as intake does; the entry
// keeps its flags.
std::unique_ptr<MultipartMessage> StoredMessage(const FaxListEntry& entry) {
    std::string text = FileUtil::ReadWholeFile(entry.GetFilePath());
    mimeInitialize();
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(std::move(text)));
    parsed->Parse();
    FaxListEntry scratch;
    return Intake(scratch, std::move(parsed), entry.GetFilePath());
}

void CheckCycle::FinishRecovered(FaxListEntry& entry, const std::string& key) {
    std::unique_ptr<MultipartMessage> message = StoredMessage(entry);
    // A command may have been answered before the kill: better no second
    // answer than two.
    bool printed = false;
    if (CommandResponder(entry).ParseCommand() == kNoCommand && ShouldPrint(entry))
        printed = PrintIt(entry, *message, key);
    const bool deleteWanted = WantsDeletion(printed);
    if (Journal(CycleJournal::kDone, entry, key, deleteWanted) && deleteWanted)
        ledger_->MarkForDeletion(key);
}

// Writes the ledger, then the list; the journal goes only when both hold
// what it says.
void CheckCycle::Persist() {
    bool ok = true;
    if (ledger_->Flush() != 1) {
        Problem(kFileErrorTip, "Cannot write " + ledger_->Path() + ": " + std::strerror(errno));
        ok = false;
    }
    if (list_.Save() != 1) {
        Problem(kFileErrorTip,
                "Cannot write " + folder_ + "/" + MessageList::kFileName + ": " + std::strerror(errno));
        ok = false;
    }
    std::string error;
    if (ok && !journal_->Clear(error))
        Problem(kFileErrorTip, error);
    persisted_ = true;
}

bool CheckCycle::Connect(bool first) {
    // Never chosen: plain, as earlier versions spoke. A word this version
    // does not know must not fall back to plain.
    const std::string& word = settings_->GetPOPSecurity();
    const std::optional<Security> security = word.empty() ? Security::kNone : ParseSecurity(word);
    if (!security) {
        Problem(kSettingsErrorTip, "POPSecurity holds \"" + settings_->GetPOPSecurity() +
                                       "\", which is none of none, starttls and tls; nothing was fetched");
        return false;
    }
    std::unique_ptr<Transport> connection = actions_.transport ? actions_.transport() : nullptr;
    if (!connection)
        connection = MakeMailTransport(*security, settings_->GetPOPCertificate());
    client_ = std::make_unique<CPopClient>(std::make_unique<BudgetTransport>(std::move(connection), budget_));
    if (limits_.reply.count() > 0)
        client_->SetTimeout(limits_.reply);
    // A port the store holds out of range is no port at all; it must not
    // wrap round to another one.
    const int32_t port = settings_->GetPOPPort();
    if (port >= 1 && port <= 65535)
        client_->OpenSecure(settings_->GetPOPServer().c_str(), static_cast<std::uint16_t>(port), *security);
    // Why the connection failed is the user's to know: no such host, a
    // certificate to look at, a server without STLS.
    if (!client_->IsOpen() && client_->LastError() != CProtocolClient::kErrNoError) {
        Problem(kConnectionErrorTip, "Cannot reach the POP3 server " + settings_->GetPOPServer() + " on port " +
                                         std::to_string(port) + ": " + client_->LastErrorStr());
        return false;
    }
    if (Report(kStatusConnection, client_->SingleLineResponse(), "+OK"))
        return false;
    client_->User(settings_->GetPOPUserName().c_str());
    if (Report(kStatusPop, client_->SingleLineResponse(), "+OK"))
        return false;
    client_->Pass(settings_->GetPOPPassword().c_str());
    if (Report(kStatusPop, client_->SingleLineResponse(), "+OK"))
        return false;
    client_->Stat();
    if (Report(kStatusPop, client_->SingleLineResponse(), "+OK"))
        return false;
    if (first) {
        statGood_ = true;
        int count = 0;
        countRead_ = ReadStatCount(client_->SingleLineResponse().c_str(), count);
        result_.messageCount = countRead_ ? count : 0;
    }
    return true;
}

void CheckCycle::FetchFailed(const std::string& key, const PreCheckNames& names, const std::string& reason) {
    ++result_.failed;
    ledger_->NoteFailure(key);
    std::string text = "Could not fetch the message from " + names.sender + ", \"" + names.subject + "\"";
    if (!reason.empty())
        text += " (" + reason + ")";
    if (ledger_->Failures(key) >= kMaxRetrievalFailures)
        text += "; it stays on the server and is not tried again until \"vellumo --retry-failed\"";
    else
        text += "; it stays on the server and is tried again in the next check";
    Problem(kFetchErrorTip, text);
}

// Prints again, from their stored copies, the messages whose printing
// failed in earlier checks. One that prints now is deleted from the server
// as the rule says once the session sees it there.
void CheckCycle::RetryPrinting() {
    if (retries_->Items().empty())
        return;
    std::unordered_map<std::string, FaxListEntry*> byName;
    for (FaxListEntry* e = list_.Head(); e; e = list_.Next(e))
        if (e->GetFilePath() && *e->GetFilePath())
            byName.emplace(FileUtil::NameOf(e->GetFilePath()), e);
    const std::vector<PrintRetries::Item> items = retries_->Items();
    for (const PrintRetries::Item& item : items) {
        if (abort_ || g_stopRequested.load())
            break;
        const auto found = byName.find(item.file);
        // Deleted by the user, printed from the menu meanwhile, or no
        // longer wanted by the filters.
        if (found == byName.end() || found->second->GetPrinted() != 0 ||
            !FileUtil::Exists(found->second->GetFilePath()) || ShouldPrint(*found->second) == 0) {
            retries_->Forget(folder_ + "/" + item.file);
            continue;
        }
        EntryPin pin = list_.Pin(found->second);
        FaxListEntry& entry = *pin.get();
        std::unique_ptr<MultipartMessage> message = StoredMessage(entry);
        if (!PrintIt(entry, *message, item.key))
            continue;
        const bool deleteWanted = !item.key.empty() && WantsDeletion(true);
        if (!Journal(CycleJournal::kDone, entry, item.key, deleteWanted))
            return;
        if (deleteWanted)
            ledger_->MarkForDeletion(item.key);
        retries_->Forget(entry.GetFilePath());
    }
    SaveRetries();
}

CheckCycle::Outcome CheckCycle::Take(int n, const std::string& key, const PreCheckNames& names) {
    chosen_ = key;
    if (ledger_->Failures(key) >= kMaxRetrievalFailures)
        return Outcome::kSkipped;
    // Broken-off data also answers 0 here, never a part of the message.
    if (client_->Retr(n) != '+') {
        std::string reason = client_->SingleLineResponse();
        if (reason.empty() || !client_->IsOpen())
            reason = client_->LastErrorStr();
        FetchFailed(key, names, reason);
        return Outcome::kFailed;
    }
    // Taken over from the client: a large message is not held twice.
    CString text = client_->TakeMultiLineResponse();

    const std::string path = FileUtil::UniqueName(folder_, "txt");
    // A path cut in the list would name another file: not stored, not seen.
    if (path.size() > FileUtil::kMaxPath) {
        Problem(kFileErrorTip, "Cannot store a message: its path " + path + " is longer than " +
                                   std::to_string(FileUtil::kMaxPath) + " bytes");
        return Outcome::kAbort;
    }
    std::string staged;
    if (FileUtil::StageFile(path, text.data(), text.size(), staged) != 1) {
        Problem(kFileErrorTip, "Cannot write the message file " + path + ": " + std::strerror(errno));
        return Outcome::kAbort;
    }

    EntryPin pin = list_.AddPinned();
    FaxListEntry& entry = *pin.get();
    mimeInitialize();
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(std::move(text)));
    parsed->Parse();
    std::unique_ptr<MultipartMessage> message = Intake(entry, std::move(parsed), path);

    // The entry names no file of its own yet: its removal must not delete
    // whatever holds the name.
    auto unlist = [&] {
        entry.SetFilePath(nullptr);
        list_.Remove(&entry);
    };
    if (!Journal(CycleJournal::kStored, entry, key, false)) {
        ::unlink(staged.c_str());
        unlist();
        return Outcome::kAbort;
    }
    Step("stored");
    if (FileUtil::CommitStaged(staged, path) != 1) {
        Problem(kFileErrorTip, "Cannot write the message file " + path + ": " + std::strerror(errno));
        unlist();
        return Outcome::kAbort;
    }
    // Seen for good: the journal holds the mark until the ledger does.
    chosen_.clear();
    ledger_->ClearFailures(key);
    ++result_.stored;
    Step("committed");

    // A remote command is answered and never printed.
    const bool wantsPrint = Respond(entry, *message) == 0 && ShouldPrint(entry) != 0;
    if (wantsPrint && pipeline_) {
        // Printed while the next message is fetched; finished (and deleted
        // as the rule says) once printed.
        pipeline_->Add(PrintTask{n, key, std::move(pin), std::move(message), {}});
        CollectPrints(false);
        return Outcome::kStored;
    }
    const bool printed = wantsPrint && PrintIt(entry, *message, key);
    return Finish(n, key, entry, printed) ? Outcome::kStored : Outcome::kAbort;
}

// The last steps for a message taken in: its "done" record, then DELE as
// the rule says. False when the record could not be written.
bool CheckCycle::Finish(int n, const std::string& key, FaxListEntry& entry, bool printed) {
    Step("handled");
    const bool deleteWanted = WantsDeletion(printed);
    if (!Journal(CycleJournal::kDone, entry, key, deleteWanted))
        return false;
    Step("done");
    if (deleteWanted) {
        ledger_->MarkForDeletion(key);
        // After a session that broke, the next one deletes it where it sees it.
        if (client_ && client_->IsOpen()) {
            Delete(n, key);
            Step("dele");
        }
    }
    return true;
}

// Finishes the messages the print thread is done with, in their order;
// with wait, every message handed to it.
void CheckCycle::CollectPrints(bool wait) {
    if (!pipeline_)
        return;
    for (PrintTask& task : pipeline_->TakeDone(wait)) {
        FaxListEntry& entry = *task.pin.get();
        const bool printed = AfterPrint(entry, task.outcome, task.key);
        // Printed is printed, whatever went wrong with later messages: only
        // a journal that takes no record stops the finishing.
        if (!journalFailed_ && !Finish(task.n, task.key, entry, printed))
            abort_ = true;
    }
}

void CheckCycle::Delete(int n, const std::string& key) {
    const bool accepted = client_->Dele(n) == '+';
    deletedInSession_.push_back(Deletion{n, key, accepted});
    result_.deleted += accepted ? 1 : 0;
}

// The deletions of a session that broke are lost with it; the new session
// makes them again, each after TOP shows the same message under its number.
void CheckCycle::RedoDeletions(std::vector<Deletion> owed, const PreCheckFilter& filter) {
    for (const auto& [n, key, accepted] : owed) {
        if (!client_->IsOpen())
            return;
        std::string now;
        HeaderPreCheck(*client_, n, *ledger_, &now, filter);
        if (now == key && ledger_->IsMarkedForDeletion(key))
            Delete(n, key);
    }
}

void CheckCycle::Session() {
    if (Pipelined())
        pipeline_ = std::make_unique<PrintPipeline>(
            [this](PrintTask& task) { return PrintNow(*task.pin.get(), *task.message); });
    PreCheckFilter filter;
    if (actions_.shouldPrint)
        filter = [this](const FaxListEntry& entry) { return actions_.shouldPrint(entry); };
    std::unordered_set<std::string> onServer;
    bool wholePass = true;
    int reconnects = 0;
    int retriedTop = 0;
    for (int n = 1; n <= result_.messageCount && !abort_; ++n) {
        if (g_stopRequested.load()) {
            result_.stopped = true;
            wholePass = false;
            break;
        }
        // A broken session costs the messages after it nothing: a new one
        // goes on where it broke, within the same budget. Numbers stay valid
        // since a broken session deletes nothing.
        if (!client_->IsOpen()) {
            // What printed meanwhile is finished first: its deletion is owed
            // to the new session.
            CollectPrints(true);
            std::vector<Deletion> owed;
            owed.swap(deletedInSession_);
            if (++reconnects > limits_.reconnects || budget_->Spent() || !Connect(false)) {
                wholePass = false;
                break;
            }
            RedoDeletions(std::move(owed), filter);
        }
        std::string key;
        PreCheckNames names;
        const int take = HeaderPreCheck(*client_, n, *ledger_, &key, filter, &names);
        if (key.empty()) {
            // TOP went unanswered: once more on a new connection, then on.
            if (!client_->IsOpen() && retriedTop != n) {
                retriedTop = n;
                --n;
            }
            wholePass = false;
            continue;
        }
        onServer.insert(AsciiLowered(key));
        if (!take) {
            // Seen before; its deletion may still be owed from a session
            // that broke before its QUIT.
            if (ledger_->IsMarkedForDeletion(key) && ledger_->IsSeenKey(key))
                Delete(n, key);
            continue;
        }
        const Outcome outcome = Take(n, key, names);
        if (!chosen_.empty()) {
            ledger_->RecordKey(chosen_, 0);
            chosen_.clear();
        }
        if (outcome == Outcome::kAbort)
            abort_ = true;
    }
    CollectPrints(true);
    pipeline_.reset();
    if (abort_)
        wholePass = false;
    // Deletions owed for messages that are gone from the server are done.
    if (wholePass)
        for (const std::string& key : ledger_->DeletionKeys())
            if (onServer.count(AsciiLowered(key)) == 0)
                ledger_->ClearDeletion(key);
}

void CheckCycle::Quit() {
    // Nothing was connected (settings refused before).
    if (!client_)
        return;
    budget_->UseReserve();
    client_->Quit();
    quitFailed_ = Report(kStatusPop, client_->SingleLineResponse(), "+OK");
    if (!quitFailed_) {
        // Only a good QUIT applies the deletions.
        for (const auto& [n, key, accepted] : deletedInSession_)
            if (accepted)
                ledger_->ClearDeletion(key);
    }
    deletedInSession_.clear();
    Step("quit");
}

CycleResult CheckCycle::Run() {
    result_.ran = true;
    tray_.SetTrayIcon(kTrayChange, icon_id::kConnecting, "Connecting...");
    settings_ = std::make_unique<Settings>();
    folder_ = settings_->GetFaxList();
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    ledger_ = std::make_unique<Ledger>(Ledger::PathFor(folder_));
    journal_ = std::make_unique<CycleJournal>(folder_);
    retries_ = std::make_unique<PrintRetries>(folder_);
    tray_.ForgetNotes();
    // The reserve never eats a short budget whole.
    budget_ = std::make_shared<SessionBudget>(limits_.session, std::min(limits_.quitReserve, limits_.session / 4));

    // Nothing is fetched that could not be kept, or with settings read half.
    if (!settings_->Problem().empty()) {
        Problem(kSettingsErrorTip, settings_->Problem());
        return result_;
    }
    const std::string folderProblem = CheckMessageFolder(folder_);
    if (!folderProblem.empty()) {
        Problem(kFileErrorTip, folderProblem);
        return result_;
    }
    SweepWriteLeftovers(folder_);
    // Decoded files of a use that crashed would fill the private folder.
    SweepDecodeLeftovers();
    // Read before Recover, which may note a message that fails to print.
    {
        std::string error;
        if (!retries_->Load(error)) {
            Problem(kFileErrorTip, error);
            return result_;
        }
    }
    if (!Recover())
        return result_;

    auto binding = std::make_unique<DialupBinding>(settings_.get());
    if (!binding->GoOnline(settings_->GetDIALUPDirectConnection(), settings_->GetDIALUPPhonebookEntry().c_str(),
                           settings_->GetDIALUPUserName().c_str(), settings_->GetDIALUPPassword().c_str())) {
        Report(kStatusPop, "Unable to go online", "");
        tray_.SetTrayIcon(kTrayChange, icon_id::kError, nullptr);
    } else {
        // The receipts and replies of this check share one SMTP connection.
        SmtpReuse smtpReuse;
        const unsigned problemsBefore = tray_.ProblemCount();
        RetryPrinting();
        tray_.SetTrayIcon(kTrayChange, icon_id::kCheck, "Retrieving...");
        if (!abort_ && Connect(true)) {
            Session();
            // A receipt or a reply that was not sent was reported where it
            // failed; the check did not end well either.
            if (tray_.ProblemCount() != problemsBefore)
                result_.error = true;
            if (!result_.error)
                tray_.SetTrayIcon(kTrayChange, icon_id::kIdle, nullptr);
            else if (budget_->Spent())
                Problem(kFetchErrorTip, "The check was cut short: the server took longer than the session's limit");
        }
        Quit();
    }

    if (statGood_ && countRead_ && result_.messageCount == 0)
        ledger_->Reset();
    persisted_ = false;
    Persist();
    // A failed QUIT has the last word, as ever.
    if (problemTip_ && !quitFailed_)
        tray_.SetTrayIcon(kTrayChange, icon_id::kError, problemTip_);
    Step("saved");
    return result_;
}

void CheckCycle::Abandon() {
    result_.ran = true;
    result_.error = true;
    try {
        if (ledger_ && !chosen_.empty())
            ledger_->RecordKey(chosen_, 0);
        if (client_ && client_->IsOpen()) {
            if (budget_)
                budget_->UseReserve();
            client_->Quit();
        }
        if (ledger_ && journal_ && !persisted_)
            Persist();
        tray_.SetTrayIcon(kTrayChange, icon_id::kError, nullptr);
    } catch (...) {
        tray_.SetTrayIcon(kTrayChange, icon_id::kError, nullptr);
    }
}

// No exception leaves a cycle; whatever happens, the flag is cleared once
// everything that could be saved is.
CycleResult GuardedCycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions,
                         const CycleLimits& limits) {
    CycleResult result;
    platform::CheckLock lock;
    if (!lock.TryAcquire()) {
        result.busy = true;
        CheckRunning.store(false);
        return result;
    }
    CheckCycle cycle(owner, list, tray, actions, limits);
    try {
        result = cycle.Run();
    } catch (...) {
        cycle.Abandon();
        result.ran = true;
        result.error = true;
    }
    lock.Release();
    // A stop asked for before this point has been honoured.
    g_stopRequested.store(false);
    CheckRunning.store(false);
    return result;
}

}  // namespace

void RequestCheckStop() { g_stopRequested.store(true); }

int RetryFailedMessages() {
    Ledger ledger;
    if (ledger.Path().empty())
        return -1;
    const std::size_t count = ledger.ClearAllFailures();
    return ledger.Flush() == 1 ? static_cast<int>(count) : -1;
}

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
            const CycleResult result = GuardedCycle(owner, list, tray, actions, limits);
            guard.reset();
            if (actions.onDone)
                actions.onDone(result);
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
