#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/core/systemtime.h"

class CMessage;
class FaxListEntry;
class MultipartMessage;

// The current local date and time, for the time a message was taken in.
using IntakeClock = std::function<SYSTEMTIME()>;
SYSTEMTIME LocalTimeNow();

// Fills the entry from a parsed message: sender (cut to 99 bytes, UTF-8 never
// split), subject or "(No Subject)", the file path, the number of files its
// body parts decode into (the files themselves are deleted again), the sent
// date from the Date field (all zero without one), the time of intake from
// the clock (LocalTimeNow when none is given) and the three flags cleared.
// Takes the message and returns the MultipartMessage built over it; a null
// message is taken as an empty one. Never fails.
std::unique_ptr<MultipartMessage> Intake(FaxListEntry& entry, std::unique_ptr<CMessage> message,
                                         const std::string& filePath, const IntakeClock& clock = {});
