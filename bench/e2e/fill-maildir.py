#!/usr/bin/python3
"""Puts COUNT small messages into MAILDIR/new for the whole-run benchmarks.

Usage: fill-maildir.py MAILDIR COUNT TAG [LEDGER]

Each message has its own Message-ID <TAG-n@bench.example> and the sender
Ann <ann@bench.example>. With LEDGER, the program's seen-message ledger is
written there too, holding every one of those ids as chosen (value 1), so a
check takes none of them in.
"""
import os
import sys

MESSAGE = (
    "From: Ann <ann@bench.example>\r\n"
    "To: Station <station@bench.example>\r\n"
    "Subject: Bench message {n}\r\n"
    "Message-ID: <{tag}-{n}@bench.example>\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "\r\n"
    "First line of bench message {n}.\r\n"
    "Second line.\r\n"
)


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    maildir, count, tag = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    new = os.path.join(maildir, "new")
    os.makedirs(new, exist_ok=True)
    # Dovecot lists new mail in name order: the names sort as the numbers.
    for n in range(1, count + 1):
        with open(os.path.join(new, "%d.%s-%06d.bench" % (1700000000 + n, tag, n)), "w", newline="") as f:
            f.write(MESSAGE.format(n=n, tag=tag))
    if len(sys.argv) == 5:
        ledger = sys.argv[4]
        tmp = ledger + ".tmp"
        with open(tmp, "w", newline="") as f:
            f.write("[MessageID.ini]\r\n")
            for n in range(1, count + 1):
                f.write("%s-%d@bench.example=1\r\n" % (tag, n))
        os.rename(tmp, ledger)
    return 0


if __name__ == "__main__":
    sys.exit(main())
