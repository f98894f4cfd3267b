#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

// One stored print filter: the text as stored and its three tab-separated
// parts (header selector, comparison word, text looked for).
struct FilterEntry {
    std::string Text;       // at most 259 bytes
    std::string Field;      // before the first tab, at most 19 bytes
    std::string Condition;  // between the first and second tab, at most 19 bytes
    std::string Value;      // after the second tab, at most 49 bytes

    // Builds an entry from a stored text, splitting it at tabs; a missing
    // part is empty, a part longer than its width is cut to it.
    static FilterEntry FromText(const std::string& text);
};

// Which of the two filter lists: chosen the way DefaultFilterPrint chooses.
enum FilterListSelector : int { DontPrintList = 0, PrintList = 1 };

// The in-memory image of the key SOFTWARE\Korvath\Vellumo of the machine
// store. Construct one where a setting is needed and drop it afterwards, so a
// change saved by the setup sheets is seen at the next use. Not shared between
// threads.
class Settings {
public:
    Settings();  // initial values, Load, then the five fixed values
    Settings(const Settings&) = default;
    Settings& operator=(const Settings&) = default;
    ~Settings() = default;

    void Load();
    // Writes nothing to a store that cannot be read whole: a damaged file is
    // kept as it is for the user to look at. False when the store could not
    // be written or a password could not be sealed (it is then not stored).
    bool Save() const;

    // Empty when the last Load read the store whole (or found none) and
    // every stored password opened with the key file. Otherwise one line
    // naming the store file or the key file and what is wrong with it; the
    // values that could be read are loaded all the same.
    const std::string& Problem() const { return LoadProblem; }

    // Getters: texts are the record's own.
    const std::string& GetFaxList() const { return FaxList; }
    const std::string& GetRealName() const { return RealName; }
    const std::string& GetRealEmailAddress() const { return RealEmailAddress; }
    const std::string& GetPOPServer() const { return POPServer; }
    int32_t GetPOPPort() const { return POPPort; }
    const std::string& GetPOPUserName() const { return POPUserName; }
    const std::string& GetPOPPassword() const { return POPPassword; }
    const std::string& GetSMTPServer() const { return SMTPServer; }
    int32_t GetSMTPPort() const { return SMTPPort; }
    const std::string& GetSMTPUserName() const { return SMTPUserName; }
    const std::string& GetSMTPPassword() const { return SMTPPassword; }
    // How each server is reached: "none", "starttls" or "tls"; see
    // KnownSecurityWord. Empty when the user never chose: stores of earlier
    // versions, which spoke plain POP3 and plain SMTP without a login.
    const std::string& GetPOPSecurity() const { return POPSecurity; }
    const std::string& GetSMTPSecurity() const { return SMTPSecurity; }
    // The SHA-256 fingerprint of a certificate the user trusts for that
    // server alone; empty for none.
    const std::string& GetPOPCertificate() const { return POPCertificate; }
    const std::string& GetSMTPCertificate() const { return SMTPCertificate; }
    int32_t GetGoOnline() const { return GoOnline; }
    int32_t GetGoOffline() const { return GoOffline; }
    int32_t GetCheckIntervalOnline() const { return CheckIntervalOnline; }
    int32_t GetCheckIntervalOffline() const { return CheckIntervalOffline; }
    int32_t GetSaveCount() const { return SaveCount; }
    int32_t GetLoadAtStartup() const { return LoadAtStartup; }
    int32_t GetDedicatedAccount() const { return DedicatedAccount; }
    int32_t GetDIALUPDirectConnection() const { return DIALUPDirectConnection; }
    const std::string& GetDIALUPPhonebookEntry() const { return DIALUPPhonebookEntry; }
    const std::string& GetDIALUPUserName() const { return DIALUPUserName; }
    const std::string& GetDIALUPPassword() const { return DIALUPPassword; }
    int32_t GetDefaultFilterPrint() const { return DefaultFilterPrint; }
    int32_t GetUseDefaultPrinter() const { return UseDefaultPrinter; }
    const std::string& GetPrinter() const { return Printer; }
    const std::string& GetCurrentPrinter() const { return CurrentPrinter; }
    int32_t GetDeleteOffServer() const { return DeleteOffServer; }
    // Provided by the installation (the value "ProgramRequestAddress" of
    // kInstallationKey, else of the settings key as stores of earlier
    // versions hold it); never written by Save.
    const std::string& GetProgramRequestAddress() const { return ProgramRequestAddress; }

    // Text setters: absent or empty clears the field.
    void SetFaxList(const char* text);
    void SetRealName(const char* text);
    void SetRealEmailAddress(const char* text);
    void SetPOPUserName(const char* text);
    void SetPOPPassword(const char* text);
    void SetSMTPUserName(const char* text);
    void SetSMTPPassword(const char* text);
    // The same, and true when a non-empty name was stored.
    bool SetPOPServer(const char* text);
    bool SetSMTPServer(const char* text);
    // A security word other than those of KnownSecurityWord is not taken;
    // an empty one returns to "never chosen".
    bool SetPOPSecurity(const char* word);
    bool SetSMTPSecurity(const char* word);
    void SetPOPCertificate(const char* text);
    void SetSMTPCertificate(const char* text);
    // Absent or empty leaves the entry name as it was.
    void SetDIALUPPhonebookEntry(const char* text);
    // Copied unchanged, empty included.
    void SetDIALUPUserName(const char* text);
    void SetDIALUPPassword(const char* text);
    void SetPrinter(const char* text);
    // Working field, never stored.
    void SetCurrentPrinter(const char* text);

    // Numeric setters: plain assignment.
    void SetPOPPort(int32_t v) { POPPort = v; }
    void SetSMTPPort(int32_t v) { SMTPPort = v; }
    void SetGoOffline(int32_t v) { GoOffline = v; }
    void SetLoadAtStartup(int32_t v) { LoadAtStartup = v; }
    void SetDIALUPDirectConnection(int32_t v) { DIALUPDirectConnection = v; }
    void SetDefaultFilterPrint(int32_t v) { DefaultFilterPrint = v; }
    void SetUseDefaultPrinter(int32_t v) { UseDefaultPrinter = v; }
    void SetDeleteOffServer(int32_t v) { DeleteOffServer = v; }

    // The filter lists, selected as DefaultFilterPrint selects them.
    int GetFilterCount(int list) const;
    const FilterEntry* GetFilter(int list, int index) const;  // null past the count
    // Grows the list to index + 1 when needed; a negative index, or one of
    // kMaxFilters or more, is ignored.
    void SetFilter(int list, int index, const char* text);
    static constexpr int kMaxFilters = 10000;
    void ClearFilters(int list);

private:
    // The installation's values, whether the settings key is there or not.
    void LoadInstallation();
    std::vector<FilterEntry>& List(int list);
    const std::vector<FilterEntry>& List(int list) const;

    std::string FaxList;
    std::string RealName;
    std::string RealEmailAddress;
    std::string POPServer;
    int32_t POPPort = 110;
    std::string POPUserName;
    std::string POPPassword;
    std::string SMTPServer;
    int32_t SMTPPort = 25;
    std::string SMTPUserName;
    std::string SMTPPassword;
    std::string POPSecurity;
    std::string SMTPSecurity;
    std::string POPCertificate;
    std::string SMTPCertificate;
    int32_t GoOnline = 0;
    int32_t GoOffline = 0;
    int32_t CheckIntervalOnline = 0;
    int32_t CheckIntervalOffline = 0;
    int32_t SaveCount = 0;
    int32_t LoadAtStartup = 0;
    int32_t DedicatedAccount = 0;
    int32_t DIALUPDirectConnection = 1;
    std::string DIALUPPhonebookEntry;
    std::string DIALUPUserName;
    std::string DIALUPPassword;
    std::vector<FilterEntry> PrintFilters;
    std::vector<FilterEntry> DontPrintFilters;
    int32_t DefaultFilterPrint = 1;
    int32_t UseDefaultPrinter = 1;
    std::string Printer;
    std::string CurrentPrinter;
    int32_t DeleteOffServer = 0;
    std::string ProgramRequestAddress;
    std::string LoadProblem;
};

// The stored words of POPSecurity and SMTPSecurity, lower case: "none",
// "starttls" or "tls", or empty for "never chosen". None for any other word
// (letter case ignored).
std::optional<std::string> KnownSecurityWord(const char* word);

// The machine store key that holds every setting.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Korvath\\Vellumo";
// What the installation provides (ProgramRequestAddress): beside the
// settings key, so that deleting that key (a cancelled setup) keeps it.
inline constexpr const char* kInstallationKey = "SOFTWARE\\Korvath\\Vellumo Installation";

// One string value of the store (at most 259 bytes) into text; true when the
// text is non-empty. The text is empty when the key or value is missing or
// longer than 259 bytes.
bool ReadRegistryString(platform::RegistryRoot root, const char* key, const char* name, std::string& text);

// Whether the account was ever set up: the store holds a non-empty
// "POPPassword". Its protected form may be longer than ReadRegistryString
// takes, so the value's presence is what counts, not its length.
bool IsAccountSetUp();
