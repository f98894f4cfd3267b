#pragma once
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/setup/setup_checks.h"

// The setup wizard (run once before the program can work) and the options
// sheet are made of the same pages, which edit one Settings record.
enum class SheetMode { kWizard, kOptions };

// What a page asks of the person in front of it; tests put a script in its
// place.
class SheetPrompts {
public:
    enum class Icon { kNone, kInformation, kExclamation };
    enum class CheckEnd { kDone, kCancelled, kTimedOut };

    virtual ~SheetPrompts() = default;
    // A box with an OK button.
    virtual void Tell(const QString& caption, const QString& text, Icon icon) = 0;
    // Yes and No with the exclamation icon; true for Yes.
    virtual bool Ask(const QString& caption, const QString& text) = 0;
    // The folder the user picked, empty when none was.
    virtual QString BrowseFolder(const QString& start) = 0;
    // Runs work off the GUI thread while a progress box with a Cancel button
    // shows text. kDone once work has returned (its results may be read);
    // otherwise work may still be running and must own what it touches.
    virtual CheckEnd RunCheck(const QString& text, std::function<void()> work, std::chrono::milliseconds limit) = 0;
};

// One queue of the printing system as the printer page shows it.
struct PrinterChoice {
    std::string name;
    bool network = false;
};

// What the pages use of the machine; the defaults are the real ones.
struct SheetServices {
    std::function<std::unique_ptr<DialupSession>(const Settings&)> openDialup;
    std::function<LoginOutcome(const LoginRequest&)> popLogin;
    // The user's default printer: 1 and its name, else 0.
    std::function<int32_t(std::string& name)> defaultPrinter;
    // Every queue; 0 when the printing system cannot be asked.
    std::function<int32_t(std::vector<PrinterChoice>& printers)> printers;
    // The account another mail program knows: POP3 server, POP3 user name,
    // SMTP server, each empty when none is known.
    std::function<void(std::string& popServer, std::string& popUser, std::string& smtpServer)> importAccount;
    // Ends the program at once with status 0 (a cancelled setup).
    std::function<void()> endProgram;
    std::chrono::milliseconds dialupLimit = kDialupTestLimit;
    std::chrono::milliseconds loginLimit = kLoginTestLimit;

    static SheetServices Real();
};

// The state of the one open sheet.
struct SheetContext {
    SheetMode mode = SheetMode::kOptions;
    Settings settings;
    // Cleared by a cancel: the sheet then saves nothing.
    bool save = true;
    // Set when Back leaves the Server Info page: that leave checks nothing.
    bool back = false;
    SheetServices services;
    SheetPrompts* prompts = nullptr;

    bool Wizard() const { return mode == SheetMode::kWizard; }
};

// One page: filled from the record when entered, copied back and checked
// when left. A refusing leave has shown its message and keeps the user on
// the page with what was typed.
class SheetPage : public QWidget {
public:
    SheetPage(SheetContext& context, const QString& title);

    const QString& Title() const { return title_; }

    virtual void OnSetActive() {}
    virtual bool OnKillActive() { return true; }
    // Told before the leave when the wizard goes back from this page.
    virtual void OnWizBack() {}

protected:
    // The page's size in dialog units of its font (a quarter of the average
    // character width, an eighth of the line height).
    void SetDialogUnits(int width, int height);

    Settings& Record() { return context_.settings; }
    SheetPrompts& Prompts() { return *context_.prompts; }
    SheetContext& context_;

private:
    QString title_;
};

// Cuts a typed text to at most 259 bytes of UTF-8, never inside a character.
std::string FieldText(const QString& text);
