#pragma once
#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class Settings;
class SheetPrompts;

// How each mail server is reached: its port, its security and a certificate
// the user trusts for it alone. Edits the record only on OK, and only once
// every field is right.
class AdvancedServerDialog : public QDialog {
public:
    AdvancedServerDialog(Settings& settings, SheetPrompts& prompts, QWidget* parent);

    // What a port field holds once it loses the focus: its digits as a
    // number (no number reads as 0), the default for 0, the result taken as
    // a signed 32-bit number and clamped to a real port.
    static int32_t PortOf(const QString& text, int32_t defaultPort);

    // The usual port of a server reached with a security word: POP3 995 for
    // "tls", else 110; SMTP 465 for "tls", 587 for "starttls", else 25. A
    // word this version does not know has the port of a plain connection.
    static int32_t DefaultPort(bool pop, const std::string& security);

    static constexpr int32_t kLowestPort = 1;
    static constexpr int32_t kHighestPort = 65535;

private:
    // The controls of one server, in a box of their own.
    struct Server {
        bool pop = true;
        QFormLayout* form = nullptr;
        QLineEdit* port = nullptr;
        QLabel* portNote = nullptr;
        QComboBox* security = nullptr;
        QLabel* warning = nullptr;
        QLineEdit* certificate = nullptr;
        // Stored without a security: shown as "none", kept empty unless
        // the user changes the choice.
        bool neverChosen = false;
    };

    // The box of one server, filled from its stored values.
    QWidget* AddServer(Server& server, int32_t port, const std::string& security, const std::string& certificate);
    // The stored word of the choice; empty for a word kept as it was stored.
    static std::string ChosenWord(const Server& server);
    // The default of the chosen security.
    static int32_t DefaultOf(const Server& server);
    // The port note and the warning for the choice.
    void ShowChoice(Server& server);
    void SecurityChanged(Server& server);
    // The typed fingerprint in stored form, empty for none; false (the user
    // told) when the field holds something else.
    bool CertificateOf(const Server& server, std::string& stored);
    void OnOk();

    Settings& settings_;
    SheetPrompts& prompts_;
    Server pop_;
    Server smtp_;
};
