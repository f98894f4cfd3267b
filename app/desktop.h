#pragma once

// The tray program a desktop user starts: one instance, the tray icon, the
// popup menu and the two check timers, until Exit, SIGTERM or SIGINT.
// 0 at its end and when another Vellumo runs; 1 without a display (after a
// line on stderr saying what to use instead) or when it cannot start.
int RunDesktop(int argc, char** argv);

// True when there is a display to show a tray icon on: an X or Wayland
// display, or a Qt platform chosen by QT_QPA_PLATFORM.
bool HasDisplay();
