#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the NetworkManager backend that need no running service:
// the argument vectors given to nmcli and the reading of its terse output.
namespace platform::ras::nmcli {

// A connection profile, an entry of the phone book.
struct Profile {
    std::string Name;
    std::string Uuid;
    std::string Type;
};

// A profile that is active now.
struct Active {
    std::string Name;
    std::string Uuid;
    std::string Type;
    std::string Device;
    std::string State;  // "activating", "activated", "deactivating" ...
};

// gsm, cdma, pppoe, adsl, bluetooth and vpn: the kinds a dial-up user picks.
bool IsDialType(std::string_view type);

// One line of "nmcli -t" output into its fields (":" separates, "\:" and
// "\\" stand for ":" and "\").
std::vector<std::string> SplitTerseLine(std::string_view line);

// The profiles and the active connections of dial types, in nmcli's order.
std::vector<Profile> ParseProfiles(std::string_view output);
std::vector<Active> ParseActive(std::string_view output);

std::vector<std::string> ProfilesArgv();
std::vector<std::string> ActiveArgv();
// Sets the user name for this session only (not saved); empty when the
// profile's type keeps no user name.
std::vector<std::string> SetUserArgv(const Profile& profile, const std::string& user);
std::vector<std::string> UpArgv(const std::string& uuid, const std::string& secrets_file, int wait_seconds);
std::vector<std::string> DownArgv(const std::string& uuid);

// The content of the passwd-file that hands nmcli the password of a profile
// of this type; nothing when the password cannot be written on one line.
std::optional<std::string> SecretsText(std::string_view type, std::string_view password);

// The service's error code for a failed nmcli run (exit code and its
// standard error); 0 for exit code 0.
uint32_t DialError(int exit_code, std::string_view errors);

// RASCS_... for a state of an active connection.
uint32_t StateCode(std::string_view state);

// True when a directory of the PATH-style list holds an executable file name.
bool FindOnPath(std::string_view name, std::string_view path_list);

}  // namespace platform::ras::nmcli
