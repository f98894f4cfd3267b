#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Whatever shows the tray icon: the desktop's notification area, a line on
// stderr for the headless program, a recorder in tests. TrayMenu calls it
// under its own lock, one call at a time, and only in a sensible order:
// Add when no icon shows, Change and Remove only while one does.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual void Add(uint32_t icon, const std::string& tip) = 0;
    virtual void Change(uint32_t icon, const std::string& tip) = 0;
    virtual void Remove() = 0;
    // A problem the user must read in words (the tip holds only its kind):
    // which file, which message, and why. Nothing by default.
    virtual void Notify(const std::string& text) { (void)text; }
    // Something the user should know that is no problem (a receipt that
    // has nowhere to go). Said like a problem unless a host has a quieter way.
    virtual void Note(const std::string& text) { Notify(text); }
};

// One line per call on a stream (stderr by default), written whole:
//   tray: add 175 "Vellumo"
//   tray: icon 200 "POP Error"
//   tray: remove
// In the quoted tip, '"' and '\' are escaped with a backslash and every other
// byte below 0x20 (and 0x7F) is written as \xHH, so a line is always one line.
class StderrTrayHost : public TrayHost {
public:
    explicit StderrTrayHost(std::FILE* out = stderr) : out_(out) {}

    void Add(uint32_t icon, const std::string& tip) override;
    void Change(uint32_t icon, const std::string& tip) override;
    void Remove() override;
    // "vellumo: TEXT", control bytes escaped as in the tip.
    void Notify(const std::string& text) override;

    // The line for a call, without its newline (the format above).
    static std::string Line(const char* verb, uint32_t icon, const std::string& tip);

private:
    void Write(const std::string& line);

    std::FILE* out_;
    std::mutex mutex_;
};
