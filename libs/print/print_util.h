#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/print/print_system.h"

// An open printer: a print queue of the CUPS server that was found by name.
// Made by PrintUtil::GetPrinterInfo, released with PrintUtil::ClosePrinter.
struct PrinterHandleRecord;
using PrinterHandle = PrinterHandleRecord*;

// A drawing context for a named printer; the pages are drawn when a job is
// printed. Released with PrintUtil::DeleteDC.
struct PrinterDCRecord;
using PrinterDC = PrinterDCRecord*;

// The printer status word: one flag per condition of the printer.
namespace PrinterStatus {
inline constexpr uint32_t kPaused = 0x1;
inline constexpr uint32_t kError = 0x2;
inline constexpr uint32_t kPendingDeletion = 0x4;
inline constexpr uint32_t kPaperJam = 0x8;
inline constexpr uint32_t kPaperOut = 0x10;
inline constexpr uint32_t kManualFeed = 0x20;
inline constexpr uint32_t kPaperProblem = 0x40;
inline constexpr uint32_t kOffline = 0x80;
inline constexpr uint32_t kIoActive = 0x100;
inline constexpr uint32_t kBusy = 0x200;
inline constexpr uint32_t kPrinting = 0x400;
inline constexpr uint32_t kOutputBinFull = 0x800;
inline constexpr uint32_t kNotAvailable = 0x1000;
inline constexpr uint32_t kWaiting = 0x2000;
inline constexpr uint32_t kProcessing = 0x4000;
inline constexpr uint32_t kInitializing = 0x8000;
inline constexpr uint32_t kWarmingUp = 0x10000;
inline constexpr uint32_t kTonerLow = 0x20000;
inline constexpr uint32_t kNoToner = 0x40000;
inline constexpr uint32_t kPagePunt = 0x80000;
inline constexpr uint32_t kUserIntervention = 0x100000;
inline constexpr uint32_t kOutOfMemory = 0x200000;
inline constexpr uint32_t kDoorOpen = 0x400000;
}  // namespace PrinterStatus

// The job status word.
namespace JobStatus {
inline constexpr uint32_t kPaused = 0x1;
inline constexpr uint32_t kError = 0x2;
inline constexpr uint32_t kDeleting = 0x4;
inline constexpr uint32_t kSpooling = 0x8;
inline constexpr uint32_t kPrinting = 0x10;
inline constexpr uint32_t kOffline = 0x20;
inline constexpr uint32_t kPaperOut = 0x40;
inline constexpr uint32_t kPrinted = 0x80;
inline constexpr uint32_t kDeleted = 0x100;
inline constexpr uint32_t kBlocked = 0x200;
}  // namespace JobStatus

// One job of a queue.
struct PrintJobInfo {
    uint32_t JobId = 0;
    std::string PrinterName;
    std::string UserName;
    std::string Document;      // the job's name
    std::string Datatype;      // the document format
    std::string Status;        // the job's own status text, often empty
    uint32_t StatusWord = 0;   // JobStatus flags
    uint32_t Priority = 0;
    uint32_t Position = 0;     // 1 for the first job of the list
    uint32_t Size = 0;         // bytes (kilobyte precision)
    uint32_t PagesPrinted = 0;
    FileTime Submitted = 0;
};

// One queue of the server as the printer list shows it.
struct PrinterListing {
    std::string name;
    std::string deviceUri;  // empty when the server does not tell
    bool network = true;    // false only for a printer attached to this server
};

// Printer and job queries on the CUPS server (CUPS_SERVER, the user's
// client.conf, or the local default). Holds nothing but the system it waits
// and reads the time through: make one around a call. Every request has a
// time limit, so an unreachable server gives the failure results below
// instead of blocking.
class PrintUtil {
public:
    PrintUtil() = default;
    explicit PrintUtil(PrintSystem system) : system_(std::move(system)) {}

    // The user's default printer (lpoptions honoured): its queue name, and
    // its make and model as the driver. 1 when a default is set, else 0 with
    // both texts empty.
    int32_t GetDefaultPrinter(std::string& name, std::string* driver);
    // Makes the printer the user's default (per-user lpoptions). Non-zero
    // when it is (now) the default; a name equal to the current default
    // without regard to case changes nothing.
    int32_t SetDefaultPrinter(const char* name);
    // Every printer's name followed by "\n". 1 when they could be listed.
    int32_t GetPrinterNames(std::string& names);
    // Every queue (instances left out) in the server's order, each with its
    // device URI and whether it is reached over the network. 1 when they
    // could be listed (a server without printers gives 1 and none), 0 when
    // the server cannot be reached.
    int32_t EnumPrinters(std::vector<PrinterListing>& printers);
    // Whether a device URI leads over the network: every scheme but usb,
    // parallel, serial, hp and file (any case), and any URI without a
    // scheme.
    static bool IsNetworkDeviceUri(const std::string& uri);
    // Opens the printer and makes a drawing context for it. 1 when opened;
    // the caller releases both (ClosePrinter, DeleteDC).
    int32_t GetPrinterInfo(const char* printerName, PrinterHandle* printer, PrinterDC* dc);

    // The printer's state as a short text and an IPP printer-state code
    // (3 idle, 4 processing, 5 stopped, 0 unrecognised).
    uint32_t GetPrinterState(PrinterHandle printer, std::string& text);
    // 1 when the printer or a printing job reports an error.
    int32_t IsPrinterError(PrinterHandle printer);
    // The queue's jobs in order, their number and the printer's status word.
    int32_t GetJobs(PrinterHandle printer, std::vector<PrintJobInfo>& jobs, uint32_t& count,
                    uint32_t& status);
    // The job's state as a text and an IPP job-state code (4 held,
    // 5 processing, 6 stopped, 9 completed, 0 unknown; 1 when the job could
    // not be read, with the error in the text).
    uint32_t GetJobState(PrinterHandle printer, const char* unused, uint32_t jobId, std::string& text);
    // Waits (up to 30 polls two seconds apart) for a job submitted after
    // time on the printer, or on any printer when none is given. 0 when none.
    uint32_t FindJobID(PrinterHandle printer, FileTime time, const char* unused);
    // The first job of the printer submitted after time, 0 when none.
    uint32_t FindJobIdOnPrinter(PrinterHandle printer, FileTime time);
    int32_t GetCurrentFileTime(FileTime& time);
    // 1 when cancelled; else 0 with the error in the text.
    int32_t CancelJob(PrinterHandle printer, const char* unused, uint32_t jobId, std::string& error);

    // "job-priority" always; "copies", "orientation", "media",
    // "print-quality" when the queue declares them (case-insensitive names).
    int32_t IsAttributeSupported(PrinterHandle printer, const char* printerName, const char* attribute);
    // 1 portrait (also when unknown), 0 landscape.
    int32_t IsDefaultPortrait(PrinterHandle printer, const char* printerName);
    // 3 draft, 4 normal (also when unknown), 5 high.
    uint16_t GetDefaultPrintQuality(PrinterHandle printer, const char* printerName);

    static void ClosePrinter(PrinterHandle printer);
    static void DeleteDC(PrinterDC dc);
    // The queue name behind a handle; empty for none.
    static std::string PrinterName(PrinterHandle printer);

private:
    PrintSystem system_;
};
