#pragma once
// Requests to the CUPS server, each on its own connection with time limits.
#include <cups/cups.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "libs/print/print_util.h"

namespace print_internal {
class QueueSession;
}

struct PrinterHandleRecord {
    std::string name;  // the queue's own spelling
    // The session of the Print object that opened it, if any: its
    // strategies send their jobs over it.
    print_internal::QueueSession* session = nullptr;
};

struct PrinterDCRecord {
    std::string name;
};

namespace print_ipp {

inline constexpr int kConnectMilliseconds = 5000;
inline constexpr double kReplySeconds = 15.0;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// A connection to the server of CUPS_SERVER (or the user's default); null
// when it cannot be reached within the time limit.
Http Connect();

// Puts the reply limit on the connection's socket (again, after libcups
// connected anew).
void KeepLimits(http_t* http);

std::string PrinterUri(const std::string& name);

// Sends the request and gives the reply when its status is a success; null
// otherwise (the error stays in cupsLastErrorString).
Ipp DoRequest(http_t* http, ipp_t* request, const char* resource = "/");

// Get-Printer-Attributes for a queue; null on any failure.
Ipp GetPrinterAttributes(http_t* http, const std::string& name,
                         std::initializer_list<const char*> attributes);

// The first value of an attribute as text / number; fallback when missing or
// of no such type ("no-value" included).
std::string AttrText(ipp_t* ipp, const char* name, const std::string& fallback = std::string());
int AttrInt(ipp_t* ipp, const char* name, int fallback);
std::vector<std::string> AttrTexts(ipp_t* ipp, const char* name);
bool HasAttr(ipp_t* ipp, const char* name);

// The last error of libcups on this thread, cut to max bytes.
std::string LastError(std::size_t max);

// Opens a queue by name on an open connection: null when it does not exist.
PrinterHandle OpenPrinter(http_t* http, const char* name);

}  // namespace print_ipp
