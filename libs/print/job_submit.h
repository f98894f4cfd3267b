#pragma once
// Sends a file to a queue as one document of one job, in chunks of 8192
// bytes as read.
#include <cups/cups.h>

#include <string>

namespace print_internal {

enum class SubmitResult {
    Printed,         // the whole file is in the queue
    CannotOpenFile,
    Refused,         // the server did not take the job or the document
    Broken,          // reading or sending broke off; the job was cancelled
};

// title names the job; format is a MIME type. On a connection already open
// to the server (one connection for a query and the job). When error is
// given, a refusal or a break puts the server's words there.
SubmitResult SubmitFile(http_t* http, const std::string& printer, const std::string& path, const std::string& title,
                        const char* format, std::string* error = nullptr);

}  // namespace print_internal
