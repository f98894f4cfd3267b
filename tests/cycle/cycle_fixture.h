/*
 * Lets a test run a whole check cycle in-process and then look at what it did. A test starts a
 * scripted server with messages built by Mail and Box, saves the account with Account, optionally
 * seeds the ledger, and calls Run. Run passes no settings, so the account reaches the cycle only
 * through what was saved beforehand. Results are then read from three sides: the list entries, the
 * subjects the hooks noted, and the command lines the server received.
 */
#pragma once
// A check cycle against the scripted POP3 server: settings in a private
// home, a list of its own, a recording tray and recording hooks in place of
// the remote commands, the filters and printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/core/message_list.h"
#include "app/retrieval/check_cycle.h"
#include "app/settings/settings.h"
#include "tests/support/recording_tray_host.h"
#include "app/tray/tray_menu.h"
#include "tests/support/fake_mail_server.h"
#include "tests/support/temp_home.h"

// A message with CRLF line ends.
inline std::string Mail(const std::string& id, const std::string& subject, const std::string& body = "Hello.\r\n") {
    std::string text = "From: Ann <ann@example.com>\r\nTo: printer@example.com\r\nSubject: " + subject + "\r\n";
    // An empty id leaves the Message-ID header out altogether, which gives a message without an
    // identifier.
    if (!id.empty())
        text += "Message-ID: <" + id + ">\r\n";
    return text + "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" + body;
}

inline FakeMailServer::Pop3Mailbox Box(std::vector<std::string> messages) {
    FakeMailServer::Pop3Mailbox box;
    box.messages = std::move(messages);
    return box;
}

// What the hooks saw, in order.
class Recorder {
public:
    // Messages whose subject holds "VELLUMO:" count as remote commands.
    CycleActions Actions() {
        // The hooks capture this Recorder by pointer, so it must outlive every copy of the
        // returned actions.
        CycleActions actions;
        actions.respondToCommand = [this](FaxListEntry& entry, TrayMenu&) {
            const std::string subject = entry.GetSubject();
            const int command = subject.find("VELLUMO:") != std::string::npos ? 1 : 0;
            Note(command ? answered : asked, subject);
            // Runs after Note has released the mutex, so a callback may call Answered() without
            // deadlocking.
            if (onRespond)
                onRespond();
            return command;
        };
        actions.shouldPrint = [this](const FaxListEntry& entry) {
            // A subject containing "decline" gives 0, so a test picks the answer through the
            // message it serves.
            return std::string(entry.GetSubject()).find("decline") == std::string::npos ? 1 : 0;
        };
        actions.print = [this](void*, FaxListEntry& entry, MultipartMessage&, TrayMenu&) {
            // The hook stands in for printing, so it has to mark the entry printed itself.
            entry.SetPrinted(1);
            Note(printed, entry.GetSubject());
        };
        return actions;
    }

    std::vector<std::string> Answered() const { return Copy(answered); }
    std::vector<std::string> Printed() const { return Copy(printed); }

    std::function<void()> onRespond;

private:
    void Note(std::vector<std::string>& to, const std::string& subject) {
        std::lock_guard<std::mutex> lock(mutex_);
        to.push_back(subject);
    }
    // Returns a copy made under the lock, so notes added later don't change what the caller holds.
    std::vector<std::string> Copy(const std::vector<std::string>& from) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return from;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> asked, answered, printed;
};

class CycleTest : public testing::Test {
protected:
    CycleTest() : list_([this] { return Folder().string(); }, 350), tray_(host_, nullptr) {
        limits_.reply = std::chrono::seconds(5);
    }

    std::filesystem::path Folder() const { return home_.Root() / "messages"; }
    std::filesystem::path LedgerFile() const { return Folder() / "MessageID.ini"; }

    // The account on the given port; DeleteOffServer as given.
    void Account(std::uint16_t port, int deleteOffServer = 0, const std::string& password = "pass") {
        Settings settings;
        settings.SetPOPServer("127.0.0.1");
        settings.SetPOPPort(port);
        settings.SetPOPUserName("user");
        settings.SetPOPPassword(password.c_str());
        settings.SetFaxList(Folder().c_str());
        settings.SetDeleteOffServer(deleteOffServer);
        settings.Save();
    }

    void WriteLedger(const std::vector<std::string>& lines) {
        // The section header comes first and each line gets a CRLF: {"a"} is written as
        // "[MessageID.ini]\r\na\r\n".
        std::string text = "[MessageID.ini]\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        WriteFileBytes(LedgerFile(), text);
    }

    CycleResult Run() { return RunCheckCycle(nullptr, list_, tray_, recorder_.Actions(), limits_); }

    // The pointers are borrowed from the list, in list order, and must not be deleted.
    std::vector<FaxListEntry*> Entries() const {
        std::vector<FaxListEntry*> entries;
        for (FaxListEntry* e = list_.Head(); e; e = list_.Next(e))
            entries.push_back(e);
        return entries;
    }

    // The commands the client sent, without their arguments for PASS.
    static std::vector<std::string> Commands(const FakeMailServer& server) {
        std::vector<std::string> lines = server.Lines();
        // Edits the local copy, so "PASS pass" becomes "PASS" while the other commands keep their
        // arguments.
        for (std::string& line : lines)
            if (line.rfind("PASS ", 0) == 0)
                line = "PASS";
        return lines;
    }

    // Matches by prefix only: "DELE 1" is also found in "DELE 10".
    static bool Sent(const FakeMailServer& server, const std::string& prefix) {
        const std::vector<std::string> lines = server.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    using Call = RecordingTrayHost::Call;
    static Call Icon(uint32_t icon, const std::string& tip) { return Call{Call::kChange, icon, tip}; }

    // Declaration order matters: members are built top to bottom, so home_ exists before the list
    // whose folder callback reads it, and host_ before the tray that refers to it.
    TempHome home_;
    MessageList list_;
    RecordingTrayHost host_;
    TrayMenu tray_;
    Recorder recorder_;
    CycleLimits limits_;
};
