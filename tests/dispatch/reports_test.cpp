// The report texts and the file types the station says it prints.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/retrieval/reports.h"
#include "tests/dispatch/dispatch_fixture.h"

namespace {

// Checks the two reports the station gives about itself, its file types and its printer, as exact
// texts. The extension list is worked out from a mime.types file and a flag for office documents;
// the file type report obtains that flag by looking for soffice on PATH and drops the list when
// the registry says a viewer for everything is installed. The tests therefore set PATH, registry
// and settings before they ask for a report.
const std::string kMimeTypes = std::string(VELLUMO_DISPATCH_FIXTURES) + "/mime.types";

using Extensions = std::vector<std::string>;

// Text and HTML are drawn by Vellumo itself; archives never print.
TEST(PrintableExtensionsTest, PageDescriptionsPicturesAndTextWithoutOffice) {
    EXPECT_EQ(PrintableExtensions(kMimeTypes, false),
              (Extensions{"ai", "eps", "gif", "htm", "html", "jpe", "jpeg", "jpg", "pdf", "png", "ps", "svg", "svgz",
                          "text", "tif", "tiff", "txt"}));
}

TEST(PrintableExtensionsTest, OfficeDocumentsWhenLibreOfficeIsThere) {
    // The 17 extensions of the test before plus doc, docx, dot and odt, in alphabetical order, 21
    // in all.
    EXPECT_EQ(PrintableExtensions(kMimeTypes, true),
              (Extensions{"ai", "doc", "docx", "dot", "eps", "gif", "htm", "html", "jpe", "jpeg", "jpg", "odt",
                          "pdf", "png", "ps", "svg", "svgz", "text", "tif", "tiff", "txt"}));
}

TEST(PrintableExtensionsTest, AMissingFileGivesNone) {
    // Even txt and html are absent: they too come from the file and are not built in.
    EXPECT_TRUE(PrintableExtensions("/nonexistent/mime.types", true).empty());
}

class FileTypeReportTest : public DispatchTest {
protected:
    std::string Opening() const {
        return std::string("\n\n") + kStationName + " at " + kStationAddress + " supports:\n\n";
    }
    // A PATH of one folder, with or without an executable soffice in it.
    std::string PathWithOffice(bool office) {
        // Two folder names, so that one PATH can hold both kinds side by side.
        std::filesystem::path bin = home_->Root() / (office ? "with-office" : "without-office");
        std::filesystem::create_directories(bin);
        if (office) {
            WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
            // The lookup is for an executable, so the script needs its execute bit.
            chmod((bin / "soffice").c_str(), 0755);
        }
        return bin.string();
    }
};

TEST_F(FileTypeReportTest, OneLinePerPrintableExtension) {
    StoreStation(25);
    // Replaces the whole PATH, so an office suite installed on the test machine cannot change the
    // result.
    ScopedEnv path("PATH", PathWithOffice(false));
    EXPECT_FALSE(OfficeOnPath());
    Settings settings;
    std::string expected = Opening();
    for (const char* ext : {"ai", "eps", "gif", "htm", "html", "jpe", "jpeg", "jpg", "pdf", "png", "ps", "svg",
                            "svgz", "text", "tif", "tiff", "txt"})
        expected += std::string("File type: .") + ext + "\n";
    EXPECT_EQ(FileTypeReport(settings, kMimeTypes), expected);
}

TEST_F(FileTypeReportTest, OfficeTypesJoinWhenSofficeIsOnPath) {
    StoreStation(25);
    // The folder with soffice comes second, so the search must go on past one without it.
    ScopedEnv path("PATH", PathWithOffice(false) + ":" + PathWithOffice(true));
    EXPECT_TRUE(OfficeOnPath());
    Settings settings;
    const std::string report = FileTypeReport(settings, kMimeTypes);
    EXPECT_NE(report.find("File type: .docx\n"), std::string::npos) << report;
    EXPECT_NE(report.find("File type: .odt\n"), std::string::npos) << report;
}

TEST_F(FileTypeReportTest, QuickViewPlusInstalledPrintsEverything) {
    StoreStation(25);
    const char* key = "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion";
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, key, "InstallStatus", 1));
    Settings settings;
    EXPECT_EQ(FileTypeReport(settings, kMimeTypes), Opening() + "All file types can be printed!\n");
    // Present but not installed: the list again.
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, key, "InstallStatus", 0));
    // The same Settings object gives another answer now, so the status is read anew for each
    // report.
    EXPECT_NE(FileTypeReport(settings, kMimeTypes).find("File type: .pdf\n"), std::string::npos);
}

TEST_F(DispatchTest, TheDriverReportNamesThePrinterAndKeepsItAsCurrent) {
    StoreStation(25, [](Settings& s) { s.SetPrinter("Laser 4 (2nd floor)"); });
    Settings settings;
    EXPECT_EQ(DriverReport(settings), std::string("\n\n") + kStationName + " at " + kStationAddress +
                                          " is using:\n\nPrinter name: Laser 4 (2nd floor)\n");
    // The report also changes the settings it is given: the printer it named is now the current
    // one.
    EXPECT_EQ(settings.GetCurrentPrinter(), "Laser 4 (2nd floor)");
}

}  // namespace
