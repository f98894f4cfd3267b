/*
 * Fills the table of callbacks through which the sheets reach the system. The printer callbacks
 * make a fresh PrintUtil per call, so the table keeps no printer state between calls.
 */
#include <unistd.h>

#include <cstdio>

#include "app/settings/account_import.h"
#include "app/settings/qt/sheet_page.h"
#include "libs/print/print_util.h"

SheetServices SheetServices::Real() {
    SheetServices services;
    services.openDialup = OpenDialupSession;
    // Wrapped in a lambda because the callback takes the request alone; the step limit then falls
    // to its default.
    services.popLogin = [](const LoginRequest& request) { return PopLoginTest(request); };
    services.defaultPrinter = [](std::string& name) { return PrintUtil().GetDefaultPrinter(name, nullptr); };
    services.printers = [](std::vector<PrinterChoice>& printers) {
        std::vector<PrinterListing> listed;
        const int32_t ok = PrintUtil().EnumPrinters(listed);
        // Appends to the caller's list without clearing it, whatever ok says.
        for (const PrinterListing& p : listed)
            printers.push_back({p.name, p.network});
        return ok;
    };
    services.importAccount = [](std::string& popServer, std::string& popUser, std::string& smtpServer) {
        AccountImport::GetPOP3Server(popServer);
        AccountImport::GetPOP3UserName(popUser);
        AccountImport::GetSMTPServer(smtpServer);
    };
    // Nothing is open yet but the wizard, and the settings key is gone.
    services.endProgram = [] {
        // _exit runs no exit handlers and flushes no stdio buffers, so they are flushed by hand
        // first.
        std::fflush(nullptr);
        _exit(0);
    };
    return services;
}
