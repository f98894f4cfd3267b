#pragma once
// Shared set-up of the dispatch tests: a private settings store that names
// the station and the scripted SMTP server, a recording tray, and reading
// back what the server received.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/settings/settings.h"
#include "tests/support/recording_tray_host.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/basic_message.h"
#include "libs/internet/message.h"
#include "libs/internet/multipart_message.h"
#include "libs/internet/protocol_client.h"
#include "platform/registry/registry.h"
#include "tests/support/fake_mail_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

inline constexpr const char* kStationName = "Print Station";
inline constexpr const char* kStationAddress = "station@example.org";

// The station's settings in the test's own store: its name and address, the
// SMTP server on the given port, and the printer "office-laser" (which no
// print server has) unless edit says otherwise.
inline void StoreStation(uint16_t smtpPort, const std::function<void(Settings&)>& edit = {}) {
    Settings settings;
    settings.SetRealName(kStationName);
    settings.SetRealEmailAddress(kStationAddress);
    settings.SetSMTPServer("127.0.0.1");
    settings.SetSMTPPort(smtpPort);
    settings.SetUseDefaultPrinter(0);
    settings.SetPrinter("office-laser");
    settings.SetDIALUPDirectConnection(1);
    if (edit)
        edit(settings);
    settings.Save();
}

inline void StoreProgramRequestAddress(const std::string& address) {
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kInstallationKey,
                                            "ProgramRequestAddress", address));
}

// A mail as the server received it, read back with the mail library.
struct ReceivedMail {
    std::string from;     // header texts, decoded
    std::string to;
    std::string subject;
    std::string bcc;
    std::string text;     // the body decoded, with LF line ends
    std::string headers;  // the header block as sent
};

inline std::string WithLf(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

inline ReceivedMail ReadMail(const std::string& data) {
    CMessage* parsed = CMessage::NewMessage(data);
    parsed->Parse();
    BasicMessage message(parsed);
    ReceivedMail mail;
    mail.from = message.From();
    mail.to = message.To();
    mail.subject = message.Subject();
    mail.bcc = message.Bcc();
    mail.text = WithLf(DecodeSingleBody(message).text);
    mail.headers = message.Message().Headers().AsString();
    return mail;
}

// A stored message as print dispatch gets it.
inline std::unique_ptr<MultipartMessage> ParseMessage(const std::string& text) {
    CMessage* parsed = CMessage::NewMessage(text);
    parsed->Parse();
    return std::make_unique<MultipartMessage>(parsed);
}

// A port on which nothing listens: bound once, then let go.
inline uint16_t ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The settings store, XDG folders and SMTP time limit of one test; the tray
// the code under test reports to.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<TempHome>();
        savedTimeout_ = CProtocolClient::DefaultTimeout();
        // A client that wrongly connects where no reply will come fails soon.
        CProtocolClient::SetDefaultTimeout(std::chrono::seconds(5));
    }
    void TearDown() override {
        if (!home_)
            return;  // skipped before SetUp ran
        CProtocolClient::SetDefaultTimeout(savedTimeout_);
        home_.reset();
    }

    // The tray calls after the icon was added.
    std::vector<RecordingTrayHost::Call> TrayChanges() const {
        std::vector<RecordingTrayHost::Call> calls = host_.Calls();
        if (!calls.empty() && calls.front().kind == RecordingTrayHost::Call::kAdd)
            calls.erase(calls.begin());
        return calls;
    }

    static RecordingTrayHost::Call Change(uint32_t icon, const std::string& tip) {
        return {RecordingTrayHost::Call::kChange, icon, tip};
    }

    std::unique_ptr<TempHome> home_;
    std::chrono::milliseconds savedTimeout_{};
    RecordingTrayHost host_;
    TrayMenu tray_{host_, nullptr};
};
