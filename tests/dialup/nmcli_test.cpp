// What the NetworkManager backend gives nmcli and how it reads the answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/ras/nmcli.h"
#include "platform/ras/ras.h"
#include "tests/support/temp_home.h"

namespace nmcli = platform::ras::nmcli;
namespace ras = platform::ras;
using Strings = std::vector<std::string>;

namespace {

// An escaped colon belongs to the field and a doubled backslash gives one. Two separators make
// three fields even if all are empty, an empty line makes one empty field, and a backslash with
// nothing after it is kept.
TEST(NmcliTest, SplitsTerseLinesWithEscapes) {
    struct Case {
        const char* line;
        Strings fields;
    };
    const Case cases[] = {
        {"a:b:c", {"a", "b", "c"}},
        {R"(My\: ISP:uuid:gsm)", {"My: ISP", "uuid", "gsm"}},
        {R"(back\\slash:x)", {R"(back\slash)", "x"}},
        {"::", {"", "", ""}},
        {"", {""}},
        {R"(trailing\)", {"trailing\\"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nmcli::SplitTerseLine(c.line), c.fields) << c.line;
}

// Dropped are the wired, wireless and wireguard types, the line without fields, the blank line and
// the gsm profile with an empty name, which no caller could dial by name. The rest keep their
// order.
TEST(NmcliTest, PhoneBookHoldsOnlyDialTypes) {
    const char* output =
        "Wired connection 1:7d0c-1:802-3-ethernet\n"
        "Home WLAN:7d0c-2:802-11-wireless\n"
        R"(T-Mobile\: Data:7d0c-3:gsm)" "\n"
        "DSL:7d0c-4:pppoe\n"
        "Office VPN:7d0c-5:vpn\n"
        "Phone DUN:7d0c-6:bluetooth\n"
        "EVDO:7d0c-7:cdma\n"
        "Line:7d0c-8:adsl\n"
        "wg0:7d0c-9:wireguard\n"
        "broken line without fields\n"
        ":7d0c-10:gsm\n"
        "\n";
    std::vector<nmcli::Profile> profiles = nmcli::ParseProfiles(output);
    Strings names;
    for (const nmcli::Profile& p : profiles)
        names.push_back(p.Name);
    EXPECT_EQ(names, (Strings{"T-Mobile: Data", "DSL", "Office VPN", "Phone DUN", "EVDO", "Line"}));
    // The first profile kept has an escaped colon in its name; the right UUID and type show that
    // it did not shift the fields.
    EXPECT_EQ(profiles[0].Uuid, "7d0c-3");
    EXPECT_EQ(profiles[0].Type, "gsm");
}

// The lines end in a carriage return and line feed. State is the last field, so a carriage return
// left on it would make "activated" unequal to the word StateCode expects. A connection still
// being activated is listed too.
TEST(NmcliTest, ActiveConnectionsOfDialTypes) {
    const char* output =
        "Wired connection 1:u1:802-3-ethernet:eth0:activated\r\n"
        "Mobile:u2:gsm:ttyUSB0:activated\r\n"
        "VPN:u3:vpn:eth0:activating\r\n";
    std::vector<nmcli::Active> active = nmcli::ParseActive(output);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].Name, "Mobile");
    EXPECT_EQ(active[0].Device, "ttyUSB0");
    EXPECT_EQ(active[0].State, "activated");
    EXPECT_EQ(active[1].Uuid, "u3");
    EXPECT_EQ(active[1].State, "activating");
}

// The order in the --fields list is the order in which ParseProfiles and ParseActive read the
// columns, and "--escape yes" produces the escapes SplitTerseLine undoes. Profiles are addressed
// by UUID, since names need not be unique.
TEST(NmcliTest, ArgumentVectors) {
    EXPECT_EQ(nmcli::ProfilesArgv(),
              (Strings{"nmcli", "--terse", "--escape", "yes", "--fields", "NAME,UUID,TYPE", "connection", "show"}));
    EXPECT_EQ(nmcli::ActiveArgv(), (Strings{"nmcli", "--terse", "--escape", "yes", "--fields",
                                            "NAME,UUID,TYPE,DEVICE,STATE", "connection", "show", "--active"}));
    EXPECT_EQ(nmcli::UpArgv("u1", "/run/x/secrets", 90),
              (Strings{"nmcli", "--wait", "90", "connection", "up", "uuid", "u1", "passwd-file", "/run/x/secrets"}));
    // An empty secrets path leaves out passwd-file altogether instead of passing an empty
    // argument.
    EXPECT_EQ(nmcli::UpArgv("u1", "", 90), (Strings{"nmcli", "--wait", "90", "connection", "up", "uuid", "u1"}));
    EXPECT_EQ(nmcli::DownArgv("u1"), (Strings{"nmcli", "connection", "down", "uuid", "u1"}));
}

// The property follows the profile's type, with two irregular cases: bluetooth uses the gsm
// setting, and vpn spells it user-name.
TEST(NmcliTest, UserNameGoesToTheTypesProperty) {
    struct Case {
        const char* type;
        const char* property;
    };
    const Case cases[] = {{"gsm", "gsm.username"},     {"cdma", "cdma.username"},
                          {"pppoe", "pppoe.username"}, {"adsl", "adsl.username"},
                          {"bluetooth", "gsm.username"}, {"vpn", "vpn.user-name"}};
    for (const Case& c : cases)
        EXPECT_EQ(nmcli::SetUserArgv({"Name", "u1", c.type}, "joe"),
                  (Strings{"nmcli", "connection", "modify", "--temporary", "uuid", "u1", c.property, "joe"}))
            << c.type;
    // A type without a user name gives an empty vector, meaning there is no command to run.
    EXPECT_TRUE(nmcli::SetUserArgv({"Name", "u1", "802-3-ethernet"}, "joe").empty());
}

// The text is property, colon, password and a line break. A colon inside the password stays
// unescaped, as in "s3cret:x".
TEST(NmcliTest, SecretsFileText) {
    EXPECT_EQ(nmcli::SecretsText("gsm", "s3cret:x"), "gsm.password:s3cret:x\n");
    EXPECT_EQ(nmcli::SecretsText("pppoe", "pw"), "pppoe.password:pw\n");
    EXPECT_EQ(nmcli::SecretsText("vpn", "pw"), "vpn.secrets.password:pw\n");
    EXPECT_EQ(nmcli::SecretsText("bluetooth", "pw"), "gsm.password:pw\n");
    // A line break would let the password write further secrets.
    EXPECT_EQ(nmcli::SecretsText("gsm", "pw\ngsm.pin:1234"), std::nullopt);
    // A lone carriage return is refused like a line feed. A type without a password property gives
    // nullopt as well.
    EXPECT_EQ(nmcli::SecretsText("gsm", "pw\r"), std::nullopt);
    EXPECT_EQ(nmcli::SecretsText("802-3-ethernet", "pw"), std::nullopt);
}

// Exit code 4 appears with three error texts and must give three different codes, so the code
// alone is not enough: a busy line, missing secrets, and any other activation failure as
// ERROR_FROM_DEVICE. Exit code 1 without a text ends in that general code too.
TEST(NmcliTest, ExitCodesBecomeServiceCodes) {
    struct Case {
        int exit_code;
        const char* errors;
        uint32_t code;
    };
    const Case cases[] = {
        {0, "", 0},
        {10, "Error: unknown connection 'x'.", ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY},
        {8, "Error: NetworkManager is not running.", ras::ERROR_RASMAN_CANNOT_INITIALIZE},
        {3, "Error: Timeout expired (90 seconds)", ras::ERROR_NO_ANSWER},
        {4, "Error: Connection activation failed: The line is busy.", ras::ERROR_LINE_BUSY},
        {4, "Error: Connection activation failed: Secrets were required, but not provided.",
         ras::ERROR_AUTHENTICATION_FAILURE},
        {4, "Error: Connection activation failed: The modem could not be found.", ras::ERROR_FROM_DEVICE},
        {2, "Error: invalid argument", ras::ERROR_INVALID_PARAMETER},
        {1, "", ras::ERROR_FROM_DEVICE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nmcli::DialError(c.exit_code, c.errors), c.code) << c.errors;
}

// A line on its way down already counts as disconnected, although nmcli may still list it.
TEST(NmcliTest, States) {
    EXPECT_EQ(nmcli::StateCode("activated"), ras::RASCS_Connected);
    EXPECT_EQ(nmcli::StateCode("activating"), ras::RASCS_OpenPort);
    EXPECT_EQ(nmcli::StateCode("deactivating"), ras::RASCS_Disconnected);
}

// Sets up three candidates of the same name: an executable file, a file without the execute bit
// and a directory.
TEST(NmcliTest, FindsAnExecutableOnThePath) {
    TempHome home;
    const std::filesystem::path bin = home.Root() / "bin";
    const std::filesystem::path plain = home.Root() / "plain";
    WriteFileBytes(bin / "nmcli", "#!/bin/sh\n");
    chmod((bin / "nmcli").c_str(), 0755);
    WriteFileBytes(plain / "nmcli", "not executable");
    chmod((plain / "nmcli").c_str(), 0644);
    // Directories normally carry the execute bit, so a check of permissions alone would take this
    // one for a program.
    std::filesystem::create_directories(home.Root() / "dir" / "nmcli");

    EXPECT_TRUE(nmcli::FindOnPath("nmcli", bin.string()));
    // Empty PATH entries and the file that cannot be run are passed over, and the search goes on
    // to the next folder.
    EXPECT_TRUE(nmcli::FindOnPath("nmcli", "::" + plain.string() + ":" + bin.string()));
    EXPECT_FALSE(nmcli::FindOnPath("nmcli", plain.string()));
    EXPECT_FALSE(nmcli::FindOnPath("nmcli", (home.Root() / "dir").string()));
    EXPECT_FALSE(nmcli::FindOnPath("nmcli", ""));
    // The file bin/nmcli does exist under this root, but a name with a slash is not looked up on
    // the path.
    EXPECT_FALSE(nmcli::FindOnPath("bin/nmcli", home.Root().string()));
}

}  // namespace
