// Parsing and decoding a message with one large base64 attachment.
//
//   internet_decode_bench make MESSAGE PAYLOAD [MB]
//       writes a multipart/mixed message (a short text part and MB, default
//       50, megabytes (2^20) of random bytes as base64 in 76-character CRLF
//       lines) to MESSAGE, and the same base64 text with LF line ends to
//       PAYLOAD (GNU base64 -d takes no CR).
//   internet_decode_bench parse-decode MESSAGE
//       reads the message, then parses and decodes it the way intake does
//       (CMessage::NewMessage, Parse, MultipartMessage::BodyPart,
//       DecodeBodyPart) and prints one line of key=value figures; "seconds"
//       runs from NewMessage to the decoded file, "read" is the file read.
//   internet_decode_bench decode-only PAYLOAD
//       cteDecodeBase64 alone on the base64 text.
//
// Every mode is meant to run in a process of its own so the peak resident
// size (ru_maxrss) belongs to that mode alone; run-decode-vs-base64.sh does so.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

#include "app/retrieval/body_decoding.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/internet.h"

namespace {

constexpr const char* kBoundary = "=_vellumo_bench_7f3a9c";
constexpr std::size_t kMiB = 1024 * 1024;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak before any work: the program and its libraries loaded, which
// costs the same whatever the message.
long g_base_kb = 0;

bool ReadAll(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteAll(std::FILE* f, std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Deterministic pseudo-random bytes (splitmix64): the same file every run.
std::string RandomBytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint64_t state = 0x5eed5eed12345678ULL;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        std::memcpy(&out[i], &z, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// Base64 in 76-character lines, each ended by eol. Written here rather than
// taken from the library so the input does not depend on the code measured.
std::string Base64Lines(const std::string& bytes, std::string_view eol) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t groups = (bytes.size() + 2) / 3;
    std::string out;
    out.reserve(groups * 4 + (groups / 19 + 1) * eol.size());
    int in_line = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t left = bytes.size() - i;
        unsigned b0 = static_cast<unsigned char>(bytes[i]);
        unsigned b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        unsigned b2 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        unsigned g = (b0 << 16) | (b1 << 8) | b2;
        char quad[4] = {kAlphabet[(g >> 18) & 63], kAlphabet[(g >> 12) & 63],
                        left > 1 ? kAlphabet[(g >> 6) & 63] : '=', left > 2 ? kAlphabet[g & 63] : '='};
        out.append(quad, 4);
        if (++in_line == 19) {  // 19 groups are 76 characters
            out.append(eol);
            in_line = 0;
        }
    }
    if (in_line > 0)
        out.append(eol);
    return out;
}

int Make(const char* message_path, const char* payload_path, std::size_t mib) {
    const std::string bytes = RandomBytes(mib * kMiB);
    std::string head =
        "From: Bench Sender <sender@example.org>\r\n"
        "To: printer@example.org\r\n"
        "Subject: Large attachment\r\n"
        "Date: Tue, 13 Apr 1999 14:23:05 -0700\r\n"
        "Message-ID: <decode-bench@example.org>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"" + std::string(kBoundary) + "\"\r\n"
        "\r\n"
        "This is a multi-part message in MIME format.\r\n"
        "\r\n"
        "--" + kBoundary + "\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "Please print the attached file.\r\n"
        "\r\n"
        "--" + kBoundary + "\r\n"
        "Content-Type: application/octet-stream; name=\"random.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"random.bin\"\r\n"
        "\r\n";
    std::string tail = "--" + std::string(kBoundary) + "--\r\n";

    std::FILE* m = std::fopen(message_path, "wb");
    if (!m) {
        std::perror(message_path);
        return 1;
    }
    bool ok = WriteAll(m, head) && WriteAll(m, Base64Lines(bytes, "\r\n")) && WriteAll(m, tail);
    ok = std::fclose(m) == 0 && ok;

    std::FILE* p = std::fopen(payload_path, "wb");
    if (!p) {
        std::perror(payload_path);
        return 1;
    }
    ok = WriteAll(p, Base64Lines(bytes, "\n")) && ok;
    ok = std::fclose(p) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "could not write %s or %s\n", message_path, payload_path);
        return 1;
    }
    std::printf("attachment_bytes=%zu\n", bytes.size());
    return 0;
}

int ParseDecode(const char* message_path) {
    // Reading the file is timed apart: the program gets the text from the
    // server, and the figure is for what the library does with it.
    const auto r0 = Clock::now();
    std::unique_ptr<CMessage> message;
    std::string text;
    if (!ReadAll(message_path, text)) {
        std::perror(message_path);
        return 1;
    }
    const auto t0 = Clock::now();
    // As the check cycle does it: the message takes the text over.
    message.reset(CMessage::NewMessage(std::move(text)));
    const auto t1 = Clock::now();
    message->Parse();
    const auto t2 = Clock::now();
    MultipartMessage multipart(std::move(message));

    // As intake does it: every part in turn, each decoded through the same
    // call the program uses.
    double part_seconds = 0;
    double decode_seconds = 0;
    std::size_t decoded_bytes = 0;
    std::string file;
    const int parts = multipart.NumberOfParts();
    for (int i = 0; i < parts; ++i) {
        const auto p0 = Clock::now();
        MultipartBodyPart part;
        if (!multipart.BodyPart(i, part))
            continue;
        const auto p1 = Clock::now();
        const DecodedPart decoded = DecodeBodyPart(part, TempFolder());
        const auto p2 = Clock::now();
        part_seconds += Seconds(p0, p1);
        decode_seconds += Seconds(p1, p2);
        // A part that became a file keeps no decoded text: its size is the file's.
        struct stat st {};
        if (part.ContentTransferEncoding() == CMime::kCteBase64 && !decoded.files.empty() &&
            stat(decoded.files.front().c_str(), &st) == 0) {
            decoded_bytes = static_cast<std::size_t>(st.st_size);
            file = decoded.files.front();
        }
    }
    const auto t3 = Clock::now();
    if (decoded_bytes == 0) {
        std::fprintf(stderr, "no base64 attachment was decoded into a file (parts: %d)\n", parts);
        return 1;
    }
    std::printf("seconds=%.6f read=%.6f new=%.6f parse=%.6f part=%.6f decode=%.6f bytes=%zu peak_kb=%ld "
                "base_kb=%ld file=%s\n",
                Seconds(t0, t3), Seconds(r0, t0), Seconds(t0, t1), Seconds(t1, t2), part_seconds, decode_seconds,
                decoded_bytes, PeakKb(), g_base_kb, file.c_str());
    return 0;
}

int DecodeOnly(const char* payload_path) {
    std::string text;
    if (!ReadAll(payload_path, text)) {
        std::perror(payload_path);
        return 1;
    }
    const auto t0 = Clock::now();
    CString bytes;
    const int clean = cteDecodeBase64(text, bytes);
    const auto t1 = Clock::now();
    if (!clean)
        std::fprintf(stderr, "the payload did not decode cleanly\n");
    std::printf("seconds=%.6f bytes=%zu peak_kb=%ld base_kb=%ld\n", Seconds(t0, t1), bytes.size(), PeakKb(),
                g_base_kb);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: internet_decode_bench make MESSAGE PAYLOAD [MB]\n"
                 "       internet_decode_bench parse-decode MESSAGE\n"
                 "       internet_decode_bench decode-only PAYLOAD\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    g_base_kb = PeakKb();
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "make" && (argc == 4 || argc == 5)) {
        long mib = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 50;
        if (mib <= 0 || mib > 4096)
            return Usage();
        return Make(argv[2], argv[3], static_cast<std::size_t>(mib));
    }
    if (mode == "parse-decode" && argc == 3)
        return ParseDecode(argv[2]);
    if (mode == "decode-only" && argc == 3)
        return DecodeOnly(argv[2]);
    return Usage();
}
