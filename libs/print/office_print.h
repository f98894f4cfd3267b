#pragma once
// Office documents made into PDF by LibreOffice: "soffice --headless
// --convert-to pdf --outdir FOLDER FILE", with a profile of our own and a
// private folder for the result, run to its end with a time limit. That
// works with LibreOffice's packages without a desktop (-nogui), where
// printing from the command line prints nothing. Success is a complete
// PDF, never an exit status.
#include <chrono>
#include <string>
#include <vector>

#include "libs/print/print_system.h"

namespace print_office {

// How long one document may take. A long document on a slow machine, with a
// fresh profile to set up first, takes a minute or two; ten minutes still
// ends a LibreOffice that hangs (on a broken file, or on a dialog nobody
// sees) without cutting a real job short.
inline constexpr std::chrono::milliseconds kTimeLimit = std::chrono::minutes(10);

// The folder of our LibreOffice profile: $XDG_CACHE_HOME/vellumo/office-profile
// (~/.cache when XDG_CACHE_HOME is unset or not absolute). Empty when there
// is no home to put it in.
std::string ProfileDir();

// "file://" and the path, as LibreOffice's -env:UserInstallation takes it.
std::string FileUrl(const std::string& path);

// The argv that converts file into a PDF in outDir with the profile in
// profileDir.
std::vector<std::string> Command(const std::string& file, const std::string& outDir, const std::string& profileDir);

// Whether the file is a whole PDF: it starts with "%PDF-" and "%%EOF" is in
// its last kilobyte.
bool IsCompletePdf(const std::string& path);

// The PDF LibreOffice made of a document, in a private folder (0700) that
// goes with the object.
class Conversion {
public:
    Conversion() = default;
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Runs soffice through system (one at a time in the process). True
    // when it left a complete PDF; else Failure() says why.
    bool Run(const std::string& file, const PrintSystem& system);

    const std::string& Pdf() const { return pdf_; }
    const std::string& Failure() const { return failure_; }

private:
    std::string folder_;
    std::string pdf_;
    std::string failure_;
};

}  // namespace print_office
