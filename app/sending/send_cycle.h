#pragma once
#include <chrono>
#include <cstdint>

#include "app/sending/send_request.h"

class FaxListEntry;
class SendTray;
class TrayMenu;

// Starts a send on a thread of its own, which owns a copy of the request
// (each text cut to 259 bytes) and shows its compose window through
// windows. Nothing without a tray or windows. 1 when the thread was started.
int StartSend(TrayMenu* tray, const char* to, const char* subject, const char* attachment,
              ComposeWindowFactory windows);

// The menu commands that write mail: "Send message..." (1026) a new one,
// and Reply and Forward of the message entry (copied at once: the entry
// lives only as long as the menu). Other commands do nothing.
void StartSendCommand(uint32_t command, const FaxListEntry* entry, TrayMenu& tray,
                      const ComposeWindowFactory& windows);

// True while any send thread runs. The threads are counted, so the first
// to end does not clear it while another window is still open.
bool SendInProgress();

// For the end of the program, before the tray goes: every running send
// stops reporting to the tray, and its compose window closes without asking
// (the send then ends as cancelled).
void StopSends();

// Waits at most limit until no more than atMost send threads run; true
// when that came.
bool WaitForSends(std::chrono::milliseconds limit, int atMost = 0);

// What a send thread does, on the calling thread: goes online (the tray
// shows "Connection Error" when it cannot, and no window opens), shows the
// compose window, and delivers what the user sent. A failed delivery shows
// the window again, with the reason in a box over it, until the message is
// sent or the user cancels. 1 when sent.
int RunSend(const SendRequest& request, SendTray& tray, const ComposeWindowFactory& windows);
