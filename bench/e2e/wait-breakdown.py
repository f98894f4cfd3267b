#!/usr/bin/python3
"""Where the wall time of one traced run went, from its strace log.

Usage: wait-breakdown.py STRACE_LOG POP3_PORT SMTP_PORT CUPS_SOCKET MESSAGES

The log comes from
  strace -f --seccomp-bpf -tt -T -e trace=connect,poll,sendto,fsync -o LOG ...
Time blocked in poll() is charged to the peer of its descriptor (the print
server, the SMTP sink, the POP3 server), fsync() to the disk; the rest of
the wall time is the program's own work (and tracing overhead). Also counts
the connections and the IPP requests sent to the print server, by operation.
"""
import collections
import re
import sys

IPP_OPERATIONS = {
    0x0002: "Print-Job", 0x0004: "Validate-Job", 0x0005: "Create-Job", 0x0006: "Send-Document",
    0x0009: "Get-Job-Attributes", 0x000A: "Get-Jobs", 0x000B: "Get-Printer-Attributes",
    0x4001: "CUPS-Get-Default", 0x4002: "CUPS-Get-Printers", 0x4005: "CUPS-Get-Classes",
}

LINE = re.compile(r"^(\d+)\s+(\d+):(\d+):(\d+\.\d+) (\w+)\((.*)<([0-9.]+)>$")
CONNECT = re.compile(r"^(\d+), \{sa_family=\w+, (?:sun_path=\"([^\"]*)\"|sin_port=htons\((\d+)\))")
SENDTO = re.compile(r"^(\d+), \"(.*?)\"(?:\.\.\.)?, \d+")
POLL = re.compile(r"^\[\{fd=(\d+),")


def first_bytes(escaped, count):
    """The first bytes of an strace string (C escapes)."""
    out = bytearray()
    i = 0
    while i < len(escaped) and len(out) < count:
        c = escaped[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        nxt = escaped[i + 1]
        simple = {"n": 10, "r": 13, "t": 9, "v": 11, "f": 12, "\\": 92, '"': 34}
        if nxt in simple:
            out.append(simple[nxt])
            i += 2
        elif nxt == "x":
            out.append(int(escaped[i + 2:i + 4], 16))
            i += 4
        else:
            digits = re.match(r"[0-7]{1,3}", escaped[i + 1:]).group(0)
            out.append(int(digits, 8))
            i += 1 + len(digits)
    return bytes(out)


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    log, pop_port, smtp_port, cups_socket, messages = sys.argv[1:6]
    messages = max(int(messages), 1)
    peers = {}  # descriptor -> peer; for one process (its threads share descriptors)
    waited = collections.Counter()
    connections = collections.Counter()
    operations = collections.Counter()
    post_pending = {}
    first = last = None
    for line in open(log, errors="replace"):
        m = LINE.match(line.rstrip("\n"))
        if not m:
            continue
        pid, h, mi, s, call, args, took = m.groups()
        start = int(h) * 3600 + int(mi) * 60 + float(s)
        took = float(took)
        first = start if first is None else min(first, start)
        last = start + took if last is None else max(last, start + took)
        if call == "connect":
            c = CONNECT.match(args)
            if c:
                path, port = c.group(2), c.group(3)
                if path == cups_socket:
                    peer = "print server"
                elif port == pop_port:
                    peer = "POP3 server"
                elif port == smtp_port:
                    peer = "SMTP sink"
                else:
                    peer = "other (%s)" % (path or "port " + str(port))
                peers[c.group(1)] = peer
                connections[peer] += 1
        elif call == "sendto":
            c = SENDTO.match(args)
            if c:
                fd, data = c.groups()
                if data.startswith("POST "):
                    post_pending[fd] = data.split(" ")[1]
                elif fd in post_pending:
                    # A chunked body starts with its chunk size line.
                    chunk = re.match(r"^[0-9a-fA-F]+\\r\\n", data)
                    head = first_bytes(data[chunk.end():] if chunk else data, 4)
                    if len(head) == 4:
                        op = head[2] * 256 + head[3]
                        name = IPP_OPERATIONS.get(op, "0x%04x" % op)
                        operations["%s %s" % (name, post_pending.pop(fd))] += 1
        elif call == "poll":
            c = POLL.match(args)
            if c:
                waited[peers.get(c.group(1), "other")] += took
        elif call == "fsync":
            waited["fsync (disk)"] += took
    if first is None:
        print("  (nothing traced)")
        return 1
    wall = last - first
    print("  traced run: %.3f s wall for %d messages, %.1f ms a message" % (wall, messages, wall / messages * 1e3))
    own = wall - sum(waited.values())
    for name, seconds in waited.most_common() + [("own work and tracing", own)]:
        print("    %-28s %8.3f s  %5.1f%%  %6.2f ms/message" % (name, seconds, 100 * seconds / wall,
                                                              seconds / messages * 1e3))
    print("  connections a message: " + ", ".join("%s %.1f" % (k, v / messages) for k, v in connections.most_common()))
    print("  IPP requests a message:")
    for name, n in operations.most_common():
        print("    %-46s %6.1f" % (name, n / messages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
