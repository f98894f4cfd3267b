#pragma once
// The queue one Print object prints on: one connection to the print server,
// the queue's attributes read in one request, and every job of the object
// sent over that connection. Internal to the library.
#include <cups/cups.h>

#include <string>

#include "libs/print/ipp_session.h"

namespace print_internal {

class QueueSession {
public:
    QueueSession() = default;
    QueueSession(const QueueSession&) = delete;
    QueueSession& operator=(const QueueSession&) = delete;

    // Connects and reads the queue. False when it cannot be printed on at
    // all (no print server, no such queue): Failure() then says why.
    bool Open(const std::string& name);

    // The queue's own spelling once open, else the name asked for.
    const std::string& Name() const { return name_; }
    const std::string& Failure() const { return failure_; }

    // Why a job sent now would not print now: the queue is stopped (it
    // would hold the job and print it later, after a retry has printed it
    // again) or takes no jobs. Empty when it would. Asks the server again
    // only when the last answer was such a no, so a mended queue prints.
    std::string NotReady();

    std::string MediaDefault() const { return media_; }
    // IPP orientation-requested-default and print-quality-default; 0 when
    // the queue names none.
    int OrientationDefault() const { return orientation_; }
    int PrintQualityDefault() const { return quality_; }

    // Sends the file as one job (after NotReady). Empty when the server took
    // all of it, else why not, in words for the user.
    std::string Submit(const std::string& path, const std::string& title, const char* format);

private:
    bool Read();
    std::string Unreachable() const;

    std::string name_;
    std::string failure_;
    print_ipp::Http http_;
    int state_ = 0;
    bool accepting_ = true;
    std::string reasons_;
    std::string message_;
    std::string media_;
    int orientation_ = 0;
    int quality_ = 0;
};

}  // namespace print_internal
