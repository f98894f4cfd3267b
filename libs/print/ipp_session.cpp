/*
 * Opens connections to the CUPS server, sends IPP requests about a named queue and reads typed
 * values out of the replies. GetPrinterAttributes builds a request and passes it to DoRequest,
 * which returns an owned reply for AttrText, AttrInt, AttrTexts and HasAttr to read. Failures come
 * back as null, an empty result or the caller's fallback rather than as exceptions of their own,
 * and LastError fetches the words libcups kept.
 */
#include "libs/print/ipp_session.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "platform/text/text.h"

namespace print_ipp {

Http Connect() {
    // AF_UNSPEC admits IPv4 and IPv6, and the 1 asks for a blocking connection, on which the
    // socket timeouts of KeepLimits take effect.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                kConnectMilliseconds, nullptr);
    if (!http)
        return nullptr;
    KeepLimits(http);
    return Http(http);
}

void KeepLimits(http_t* http) {
    // The limit lies on the socket, not on the connection: libcups polls
    // before each read of a connection with a timeout, which costs more
    // than the reading. A read or write that stalls past it fails, and so
    // does the request.
    const int fd = http ? httpGetFd(http) : -1;
    if (fd < 0)
        return;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(kReplySeconds);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::string PrinterUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                         "/printers/%s", name.c_str()) != HTTP_URI_STATUS_OK)
        return std::string();
    return uri;
}

Ipp DoRequest(http_t* http, ipp_t* request, const char* resource) {
    if (!http) {
        // cupsDoRequest frees the request it is given. This path does not reach it, so the request
        // is freed here, and callers must not touch it after either outcome.
        ippDelete(request);
        return nullptr;
    }
    Ipp reply(cupsDoRequest(http, request, resource));
    // libcups may have connected again meanwhile: the new socket gets the
    // limits too.
    KeepLimits(http);
    // The success codes end at this one, so a reply that merely ignored some attributes still
    // passes.
    if (!reply || ippGetStatusCode(reply.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return nullptr;
    return reply;
}

Ipp GetPrinterAttributes(http_t* http, const std::string& name,
                         std::initializer_list<const char*> attributes) {
    std::string uri = PrinterUri(name);
    // Tested before the request is made, so this return has nothing to free.
    if (!http || name.empty() || uri.empty())
        return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    std::vector<const char*> names(attributes);
    if (!names.empty())
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(names.size()), nullptr, names.data());
    return DoRequest(http, request);
}

std::string AttrText(ipp_t* ipp, const char* name, const std::string& fallback) {
    // IPP_TAG_ZERO matches a value of any type; the switch below then decides which types count as
    // text.
    ipp_attribute_t* attr = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    if (!attr || ippGetCount(attr) < 1)
        return fallback;
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_URI:
    case IPP_TAG_MIMETYPE:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG: {
        const char* text = ippGetString(attr, 0, nullptr);
        return text ? text : fallback;
    }
    default:
        return fallback;
    }
}

int AttrInt(ipp_t* ipp, const char* name, int fallback) {
    ipp_attribute_t* attr = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    if (!attr || ippGetCount(attr) < 1)
        return fallback;
    ipp_tag_t tag = ippGetValueTag(attr);
    // Enums such as printer-state share the integer's storage. Ranges and booleans give the
    // fallback.
    if (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM)
        return fallback;
    return ippGetInteger(attr, 0);
}

std::vector<std::string> AttrTexts(ipp_t* ipp, const char* name) {
    std::vector<std::string> texts;
    ipp_attribute_t* attr = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    if (!attr)
        return texts;
    int count = ippGetCount(attr);
    for (int i = 0; i < count; ++i) {
        const char* text = ippGetString(attr, i, nullptr);
        // Values that are not strings come back null and are skipped, so the list can be shorter
        // than count.
        if (text)
            texts.emplace_back(text);
    }
    return texts;
}

bool HasAttr(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attr = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    return attr && ippGetValueTag(attr) != IPP_TAG_NOVALUE && ippGetValueTag(attr) != IPP_TAG_UNKNOWN;
}

std::string LastError(std::size_t max) {
    const char* text = cupsLastErrorString();
    return CutText(text ? text : "", max);
}

PrinterHandle OpenPrinter(http_t* http, const char* name) {
    if (!http || !name || !*name)
        return nullptr;
    // Asking for a single attribute keeps the reply small; an unknown queue fails by its status.
    Ipp reply = GetPrinterAttributes(http, name, {"printer-name"});
    if (!reply)
        return nullptr;
    return new PrinterHandleRecord{AttrText(reply.get(), "printer-name", name)};
}

}  // namespace print_ipp
