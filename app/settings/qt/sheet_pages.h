#pragma once
#include "app/settings/qt/sheet_page.h"

// The pages of the two sheets. Each is made on the sheet's context and
// owned by the sheet's widgets. Controls carry object names, so that tests
// and screen readers find them.
SheetPage* MakeWelcomePage(SheetContext& context);
SheetPage* MakeCompletePage(SheetContext& context);
SheetPage* MakeAboutPage(SheetContext& context);
SheetPage* MakeConnectionPage(SheetContext& context);
SheetPage* MakeServerInfoPage(SheetContext& context);
SheetPage* MakeFolderPage(SheetContext& context);
SheetPage* MakePrintingPage(SheetContext& context);
SheetPage* MakeCompatibilityPage(SheetContext& context);
SheetPage* MakePrinterPage(SheetContext& context);
