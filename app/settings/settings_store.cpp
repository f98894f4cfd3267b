// Load and Save of the settings record on the machine store.
#include <string>

#include "app/settings/settings.h"
#include "platform/protect/protect.h"
#include "platform/registry/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryTree;
using platform::RegistryType;
using platform::RegistryValue;

constexpr std::size_t kTextMax = 259;

// The text of a string or bytes value, up to a NUL as a C string would end
// there; false for a missing or number value.
bool ValueText(const RegistryValue* value, std::string& text) {
    if (!value || value->type == RegistryType::Number)
        return false;
    text = value->data.substr(0, value->data.find('\0'));
    return true;
}

bool ReadText(const RegistryKey& key, const std::string& name, std::string& text) {
    std::string found;
    if (!ValueText(key.FindValue(name), found) || found.size() > kTextMax)
        return false;
    text = std::move(found);
    return true;
}

void LoadText(const RegistryKey& key, const char* name, std::string& field) { ReadText(key, name, field); }

// A number value, or four bytes taken as the number they hold.
void LoadNumber(const RegistryKey& key, const char* name, int32_t& field) {
    const RegistryValue* value = key.FindValue(name);
    if (!value)
        return;
    if (value->type == RegistryType::Number) {
        field = static_cast<int32_t>(value->number);
    } else if (value->type == RegistryType::Bytes && value->data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(value->data[static_cast<std::size_t>(i)]);
        field = static_cast<int32_t>(n);
    }
}

// A stored password that cannot be taken out of its protected form (another
// user's or machine's key, a damaged value) loads as no password, and the
// first such names the key file in problem.
void LoadPassword(const RegistryKey& key, const char* name, std::string& field, std::string& problem) {
    std::string stored;
    if (!ValueText(key.FindValue(name), stored))
        return;
    std::string plain;
    if (!platform::Unprotect(stored, plain)) {
        field.clear();
        if (problem.empty())
            problem = platform::ProtectKeyProblem();
        if (problem.empty())
            problem = "password key file " + platform::ProtectKeyPath() + " does not open the stored " + name +
                      " (another key, or either changed outside Vellumo)";
        return;
    }
    if (plain.size() <= kTextMax)
        field = std::move(plain);
}

void LoadList(const RegistryKey& key, const char* prefix, std::vector<FilterEntry>& list) {
    list.clear();
    std::string text;
    for (int i = 0; ReadText(key, prefix + std::to_string(i), text); ++i)
        list.push_back(FilterEntry::FromText(text));
}

// True for prefix followed by a decimal index as Load asks for it ("0", "12",
// never "012").
bool IsListValueName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || !platform::SameRegistryName(name.substr(0, prefix.size()), prefix))
        return false;
    std::string_view index = std::string_view(name).substr(prefix.size());
    if (index.size() > 10 || (index.size() > 1 && index[0] == '0'))
        return false;
    for (char c : index)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A password in its protected form; ok is false when it could not be
// protected, and then nothing is written for it.
struct Sealed {
    std::string text;
    bool ok = true;
};

// Absent stays empty, "never chosen", as stores of earlier versions have
// it: they keep speaking as those versions did. A word this version does
// not know is kept as it is, so that connecting refuses it rather than
// going out unprotected.
void LoadSecurity(const RegistryKey& key, const char* name, std::string& word) {
    std::string stored;
    if (!ReadText(key, name, stored))
        return;
    word = KnownSecurityWord(stored.c_str()).value_or(stored);
}

Sealed Seal(const std::string& plain) {
    Sealed sealed;
    sealed.text = platform::Protect(plain);
    sealed.ok = plain.empty() || !sealed.text.empty();
    return sealed;
}

}  // namespace

void Settings::Load() {
    RegistryKey key;
    const bool found = key.Open(platform::HKEY_LOCAL_MACHINE, kSettingsKey);
    LoadProblem = key.Problem();
    if (!found) {
        LoadInstallation();
        return;
    }
    LoadText(key, "FaxList", FaxList);
    LoadText(key, "RealName", RealName);
    LoadText(key, "RealEmailAddress", RealEmailAddress);
    LoadPassword(key, "POPPassword", POPPassword, LoadProblem);
    LoadText(key, "POPServer", POPServer);
    LoadText(key, "POPUserName", POPUserName);
    LoadNumber(key, "POPPort", POPPort);
    LoadPassword(key, "SMTPPassword", SMTPPassword, LoadProblem);
    LoadText(key, "SMTPServer", SMTPServer);
    LoadText(key, "SMTPUserName", SMTPUserName);
    LoadNumber(key, "SMTPPort", SMTPPort);
    LoadNumber(key, "GoOnline", GoOnline);
    LoadNumber(key, "GoOffline", GoOffline);
    LoadNumber(key, "CheckIntervalOnline", CheckIntervalOnline);
    LoadNumber(key, "CheckIntervalOffline", CheckIntervalOffline);
    LoadSecurity(key, "POPSecurity", POPSecurity);
    LoadSecurity(key, "SMTPSecurity", SMTPSecurity);
    LoadText(key, "POPCertificate", POPCertificate);
    LoadText(key, "SMTPCertificate", SMTPCertificate);
    LoadNumber(key, "SaveCount", SaveCount);
    LoadNumber(key, "LoadAtStartup", LoadAtStartup);
    LoadNumber(key, "DedicatedAccount", DedicatedAccount);
    LoadText(key, "DIALUPPhonebookEntry", DIALUPPhonebookEntry);
    LoadNumber(key, "DIALUPDirectConnection", DIALUPDirectConnection);
    LoadText(key, "DIALUPUserName", DIALUPUserName);
    LoadPassword(key, "DIALUPPassword", DIALUPPassword, LoadProblem);
    LoadList(key, "FilterPrint", PrintFilters);
    LoadList(key, "FilterDontPrint", DontPrintFilters);
    LoadNumber(key, "DefaultFilterPrint", DefaultFilterPrint);
    LoadNumber(key, "UseDefaultPrinter", UseDefaultPrinter);
    LoadText(key, "Printer", Printer);
    LoadNumber(key, "DeleteOffServer", DeleteOffServer);
    LoadText(key, "ProgramRequestAddress", ProgramRequestAddress);
    LoadInstallation();
}

void Settings::LoadInstallation() {
    RegistryKey installation;
    if (installation.Open(platform::RegistryRoot::LocalMachine, kInstallationKey))
        LoadText(installation, "ProgramRequestAddress", ProgramRequestAddress);
}

bool Settings::Save() const {
    // Sealed before the store is locked: the first use makes the key file.
    const Sealed pop = Seal(POPPassword);
    const Sealed smtp = Seal(SMTPPassword);
    const Sealed dialup = Seal(DIALUPPassword);

    // All values in one rewrite of the store, so a reader sees either the
    // old settings or the new ones, never a mix.
    const bool written = platform::UpdateRegistry(platform::HKEY_LOCAL_MACHINE, [&](RegistryTree& t) {
        const std::string_view k = kSettingsKey;
        auto text = [&](const char* name, const std::string& v) { t.SetString(k, name, v); };
        auto number = [&](const char* name, int32_t v) { t.SetNumber(k, name, static_cast<uint32_t>(v)); };
        auto password = [&](const char* name, const Sealed& v) {
            if (v.ok)
                t.SetString(k, name, v.text);
        };
        t.CreateKey(k);
        text("FaxList", FaxList);
        text("RealName", RealName);
        text("RealEMailAddress", RealEmailAddress);
        password("POPPassword", pop);
        text("POPServer", POPServer);
        text("POPUserName", POPUserName);
        number("POPPort", POPPort);
        password("SMTPPassword", smtp);
        text("SMTPServer", SMTPServer);
        text("SMTPUserName", SMTPUserName);
        number("SMTPPort", SMTPPort);
        text("POPSecurity", POPSecurity);
        text("SMTPSecurity", SMTPSecurity);
        text("POPCertificate", POPCertificate);
        text("SMTPCertificate", SMTPCertificate);
        number("GoOnline", GoOnline);
        number("GoOffline", GoOffline);
        number("CheckIntervalOffline", CheckIntervalOffline);
        number("CheckIntervalOnline", CheckIntervalOnline);
        number("SaveCount", SaveCount);
        number("LoadAtStartup", LoadAtStartup);
        number("DedicatedAccount", DedicatedAccount);
        text("DIALUPPhonebookEntry", DIALUPPhonebookEntry);
        number("DIALUPDirectConnection", DIALUPDirectConnection);
        text("DIALUPUserName", DIALUPUserName);
        password("DIALUPPassword", dialup);

        // Only the list in force is rewritten; the other stays stored for
        // when the choice flips back. Every indexed value of the list goes,
        // not only those up to the first gap, so that an entry left beyond a
        // gap cannot come back once the list grows over the gap.
        const std::string prefix = DefaultFilterPrint ? "FilterPrint" : "FilterDontPrint";
        for (const RegistryValue& v : t.Values(k))
            if (IsListValueName(v.name, prefix))
                t.DeleteValue(k, v.name);
        const std::vector<FilterEntry>& list = DefaultFilterPrint ? PrintFilters : DontPrintFilters;
        for (std::size_t i = 0; i < list.size(); ++i)
            text((prefix + std::to_string(i)).c_str(), list[i].Text);

        number("DefaultFilterPrint", DefaultFilterPrint);
        number("UseDefaultPrinter", UseDefaultPrinter);
        text("Printer", Printer);
        number("DeleteOffServer", DeleteOffServer);
    });
    // A password that could not be sealed was not written.
    return written && pop.ok && smtp.ok && dialup.ok;
}

bool ReadRegistryString(platform::RegistryRoot root, const char* key, const char* name, std::string& text) {
    text.clear();
    if (!name)
        return false;
    RegistryKey opened;
    if (!opened.Open(root, key ? key : ""))
        return false;
    ReadText(opened, name, text);
    return !text.empty();
}

bool IsAccountSetUp() {
    RegistryKey opened;
    if (!opened.Open(platform::RegistryRoot::LocalMachine, kSettingsKey))
        return false;
    std::string text;
    return ValueText(opened.FindValue("POPPassword"), text) && !text.empty();
}
