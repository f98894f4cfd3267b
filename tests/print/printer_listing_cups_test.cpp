// The printer list of the setup sheet: every queue, attached here or reached
// over the network.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "libs/print/default_printer_switch.h"
#include "libs/print/ipp_session.h"
#include "libs/print/print_util.h"
#include "libs/print/printer_listing.h"
#include "tests/print/cups_fixture.h"

namespace {

// Checks how print queues become printer listings, each with a name, a device URI and a flag for
// network printers. One test feeds URIs straight to the classifier; the others ask a CUPS server,
// either the one the test command runs or an own one that CUPS_SERVER points to, through
// EnumPrinters or, one dest at a time, through ListingOf. The lookup helper returns a pointer into
// the vector it is given, or null, so a result holds only while that vector stays unchanged. Tests
// that change CUPS_SERVER do their asking on a new thread.
const PrinterListing* Find(const std::vector<PrinterListing>& printers, const std::string& name) {
    auto it = std::find_if(printers.begin(), printers.end(),
                           [&](const PrinterListing& p) { return p.name == name; });
    return it == printers.end() ? nullptr : &*it;
}

class PrinterListingCupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        ClearPrivatePrinterSettings();
    }
    // GoogleTest runs this even when an ASSERT ended the test body early, so the options file
    // written by one test is cleared before the next.
    void TearDown() override { ClearPrivatePrinterSettings(); }

    // Declared before util, which is built from it: members are initialized in this order.
    FakePrintSystem quiet;
    PrintUtil util{quiet.System()};
};

}  // namespace

TEST(PrinterListingTest, OnlyDevicesAttachedToThisMachineAreLocal) {
    // The flag is the expected answer to "is it a network device". Schemes match in any letter
    // case, and whatever has no known local scheme, even an empty string or a bare path, counts as
    // network.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"usb://HP/LaserJet%201020?serial=00CNBW123", false},
        {"USB://Brother/HL-L2350DW", false},
        {"parallel:/dev/lp0", false},
        {"serial:/dev/ttyS0?baud=9600", false},
        {"hp:/usb/HP_LaserJet_1020?serial=00CNBW123", false},
        {"file:///dev/null", false},
        {"File:/dev/null", false},
        {"ipp://printhost.example/printers/office", true},
        {"ipps://printhost.example:631/ipp/print", true},
        {"http://printhost.example:631/printers/office", true},
        {"https://printhost.example/ipp/print", true},
        {"socket://1.2.3.4:9100", true},
        {"lpd://printhost.example/queue", true},
        {"smb://server/share", true},
        {"dnssd://Office%20Printer._ipp._tcp.local/?uuid=1234", true},
        {"implicitclass://Office_Printer/", true},
        // The scheme is compared whole: a longer one that begins like a
        // local one is another backend.
        {"hpfax:/usb/HP_LaserJet_1020?serial=00CNBW123", true},
        {"usbx://HP/LaserJet", true},
        {"", true},
        {"garbage", true},
        {":usb", true},
        {"u sb://HP/LaserJet", true},
        {"/dev/usb/lp0", true},
    };
    for (const auto& [uri, network] : cases)
        EXPECT_EQ(PrintUtil::IsNetworkDeviceUri(uri), network) << '"' << uri << '"';
}

TEST_F(PrinterListingCupsTest, EveryQueueWithItsDeviceAndWhereItIs) {
    PrivateQueue local("listlocal", "file:///dev/null");
    PrivateQueue remote("listnet", "socket://127.0.0.1:9");
    // An instance is an option set of a queue, not a printer of its own.
    WriteFileBytes(print_internal::UserOptionsFile(), "Dest raw/two copies=2\n");

    // Filled beforehand to show that the call replaces the list rather than adding to it.
    std::vector<PrinterListing> printers{{"left over", "usb://left/over", false}};
    ASSERT_EQ(util.EnumPrinters(printers), 1);

    EXPECT_EQ(Find(printers, "left over"), nullptr);
    // The null check has to be an ASSERT, because the next lines read through the pointer.
    const PrinterListing* l = Find(printers, local.Name());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->deviceUri, "file:///dev/null");
    EXPECT_FALSE(l->network);
    const PrinterListing* r = Find(printers, remote.Name());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->deviceUri, "socket://127.0.0.1:9");
    EXPECT_TRUE(r->network);

    // The queues the test command's server starts with.
    for (const auto& [name, network] : std::vector<std::pair<std::string, bool>>{
             {"capture", true}, {"draft", false}, {"raw", false}, {"tuned", false}}) {
        // Counted rather than looked up: Find stops at the first match and would hide a second
        // "raw" made from the instance raw/two.
        EXPECT_EQ(std::count_if(printers.begin(), printers.end(),
                                [&](const PrinterListing& p) { return p.name == name; }),
                  1)
            << name;
        const PrinterListing* p = Find(printers, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->network, network) << name;
    }
    // In the server's order: local printers are not put first.
    std::vector<std::size_t> at;
    // The pointers are known to be set, as the loop above asserted each name. Subtracting the
    // start of the vector gives the index; gaps left by other queues do no harm, so 0, 2, 5, 6
    // would pass. Since capture is a network queue, a list with local printers first would fail.
    for (const char* name : {"capture", "draft", "raw", "tuned"})
        at.push_back(static_cast<std::size_t>(Find(printers, name) - printers.data()));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

// A dest that does not carry its device URI: the server is asked for the
// queue's, unless the queue is another server's.
TEST_F(PrinterListingCupsTest, ADestWithoutItsDeviceUri) {
    PrivateQueue local("asklocal", "file:///dev/null");
    const std::string ownUri = "ipp://localhost/printers/" + local.Name();
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::pair<const char*, std::string>> options;
        std::string deviceUri;
        bool network;
    };
    // Type 6 is 4 plus the CUPS remote bit 2, and 16777220 is 4 plus the discovered bit 0x1000000.
    // Either bit rules out asking this server, even where the queue name exists here too. When no
    // URI is found the listing keeps it empty and counts as network.
    const std::vector<Case> cases = {
        {"a queue of this server", local.Name(),
         {{"printer-type", "4"}, {"printer-uri-supported", ownUri}}, "file:///dev/null", false},
        {"nothing known of it", local.Name(), {}, "file:///dev/null", false},
        {"the dest's own device URI", local.Name(), {{"device-uri", "socket://127.0.0.1:9"}},
         "socket://127.0.0.1:9", true},
        {"shared by another server", local.Name(), {{"printer-type", "6"}, {"printer-uri-supported", ownUri}}, "",
         true},
        {"found on the network", local.Name(), {{"printer-type", "16777220"}}, "", true},
        {"a queue on another host", local.Name(),
         {{"printer-uri-supported", "ipp://printhost.example:631/printers/" + local.Name()}}, "", true},
        {"a queue this server does not know", "no-such-queue",
         {{"printer-uri-supported", "ipp://localhost/printers/no-such-queue"}}, "", true},
    };
    print_ipp::Http http = print_ipp::Connect();
    ASSERT_TRUE(http);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cups_dest_t dest{};
        // Only borrowed from the case, which outlives the dest. For that reason just the options
        // are freed below, not the dest as a whole.
        dest.name = const_cast<char*>(c.name.c_str());
        // cupsAddOption may move the array and returns the new count, so both go back into the
        // dest each time.
        for (const auto& [option, value] : c.options)
            dest.num_options = cupsAddOption(option, value.c_str(), dest.num_options, &dest.options);
        PrinterListing listing = print_internal::ListingOf(http.get(), dest);
        // Freed before the checks, so the listing must not point into the dest's options.
        cupsFreeOptions(dest.num_options, dest.options);
        EXPECT_EQ(listing.name, c.name);
        EXPECT_EQ(listing.deviceUri, c.deviceUri);
        EXPECT_EQ(listing.network, c.network);
    }
}

TEST_F(PrinterListingCupsTest, AServerWithoutPrintersListsNone) {
    OwnPrintServer server;
    ASSERT_TRUE(server.Started());
    EnvGuard cupsServer("CUPS_SERVER", server.Socket().c_str());
    // Comes after the guard, because lpadmin follows CUPS_SERVER and has to delete the queues of
    // the test's own server.
    for (const char* queue : {"capture", "raw", "tuned", "draft", "pdfdriver", "stopped", "rejecting"})
        ASSERT_EQ(RunProgram({"lpadmin", "-x", queue}), 0) << queue;
    // libcups reads its server once per thread: ask from a fresh one.
    std::thread worker([&] {
        std::vector<PrinterListing> printers{{"left over", "", false}};
        // An empty list is still a success: 1 here, against 0 when no server answers.
        EXPECT_EQ(PrintUtil(quiet.System()).EnumPrinters(printers), 1);
        // Printers found on the network may still show, never a queue.
        for (const PrinterListing& p : printers) {
            EXPECT_NE(p.name, "left over");
            EXPECT_TRUE(p.network) << p.name;
        }
    });
    // Joined while the guard and the server still exist, since the worker depends on both.
    worker.join();
}

TEST_F(PrinterListingCupsTest, NoPrintServerFailsAtOnce) {
    EnvGuard gone("CUPS_SERVER", (CupsStateDir() / "no-such.sock").c_str());
    std::thread worker([&] {
        std::vector<PrinterListing> printers{{"left over", "", false}};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(util.EnumPrinters(printers), 0);
        // Not even the time a connection may take.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(print_ipp::kConnectMilliseconds));
        // A failed call must also drop the old entries, so a caller never shows a stale list.
        EXPECT_TRUE(printers.empty());
    });
    worker.join();
}
