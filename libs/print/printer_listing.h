#pragma once
// The server's destinations and how PrintUtil::EnumPrinters lists each.
#include <cups/cups.h>

#include "libs/print/print_util.h"

namespace print_internal {

// Every destination the server gives (instances included), freed with the
// object.
struct ServerDests {
    cups_dest_t* list = nullptr;
    int count = 0;

    ServerDests() = default;
    ServerDests(const ServerDests&) = delete;
    ServerDests& operator=(const ServerDests&) = delete;
    ~ServerDests() { cupsFreeDests(count, list); }

    // Reads them over the connection. False when the server did not answer;
    // a server without printers gives true and none.
    bool Read(http_t* http);

    // Every queue among them: instances are option sets of a queue, not
    // printers of their own.
    template <typename Fn>
    void ForEachQueue(Fn fn) const {
        for (int i = 0; i < count; ++i)
            if (!list[i].instance && list[i].name)
                fn(list[i]);
    }
};

// One destination as listed. Its device URI is the dest's own, else the
// queue's attribute asked of the server on http; a queue another server
// shares, or one whose device stays unknown, is a network printer.
PrinterListing ListingOf(http_t* http, const cups_dest_t& dest);

}  // namespace print_internal
