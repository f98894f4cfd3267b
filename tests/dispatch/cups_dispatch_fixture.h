#pragma once
// Print dispatch against the private print server of the test command, with
// the per-user printer settings of this test alone.
#include <cups/cups.h>

#include "tests/dispatch/dispatch_fixture.h"
#include "tests/print/cups_fixture.h"

class CupsDispatchTest : public DispatchTest {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        DispatchTest::SetUp();
        ClearPrivatePrinterSettings();
    }
    void TearDown() override {
        // A test may have pointed this thread at another server.
        cupsSetServer(nullptr);
        ClearPrivatePrinterSettings();
        DispatchTest::TearDown();
    }
};
