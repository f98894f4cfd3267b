#pragma once
#include <string>
#include <vector>

class Settings;

// The texts that answer remote commands: each begins with two line feeds,
// the account's RealName, " at ", its RealEmailAddress and the report's verb.

// "Printer name: NAME\n" with the printer GetPrinterName chooses.
std::string DriverReport(Settings& settings);
// "Printer status: TEXT\n" with the printer's state text (empty when the
// printer cannot be opened).
std::string StatusReport(Settings& settings);
// "All file types can be printed!\n" when Quick View Plus is installed, else
// one line "File type: .EXT\n" per extension of PrintableExtensions.
std::string FileTypeReport(const Settings& settings, const std::string& mimeTypesPath = "/etc/mime.types");

// The extensions of a mime.types file (lines "type ext ext ...", "#"
// comments) whose type the shell printer prints: page descriptions and
// pictures always, office documents only when LibreOffice is there. Sorted,
// each once.
std::vector<std::string> PrintableExtensions(const std::string& mimeTypesPath, bool officeInstalled);

// True when LibreOffice's soffice is an executable on PATH.
bool OfficeOnPath();
