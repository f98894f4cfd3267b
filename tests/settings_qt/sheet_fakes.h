#pragma once
// A dial-up line and a POP3 server for the pages, recording what the pages
// ask of them.
#include <memory>
#include <string>
#include <vector>

#include "app/settings/qt/sheet_page.h"

struct FakeLine {
    std::vector<std::string> book;  // the phone book, in its own order
    bool online = true;             // what dialling comes to
    std::vector<std::string> calls;
};

class FakeDialupSession : public DialupSession {
public:
    explicit FakeDialupSession(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    bool HasPhoneBookEntries() override { return !line_->book.empty(); }
    std::vector<std::string> PhoneBook() override { return line_->book; }
    bool GoOnline(bool direct, const std::string& entry, const std::string& user,
                  const std::string& password) override {
        line_->calls.push_back("online direct=" + std::to_string(direct) + " " + entry + " " + user + " " + password);
        return direct || line_->online;
    }
    void GoOfflineIfAllowed() override { line_->calls.push_back("offline"); }

private:
    std::shared_ptr<FakeLine> line_;
};

struct FakeServer {
    LoginOutcome outcome{'+', "+OK Logged in."};
    std::vector<LoginRequest> logins;
};

// Services over the fakes; nothing of the machine is asked.
inline SheetServices FakeServices(std::shared_ptr<FakeLine> line, std::shared_ptr<FakeServer> server) {
    SheetServices services;
    services.openDialup = [line](const Settings&) { return std::make_unique<FakeDialupSession>(line); };
    services.popLogin = [server](const LoginRequest& request) {
        server->logins.push_back(request);
        return server->outcome;
    };
    return services;
}
