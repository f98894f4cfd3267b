// A piece's outcome is true: a printer that is missing, stopped or refusing
// jobs, or a print server that is gone, is reported with its cause and
// nothing reaches the printer; once mended, the same piece prints.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <memory>
#include <thread>

#include "libs/print/print.h"
#include "tests/print/cups_fixture.h"

namespace {

std::string NumberedLines(const std::string& stem, int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += stem + " " + std::to_string(i) + "\n";
    return body;
}

// What one piece came to.
struct Printed {
    bool hasCover = false;
    PieceReport text;        // cover sheet and text pages
    PieceReport attachment;  // a picture
    bool attachmentFailed = false;
};

// The state of the world a case sets up, mends and tears down.
struct World {
    std::string printer;
    std::unique_ptr<PrivateQueue> queue;
    std::unique_ptr<OwnPrintServer> server;
    std::string cupsServer;  // CUPS_SERVER for the pieces; empty: as it is
};

struct StateCase {
    std::string label;
    // Makes the broken world.
    std::function<void(World&)> breakIt;
    // The words the failure must hold (QUEUE stands for the printer's name).
    std::vector<std::string> words;
    // Mends it; the pieces print after.
    std::function<void(World&)> mend;
    // Breaks it only after the pieces' Print objects are made.
    bool breaksAfterOpen = false;
};

std::ostream& operator<<(std::ostream& out, const StateCase& c) {
    return out << c.label;
}

std::string Replaced(std::string text, const std::string& name) {
    std::size_t at = text.find("QUEUE");
    if (at != std::string::npos)
        text.replace(at, 5, name);
    return text;
}

void UseCaptureQueue(World& world, const std::string& stem) {
    world.queue = std::make_unique<PrivateQueue>(stem, CaptureDeviceUri());
    world.printer = world.queue->Name();
}

std::vector<StateCase> StateCases() {
    return {
        {"MissingPrinter",
         [](World& w) { w.printer = UniqueToken("missing"); },
         {"there is no printer \"QUEUE\" on the print server"},
         [](World& w) { w.queue = std::make_unique<PrivateQueue>(w.printer, CaptureDeviceUri(), "", true); }},
        {"StoppedQueue",
         [](World& w) {
             UseCaptureQueue(w, "stopped");
             ASSERT_TRUE(w.queue->Pause("paused by the states test"));
         },
         {"the printer \"QUEUE\" is stopped", "paused", "paused by the states test"},
         [](World& w) { ASSERT_TRUE(w.queue->Resume()); }},
        {"RejectingQueue",
         [](World& w) {
             UseCaptureQueue(w, "rejecting");
             ASSERT_TRUE(w.queue->Reject("closed by the states test"));
         },
         {"the printer \"QUEUE\" does not accept jobs", "closed by the states test"},
         [](World& w) { ASSERT_TRUE(w.queue->Accept()); }},
        // The queue said yes when it was read; the server refuses the job.
        {"RejectingSinceItWasRead",
         [](World& w) { ASSERT_TRUE(w.queue->Reject("closed while printing")); },
         {"the printer \"QUEUE\" did not take the job", "not accepting jobs"},
         [](World& w) { ASSERT_TRUE(w.queue->Accept()); }, true},
        {"NoPrintServer",
         [](World& w) {
             UseCaptureQueue(w, "noserver");
             w.cupsServer = (CupsStateDir() / "no-such.sock").string();
         },
         {"the print server cannot be reached for the printer \"QUEUE\""},
         [](World& w) { w.cupsServer.clear(); }},
        // The server goes away between reading the queue and the job.
        {"PrintServerStoppedSinceItWasRead",
         [](World& w) { w.server->Stop(); },
         {"the print server cannot be reached for the printer \"QUEUE\""},
         [](World& w) {
             w.server.reset();
             w.cupsServer.clear();
             UseCaptureQueue(w, "restarted");
         },
         true},
    };
}

class PrinterStatesTest : public ::testing::TestWithParam<StateCase> {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        home_ = std::make_unique<TempHome>();
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        picture_ = home_->Root() / "picture.png";
        ASSERT_TRUE(picture.save(QString::fromStdString(picture_.string()), "PNG"));
    }

    // Makes the two Print objects of a message with a picture on a thread
    // of its own (libcups reads CUPS_SERVER once per thread), lets between
    // run once both are open, then prints them.
    Printed PrintPieces(const World& world, const std::string& token, const std::function<void()>& between) {
        Printed result;
        std::thread worker([&] {
            EnvGuard server("CUPS_SERVER", world.cupsServer.empty() ? std::getenv("CUPS_SERVER")
                                                                    : world.cupsServer.c_str());
            const std::string body = NumberedLines("line " + token, 20);
            Print text(nullptr, world.printer.c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                       ("States " + token).c_str(), body.c_str(), nullptr, 0, fake_.System());
            Print picture(nullptr, world.printer.c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr,
                          nullptr, ("States " + token).c_str(), nullptr, picture_.c_str(), 1, fake_.System());
            if (between)
                between();
            result.hasCover = text.GetCoverSheet() != nullptr;
            text.PrintCoverSheet();
            text.PrintTextBody();
            picture.PrintAttachment();
            result.text = text.Report();
            result.attachment = picture.Report();
            result.attachmentFailed = picture.AttachmentFailed();
        });
        worker.join();
        return result;
    }

    std::unique_ptr<TempHome> home_;
    std::filesystem::path picture_;
    FakePrintSystem fake_;
};

TEST_P(PrinterStatesTest, TheFailureNamesItsCauseAndTheMendedPiecePrints) {
    const StateCase& c = GetParam();
    const std::string token = UniqueToken("states");
    World world;
    if (c.breaksAfterOpen) {
        if (c.label == "PrintServerStoppedSinceItWasRead") {
            world.server = std::make_unique<OwnPrintServer>();
            ASSERT_TRUE(world.server->Started());
            world.cupsServer = world.server->Socket();
            world.printer = "capture";
        } else {
            UseCaptureQueue(world, "changed");
        }
    } else {
        c.breakIt(world);
    }
    CaptureWatch watch;
    const Printed broken =
        PrintPieces(world, token, c.breaksAfterOpen ? std::function<void()>([&] { c.breakIt(world); }) : nullptr);

    for (const PieceReport* report : {&broken.text, &broken.attachment}) {
        for (const std::string& word : c.words)
            EXPECT_NE(report->failure.find(Replaced(word, world.printer)), std::string::npos)
                << word << " in: " << report->failure;
        EXPECT_EQ(report->coverPages, 0);
        EXPECT_EQ(report->textPages, 0);
        EXPECT_FALSE(report->attachmentPrinted);
        EXPECT_EQ(report->attachmentPages, 0);
        EXPECT_EQ(report->notPrinted, "");
    }
    // A printer that could not be opened is the constructor's failure, not
    // the attachment's; any other is the attachment's own.
    const bool opened = !(c.label == "MissingPrinter" || c.label == "NoPrintServer");
    EXPECT_EQ(broken.hasCover, opened);
    EXPECT_EQ(broken.attachmentFailed, opened);
    // Nothing reached the server's queue, so nothing prints later.
    if (world.queue && !world.server) {
        EXPECT_TRUE(ServerJobs(world.printer).empty()) << "a job was sent to " << world.printer;
    }
    EXPECT_FALSE(watch.WaitFor([&](const std::string& b) { return b.find(token) != std::string::npos; },
                               std::chrono::milliseconds(0))
                     .has_value());

    c.mend(world);
    const Printed mended = PrintPieces(world, token, nullptr);
    EXPECT_EQ(mended.text.failure, "");
    EXPECT_EQ(mended.attachment.failure, "");
    EXPECT_EQ(mended.text.coverPages, 1);
    EXPECT_EQ(mended.text.textPages, 1);
    EXPECT_TRUE(mended.attachment.attachmentPrinted);
    EXPECT_EQ(mended.attachment.attachmentPages, 1);
    EXPECT_FALSE(mended.attachmentFailed);
    std::optional<std::string> pages = watch.WaitForPdfText("line " + token + " 20");
    EXPECT_TRUE(pages.has_value()) << "the mended piece did not print";
}

INSTANTIATE_TEST_SUITE_P(States, PrinterStatesTest, ::testing::ValuesIn(StateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.label; });

// The same Print object prints once its stopped queue is resumed: the
// queue is asked again only after it said no.
TEST(PrinterStatesSameObjectTest, AResumedQueuePrintsTheRestOfThePiece) {
    REQUIRE_CUPS();
    const std::string token = UniqueToken("resumed");
    PrivateQueue queue("resumed", CaptureDeviceUri());
    ASSERT_TRUE(queue.Pause("paused for a moment"));
    const std::string body = NumberedLines("row " + token, 20);
    CaptureWatch watch;
    Print print(nullptr, queue.Name().c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                "Resumed", body.c_str(), nullptr, 0);
    print.PrintCoverSheet();
    EXPECT_NE(print.Report().failure.find("is stopped"), std::string::npos) << print.Report().failure;
    EXPECT_EQ(print.Report().coverPages, 0);
    EXPECT_TRUE(ServerJobs(queue.Name()).empty());
    ASSERT_TRUE(queue.Resume());
    print.PrintTextBody();
    EXPECT_EQ(print.Report().textPages, 1);
    EXPECT_TRUE(watch.WaitForPdfText("row " + token + " 20").has_value());
    // The first failure stays on record.
    EXPECT_NE(print.Report().failure.find("is stopped"), std::string::npos);
}

}  // namespace
