#pragma once
#include <cstdint>
#include <utility>

#include "libs/print/job_options.h"
#include "libs/print/print_system.h"
#include "libs/print/print_util.h"

// Prints an attachment through Quick View Plus, when the machine store says
// it is installed: "InstallStatus" not 0 under HKEY_LOCAL_MACHINE, key
// SOFTWARE\Inso\Quick View Plus\CurrentVersion. The virtual operations keep
// their slot order: IsFileTypeSupported, Print, the destructor.
class PrintQVP {
public:
    // Starts the viewer, waits and switches the default printer through system.
    explicit PrintQVP(PrintSystem system = {}) : system_(std::move(system)) {}
    PrintQVP(const PrintQVP&) = delete;
    PrintQVP& operator=(const PrintQVP&) = delete;

    // 1 when Quick View Plus is installed and the file is not a PDF or HTML
    // document; with no path, 1 when it is installed at all.
    virtual int32_t IsFileTypeSupported(const char* path);
    // Starts "QVP32.EXE PATH -prn" with the job's printer as the default for
    // 20 seconds. 1 when it started, else 0xFFFFFFFF.
    virtual uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);
    virtual ~PrintQVP();

private:
    PrintSystem system_;
};
