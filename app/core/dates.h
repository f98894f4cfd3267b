#pragma once
#include <cstddef>
#include <string>

#include "app/core/systemtime.h"

// Fills date from the text of a Date header. Three forms are known, none of
// them with time zones: "Tue, 13 Apr 1999 14:23:05 -0700",
// "Tuesday, 13-Apr-99 14:23:05 GMT" and "Tue Apr 13 14:23:05 1999". The first
// word is always skipped; numbers are kept modulo 65536; an unknown month
// gives 65535; a missing or empty text gives the all-zero date.
void ParseMailDate(const char* text, SYSTEMTIME& date);

// The date in the locale's short date format (strftime "%x"), the time in
// its time format ("%X"). A date that names no real moment (the all-zero
// date, a month of 65535, a year outside 1601..30827 ...) gives the empty
// text; so does a buffer too small. A null date leaves the buffer alone.
// The length written, without the NUL.
std::size_t FormatDate(const SYSTEMTIME* date, char* buffer, std::size_t size);
std::size_t FormatTime(const SYSTEMTIME* date, char* buffer, std::size_t size);
std::string FormatDate(const SYSTEMTIME& date);
std::string FormatTime(const SYSTEMTIME& date);

// True when the formatters can show the date.
bool IsFormattableDate(const SYSTEMTIME& date);
