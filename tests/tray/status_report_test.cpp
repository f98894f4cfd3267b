#include <gtest/gtest.h>
#include <string>

#include "tests/support/recording_tray_host.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_menu.h"

namespace {

using Call = RecordingTrayHost::Call;

struct StatusCase {
    uint32_t kind;
    const char* response;  // null: no response at all
    const char* expected;
    const char* tip;  // null: good, nothing shown
};

const StatusCase kCases[] = {
    // POP3 replies against "+OK".
    {kStatusPop, "+OK 2 messages", "+OK", nullptr},
    {kStatusPop, "+ok ready", "+OK", nullptr},
    {kStatusPop, "+Ok", "+OK", nullptr},
    {kStatusPop, "-ERR invalid password", "+OK", "POP Error"},
    {kStatusPop, "+O", "+OK", "POP Error"},
    {kStatusPop, " +OK", "+OK", "POP Error"},
    {kStatusConnection, "-ERR go away", "+OK", "Connection Error"},
    // SMTP replies: only the expected text's length is compared.
    {kStatusSmtp, "250 2.1.0 Ok and more text", "250", nullptr},
    {kStatusSmtp, "2500", "250", nullptr},
    {kStatusSmtp, "25", "250", "SMTP Error"},
    {kStatusSmtp, "", "250", "SMTP Error"},
    {kStatusSmtp, nullptr, "250", "SMTP Error"},
    {kStatusSmtp, "354 go ahead", "354", nullptr},
    {kStatusSmtp, "221 bye", "221", nullptr},
    {kStatusSmtp, "550 no such user", "250", "SMTP Error"},
    // The mail library's connect text.
    {kStatusConnection, "No Error", "no error", nullptr},
    {kStatusConnection, "Connection refused", "no error", "Connection Error"},
    // Going online failed: an empty expected text never matches.
    {kStatusPop, "Unable to go online", "", "POP Error"},
    {kStatusConnection, "Unable to go online", "", "Connection Error"},
    {kStatusConnection, "Unable to go online", nullptr, "Connection Error"},
    // End of a send session.
    {kStatusIdleTime, "Done...", "Done...", nullptr},
    {kStatusIdleTime, "Dropped", "Done...", "IDLE Time Error"},
    // The other kinds' names.
    {kStatusError, "x", "+OK", "Error"},
    {kStatusPrint, "x", "+OK", "Print Error"},
    {6, "x", "+OK", "Unknown Error"},
    {7, "x", "+OK", "Unknown Error"},
    {0xFFFFFFFFu, "x", "+OK", "Unknown Error"},
    // Only A to Z fold: other bytes must match exactly.
    {kStatusPop, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "POP Error"},
};

TEST(ReportStatus, JudgesRepliesAndShowsTheKindsTip) {
    for (const StatusCase& c : kCases) {
        RecordingTrayHost host;
        TrayMenu tray(host, nullptr);
        host.Clear();
        const std::string label = std::string(c.response ? c.response : "(null)") + " / " +
                                  (c.expected ? c.expected : "(null)") + " kind " + std::to_string(c.kind);
        int result = tray.ReportStatus(c.kind, c.response, c.expected);
        if (c.tip == nullptr) {
            EXPECT_EQ(result, 0) << label;
            EXPECT_TRUE(host.Calls().empty()) << label;
        } else {
            EXPECT_EQ(result, 1) << label;
            EXPECT_EQ(host.Calls(), (std::vector<Call>{{Call::kChange, 200, c.tip}})) << label;
        }
        // The same through the string forms.
        host.Clear();
        int again = tray.ReportStatus(c.kind, std::string(c.response ? c.response : ""),
                                      std::string(c.expected ? c.expected : ""));
        EXPECT_EQ(again, result) << label;
        EXPECT_EQ(host.Calls().size(), c.tip ? 1u : 0u) << label;
    }
}

TEST(ReportStatus, ErrorStaysUntilTheNextChange) {
    RecordingTrayHost host;
    TrayMenu tray(host, nullptr);
    tray.ReportStatus(kStatusPop, "-ERR", "+OK");
    tray.ReportStatus(kStatusPop, "+OK", "+OK");  // a good reply changes nothing
    EXPECT_EQ(host.Last(), (Call{Call::kChange, 200, "POP Error"}));
    tray.SetTrayIcon(kTrayChange, 175);
    EXPECT_EQ(host.Last(), (Call{Call::kChange, 175, "Vellumo"}));
}

}  // namespace
