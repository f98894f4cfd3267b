#!/usr/bin/python3
"""Sends the same mail COUNT times, each on its own connection (HELO, MAIL,
RCPT, DATA, QUIT), as the program sends one receipt per printed message.

Usage: bare-smtp.py HOST PORT MAILFILE COUNT

MAILFILE is a mail as the SMTP sink stored it; its envelope headers
(X-MailFrom, X-RcptTo) are dropped and used. Prints the seconds taken.
"""
import smtplib
import sys
import time


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    host, port, path, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    with open(path, "rb") as f:
        raw = f.read()
    sender, recipient, lines = "", "bench@bench.example", []
    for line in raw.split(b"\n"):
        if line.startswith(b"X-MailFrom: "):
            sender = line[12:].strip().decode("ascii", "replace")
        elif line.startswith(b"X-RcptTo: "):
            recipient = line[10:].strip().decode("ascii", "replace").split(",")[0].strip()
        else:
            lines.append(line.rstrip(b"\r"))
    body = b"\r\n".join(lines)
    start = time.monotonic()
    for _ in range(count):
        smtp = smtplib.SMTP(host, port, timeout=60)
        smtp.helo("bench.example")
        smtp.sendmail(sender, [recipient], body)
        smtp.quit()
    print("%.3f" % (time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
