#pragma once
#include "app/sending/qt/compose_dialog.h"
#include "app/sending/send_request.h"

// The desktop's compose windows for the send threads. RunComposeWindow
// hands the window to the GUI thread, which makes it on first use and shows
// it without a loop of its own, and waits until the user sends or cancels;
// so the tray stays usable and any number of windows can be open. Needs a
// running QApplication.
ComposeWindowFactory QtComposeWindows(ComposeDesktop desktop = RealComposeDesktop());
