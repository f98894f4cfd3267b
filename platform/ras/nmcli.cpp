/*
 * Builds the command lines for nmcli and interprets its output, exit codes and state names.
 * ProfilesArgv and ActiveArgv fix the number and order of the columns that ParseProfiles and
 * ParseActive count on, so each pair must change together. The two tables decide which profile
 * types get through and which properties hold their user name and password. No state is kept
 * between calls; FindOnPath alone looks at the file system.
 */
#include "platform/ras/nmcli.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ras/ras.h"
#include "platform/text/text.h"

namespace platform::ras::nmcli {
namespace {

// A type added here needs a row in kFields as well: without one it would be listed, but its user
// name would be skipped and a dial with a password refused.
constexpr std::string_view kDialTypes[] = {"gsm", "cdma", "pppoe", "adsl", "bluetooth", "vpn"};

// The user and password properties of a profile type: bluetooth dial-up
// networking keeps them in its gsm setting.
struct TypeFields {
    std::string_view Type;
    std::string_view User;
    std::string_view Password;
};
constexpr TypeFields kFields[] = {
    {"gsm", "gsm.username", "gsm.password"},
    {"cdma", "cdma.username", "cdma.password"},
    {"pppoe", "pppoe.username", "pppoe.password"},
    {"adsl", "adsl.username", "adsl.password"},
    {"bluetooth", "gsm.username", "gsm.password"},
    {"vpn", "vpn.user-name", "vpn.secrets.password"},
};

const TypeFields* FieldsOf(std::string_view type) {
    for (const TypeFields& f : kFields)
        if (f.Type == type)
            return &f;
    return nullptr;
}

template <typename Each>
void ForEachLine(std::string_view output, Each each) {
    while (!output.empty()) {
        size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The last line may lack its line feed: find then gives npos, the rest becomes empty and
        // the loop ends.
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            each(line);
    }
}

}  // namespace

bool IsDialType(std::string_view type) {
    for (std::string_view t : kDialTypes)
        if (t == type)
            return true;
    return false;
}

std::vector<std::string> SplitTerseLine(std::string_view line) {
    // Starts with one field, so there is always one more field than separators: "a:b:" gives
    // three, the last one empty.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // The escaped character is taken as it is, so "Home\:1:u1:gsm" gives "Home:1", "u1" and
        // "gsm". A lone backslash at the end of the line is kept.
        if (c == '\\' && i + 1 < line.size())
            fields.back() += line[++i];
        else if (c == ':')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::vector<Profile> ParseProfiles(std::string_view output) {
    std::vector<Profile> profiles;
    ForEachLine(output, [&](std::string_view line) {
        std::vector<std::string> f = SplitTerseLine(line);
        // A line with another number of fields is dropped, not guessed at, as is a profile without
        // a name, since Dial finds entries by name.
        if (f.size() == 3 && !f[0].empty() && IsDialType(f[2]))
            profiles.push_back({f[0], f[1], f[2]});
    });
    return profiles;
}

std::vector<Active> ParseActive(std::string_view output) {
    std::vector<Active> active;
    ForEachLine(output, [&](std::string_view line) {
        std::vector<std::string> f = SplitTerseLine(line);
        // Here the UUID must be there, because handles are matched by it; name and device may be
        // empty.
        if (f.size() == 5 && !f[1].empty() && IsDialType(f[2]))
            active.push_back({f[0], f[1], f[2], f[3], f[4]});
    });
    return active;
}

std::vector<std::string> ProfilesArgv() {
    // Escaping is asked for outright because SplitTerseLine depends on it: a bare colon in a name
    // would make a fourth field and lose the line.
    return {"nmcli", "--terse", "--escape", "yes", "--fields", "NAME,UUID,TYPE", "connection", "show"};
}

std::vector<std::string> ActiveArgv() {
    return {"nmcli", "--terse", "--escape", "yes", "--fields", "NAME,UUID,TYPE,DEVICE,STATE",
            "connection", "show", "--active"};
}

std::vector<std::string> SetUserArgv(const Profile& profile, const std::string& user) {
    const TypeFields* f = FieldsOf(profile.Type);
    if (f == nullptr)
        return {};
    // The word "uuid" keeps nmcli from taking the value for a profile name.
    return {"nmcli", "connection", "modify", "--temporary", "uuid", profile.Uuid, std::string(f->User), user};
}

std::vector<std::string> UpArgv(const std::string& uuid, const std::string& secrets_file, int wait_seconds) {
    std::vector<std::string> argv = {"nmcli", "--wait", std::to_string(wait_seconds), "connection", "up",
                                     "uuid", uuid};
    if (!secrets_file.empty()) {
        argv.push_back("passwd-file");
        argv.push_back(secrets_file);
    }
    return argv;
}

std::vector<std::string> DownArgv(const std::string& uuid) {
    return {"nmcli", "connection", "down", "uuid", uuid};
}

std::optional<std::string> SecretsText(std::string_view type, std::string_view password) {
    const TypeFields* f = FieldsOf(type);
    // The file holds one secret per line, so a line break would cut the password and turn the rest
    // into another line. Such a password is refused.
    if (f == nullptr || password.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    // For type "gsm" and password "1234" the line is "gsm.password:1234".
    std::string text(f->Password);
    text += ':';
    text += password;
    text += '\n';
    return text;
}

uint32_t DialError(int exit_code, std::string_view errors) {
    switch (exit_code) {
    case 0:
        return ERROR_SUCCESS;
    case 2:
        return ERROR_INVALID_PARAMETER;
    case 3:
        return ERROR_NO_ANSWER;
    case 8:
        return ERROR_RASMAN_CANNOT_INITIALIZE;
    case 10:
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    default:
        break;
    }
    // The exit code did not settle it, so the message decides. The words are English, which holds
    // because RunProcess sets LC_ALL=C. "busy" comes first and wins over a message that also
    // speaks of a password.
    if (FindNoCase(errors, "busy"))
        return ERROR_LINE_BUSY;
    if (FindNoCase(errors, "secrets") || FindNoCase(errors, "auth") || FindNoCase(errors, "password"))
        return ERROR_AUTHENTICATION_FAILURE;
    return ERROR_FROM_DEVICE;
}

uint32_t StateCode(std::string_view state) {
    if (state == "activated")
        return RASCS_Connected;
    if (state == "activating")
        return RASCS_OpenPort;
    // Unknown states end up here along with "deactivating".
    return RASCS_Disconnected;
}

bool FindOnPath(std::string_view name, std::string_view path_list) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return false;
    while (true) {
        size_t colon = path_list.find(':');
        std::string_view dir = path_list.substr(0, colon);
        // Shells read an empty entry as the current directory; here it is skipped, so
        // "/usr/bin::/bin" means two directories.
        if (!dir.empty()) {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            struct stat st {};
            // The file type is checked because directories usually carry the execute bit too and
            // would pass access. stat follows links, so a link to a program counts.
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        path_list.remove_prefix(colon + 1);
    }
}

}  // namespace platform::ras::nmcli
