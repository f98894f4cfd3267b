#pragma once
#include <string>

class Settings;

// The printer to print on, also kept in the record's CurrentPrinter: the
// user's default printer when UseDefaultPrinter is on (empty when there is
// none), else the Printer setting.
std::string GetPrinterName(Settings& settings);
