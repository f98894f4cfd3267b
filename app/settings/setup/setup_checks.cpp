/*
 * Puts the dial-up binding and the POP3 client behind the plain C++ types the setup sheets use.
 * The dial-up session passes each call on to one binding that lives as long as the session. The
 * login test turns down bad input before it makes a client, then connects, logs in and reports the
 * answer to PASS.
 */
#include "app/settings/setup/setup_checks.h"

#include "app/core/dialup_binding.h"
#include "libs/internet/mail_transport.h"
#include "libs/internet/pop_client.h"
#include "libs/internet/security.h"

namespace {

class BindingSession : public DialupSession {
public:
    explicit BindingSession(const Settings& settings) : binding_(&settings) {}

    bool HasPhoneBookEntries() override { return binding_.HasPhoneBookEntries() != 0; }
    std::vector<std::string> PhoneBook() override {
        std::vector<std::string> names;
        RASENTRYNAME* list = nullptr;
        uint32_t count = 0;
        binding_.PhoneBook(&list, &count);
        // The names are copied into strings here because the list is given back to the binding
        // just below.
        for (uint32_t i = 0; list != nullptr && i < count; ++i)
            names.emplace_back(list[i].szEntryName);
        if (list != nullptr)
            binding_.FreePhoneBook(list);
        return names;
    }
    bool GoOnline(bool direct, const std::string& entry, const std::string& user,
                  const std::string& password) override {
        return binding_.GoOnline(direct ? 1 : 0, entry.c_str(), user.c_str(), password.c_str()) != 0;
    }
    void GoOfflineIfAllowed() override { binding_.GoOfflineIfAllowed(); }

private:
    DialupBinding binding_;
};

}  // namespace

std::unique_ptr<DialupSession> OpenDialupSession(const Settings& settings) {
    return std::make_unique<BindingSession>(settings);
}

LoginOutcome PopLoginTest(const LoginRequest& request, std::chrono::milliseconds stepLimit) {
    // Starts as result 0 with no text, which is what an early return hands back unless it sets a
    // reason.
    LoginOutcome outcome;
    // Never chosen: plain, as the check speaks.
    const std::optional<Security> security =
        request.security.empty() ? Security::kNone : ParseSecurity(request.security);
    if (!security) {
        outcome.response = "the security word \"" + request.security + "\" is none of none, starttls and tls";
        return outcome;
    }
    // Must come before the cast to 16 bits below, where 65646 would wrap to 110 and reach the
    // wrong port.
    if (request.port < 1 || request.port > 65535)
        return outcome;
    CPopClient client(MakeMailTransport(*security, request.certificate));
    // Set before opening so that connecting is limited too. The limit holds per step, so the whole
    // test can take several times as long.
    client.SetTimeout(stepLimit);
    // The greeting's outcome is not judged: USER and PASS tell.
    client.OpenSecure(request.server.c_str(), static_cast<std::uint16_t>(request.port), *security);
    // Over TLS the reason is what the user needs (a certificate to look
    // at, no STLS); a plain connection keeps the bare "(0)".
    if (*security != Security::kNone && !client.IsOpen()) {
        outcome.response = client.LastErrorStr();
        return outcome;
    }
    // The reply to USER is not looked at; the one to PASS decides.
    client.User(request.user.c_str());
    outcome.result = client.Pass(request.password.c_str());
    // Taken before QUIT, so the text belongs to PASS.
    outcome.response = client.SingleLineResponse();
    if (outcome.result == '+')
        client.Quit();
    return outcome;
}
