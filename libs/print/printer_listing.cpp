// PrintUtil: the printer list with local and network printers told apart.
#include "libs/print/printer_listing.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "libs/print/ipp_session.h"

namespace {

std::string DestOption(const cups_dest_t& dest, const char* name) {
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

bool SameHost(std::string a, std::string b) {
    for (std::string* host : {&a, &b}) {
        if (!host->empty() && host->back() == '.')
            host->pop_back();
    }
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Whether the queue's own URI names a host other than the server on http:
// then the queue is another server's, and this one knows nothing of its
// device.
bool OnAnotherHost(http_t* http, const std::string& printerUri) {
    char scheme[32];
    char user[256];
    char host[HTTP_MAX_HOST];
    char resource[HTTP_MAX_URI];
    int port = 0;
    if (printerUri.empty() ||
        httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
        return false;
    char server[HTTP_MAX_HOST] = "";
    if (http)
        httpGetHostname(http, server, sizeof(server));
    for (const char* own : {"localhost", "127.0.0.1", "::1", "[::1]", static_cast<const char*>(server)}) {
        if (SameHost(host, own))
            return false;
    }
    return true;
}

}  // namespace

namespace print_internal {

bool ServerDests::Read(http_t* http) {
    cupsFreeDests(count, list);
    list = nullptr;
    count = cupsGetDests2(http, &list);
    if (count < 0)
        count = 0;
    // No printers at all comes back as "not found".
    return count > 0 || cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE ||
           cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
}

PrinterListing ListingOf(http_t* http, const cups_dest_t& dest) {
    PrinterListing listing;
    listing.name = dest.name ? dest.name : "";
    listing.deviceUri = DestOption(dest, "device-uri");
    const unsigned long type = std::strtoul(DestOption(dest, "printer-type").c_str(), nullptr, 10);
    // Another server's queue, or a printer found on the network: whatever
    // its URI says, the device is not attached here.
    if (type & (CUPS_PRINTER_REMOTE | CUPS_PRINTER_DISCOVERED))
        return listing;
    if (listing.deviceUri.empty()) {
        if (OnAnotherHost(http, DestOption(dest, "printer-uri-supported")))
            return listing;
        print_ipp::Ipp reply = print_ipp::GetPrinterAttributes(http, listing.name, {"device-uri"});
        // A queue the server cannot tell about stays a network printer.
        listing.deviceUri = print_ipp::AttrText(reply.get(), "device-uri");
    }
    listing.network = PrintUtil::IsNetworkDeviceUri(listing.deviceUri);
    return listing;
}

}  // namespace print_internal

int32_t PrintUtil::EnumPrinters(std::vector<PrinterListing>& printers) {
    printers.clear();
    print_ipp::Http http = print_ipp::Connect();
    if (!http)
        return 0;
    print_internal::ServerDests dests;
    if (!dests.Read(http.get()))
        return 0;
    dests.ForEachQueue(
        [&](const cups_dest_t& dest) { printers.push_back(print_internal::ListingOf(http.get(), dest)); });
    return 1;
}

bool PrintUtil::IsNetworkDeviceUri(const std::string& uri) {
    // A scheme is a letter, then letters, digits, "+", "-" and ".", then ":".
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0])))
        return true;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return true;
    }
    const std::string scheme = uri.substr(0, colon);
    for (const char* local : {"usb", "parallel", "serial", "hp", "file"}) {
        if (strcasecmp(scheme.c_str(), local) == 0)
            return false;
    }
    return true;
}
