/*
 * Picks one run mode from the command line and returns that mode's result as the exit status.
 * Without arguments the tray program starts; otherwise the first argument selects help, storing
 * settings, a single check or the timer-driven run, and a command line that fits none of these
 * gets the usage text and status 2. The modes that check mail first ignore SIGPIPE and block the
 * stop signals, and hand over only when that worked.
 */
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/desktop.h"
#include "app/headless.h"

namespace {

// Goes to stdout when help is asked for and to stderr when the command line fits no mode. The
// limits, names and exit codes in it are plain text, so a change to them in the code has to be
// repeated here by hand.
constexpr const char* kUsage =
    "Usage: vellumo [--check-once | --retry-failed | --headless | --set NAME=VALUE ... | --help]\n"
    "\n"
    "Without arguments: the tray program. Its icon in the desktop's notification area\n"
    "opens a menu of the stored messages; it checks for mail on the two timers below.\n"
    "Only one runs at a time (a second start ends at once); without a display it\n"
    "says so and exits with 1.\n"
    "\n"
    "  --check-once       Runs one mailbox check with the stored settings and exits:\n"
    "                     0 when it ended well; 1 when it ended on the error icon\n"
    "                     (a line on stderr names the cause) or was stopped by\n"
    "                     SIGTERM or SIGINT, which end it after the message at hand;\n"
    "                     75 when another check of the mailbox was running.\n"
    "                     Each change of the tray icon is a line on stderr, and\n"
    "                     one line sums the check up (\"vellumo: check done: ...\").\n"
    "  --retry-failed     The same, after forgetting which messages could not be\n"
    "                     fetched; such a message is otherwise given up after 3\n"
    "                     failed checks in a row and left on the server.\n"
    "  --headless         Checks on the two timers of the tray program (every\n"
    "                     CheckIntervalOffline minutes, and every CheckIntervalOnline\n"
    "                     minutes while online or without dial-up) until SIGTERM or\n"
    "                     SIGINT; then ends a running check after its message at\n"
    "                     hand and prunes and saves the message list. Each check\n"
    "                     ends with its summing-up line. Exits with 75\n"
    "                     at once when another Vellumo runs.\n"
    "  --set NAME=VALUE   Stores settings by their value names (letter case ignored):\n"
    "                       texts    FaxList RealName RealEMailAddress POPServer\n"
    "                                POPUserName POPPassword SMTPServer SMTPUserName\n"
    "                                SMTPPassword DIALUPPhonebookEntry DIALUPUserName\n"
    "                                DIALUPPassword Printer ProgramRequestAddress\n"
    "                       numbers  POPPort SMTPPort (1-65535), DeleteOffServer (0-2),\n"
    "                                LoadAtStartup DIALUPDirectConnection\n"
    "                                DefaultFilterPrint UseDefaultPrinter (0 or 1);\n"
    "                                LoadAtStartup 1 writes the login entry\n"
    "                                $XDG_CONFIG_HOME/autostart/vellumo.desktop, 0\n"
    "                                removes it\n"
    "                       security POPSecurity SMTPSecurity: none, starttls or tls\n"
    "                                (when not set or empty: plain, and SMTP\n"
    "                                without a login, as before)\n"
    "                       certificates POPCertificate SMTPCertificate: the SHA-256\n"
    "                                fingerprint of a certificate trusted for that\n"
    "                                server alone, as a refusal shows it\n"
    "                       filters  FilterPrint<n> FilterDontPrint<n>: \"FIELD<tab>\n"
    "                                CONDITION<tab>TEXT\"; n replaces an entry or, equal\n"
    "                                to the count, appends one; an empty value ends the\n"
    "                                list at n\n"
    "                     NAME=- reads the value as one line from standard input, so a\n"
    "                     password never stands on a command line. Passwords are\n"
    "                     stored protected. An unknown name or a bad value stores\n"
    "                     nothing and exits with 2; a store that cannot be written\n"
    "                     exits with 1.\n"
    "  --help             Shows this text.\n"
    "\n"
    "Time limits of a check: connecting, the host name lookup and each reply of the\n"
    "server 60 s; message data within 60 s plus 1 s per 16 KiB the server announced\n"
    "(5 min when it announced none); all waiting on the server in one check 30 min,\n"
    "of which the last 30 s are kept for QUIT. Sending mail: the reply after the\n"
    "message text 10 min.\n";

// Compares whole arguments and minds letter case, so "--Headless" or "--set=X" matches no mode and
// ends at the usage text.
bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

int main(int argc, char** argv) {
    // Replaces the "C" locale a process starts in with the one from the environment. It comes
    // first because setlocale can race with other threads that read the locale.
    std::setlocale(LC_ALL, "");
    // argc counts the program name, so 1 means no arguments. The test has to come before argv[1]
    // is used: with no arguments that is a null pointer, which strcmp must not get.
    if (argc == 1) {
        // By default a write to a socket or pipe whose other end is closed raises SIGPIPE and ends
        // the process; when it is ignored, the write fails with EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
        // Before any thread: the stop signals are read from a descriptor.
        if (!BlockStopSignals()) {
            std::fputs("vellumo: cannot set up SIGTERM and SIGINT\n", stderr);
            return 1;
        }
        return RunDesktop(argc, argv);
    }

    const char* mode = argv[1];
    // Tested without looking at argc, so whatever follows the help option is ignored.
    if (Is(mode, "--help") || Is(mode, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Skips the program name and the option itself: for "vellumo --set A=1 B=2" argc is 4, and
    // RunSet gets a count of 2 with "A=1" first. Without any setting the count is 0.
    if (Is(mode, "--set"))
        return RunSet(argc - 2, argv + 2, stdin, stderr);
    // The exact count sends a command line with extra arguments on to the usage text instead of
    // dropping them silently.
    if (argc == 2 && (Is(mode, "--check-once") || Is(mode, "--retry-failed"))) {
        // A server that closes on us must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        if (!BlockStopSignals()) {
            std::fputs("vellumo: cannot set up SIGTERM and SIGINT\n", stderr);
            return 1;
        }
        // The argument is true for --retry-failed and false for --check-once; this is the only
        // difference between the two here.
        return RunCheckOnce(Is(mode, "--retry-failed"));
    }
    if (argc == 2 && Is(mode, "--headless")) {
        std::signal(SIGPIPE, SIG_IGN);
        // Before any thread exists, so that every thread leaves the signals
        // to the waiting main thread.
        if (!BlockStopSignals()) {
            std::fputs("vellumo: cannot set up SIGTERM and SIGINT\n", stderr);
            return 1;
        }
        return RunHeadless();
    }
    // An unknown option ends here, and so does "--headless --check-once", where argc is 3. Status
    // 2 sets a wrong command line apart from the 1 of a failed signal set-up.
    std::fputs(kUsage, stderr);
    return 2;
}
