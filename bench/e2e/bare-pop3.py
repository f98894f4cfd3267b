#!/usr/bin/python3
"""The least a POP3 client can do for a pre-check: USER, PASS, STAT, then
TOP n 0 for every message, QUIT, all on one connection, one command at a
time. The password comes from VELLUMO_TEST_POP3_PASS.

Usage: bare-pop3.py HOST PORT USER [CAFILE]

With CAFILE the session is POP3 over TLS (POP3S), the server's certificate
checked against CAFILE and its name.

Prints "messages N", and "session S" (seconds from connecting to the reply
to QUIT); exits 1 when a command fails.
"""
import os
import poplib
import ssl
import sys
import time


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    host, port, user = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    start = time.monotonic()
    try:
        if len(sys.argv) == 5:
            context = ssl.create_default_context(cafile=sys.argv[4])
            pop = poplib.POP3_SSL(host, port, timeout=60, context=context)
        else:
            pop = poplib.POP3(host, port, timeout=60)
        pop.user(user)
        pop.pass_(os.environ.get("VELLUMO_TEST_POP3_PASS", ""))
        count, _ = pop.stat()
        for n in range(1, count + 1):
            pop.top(n, 0)
        pop.quit()
    except (OSError, poplib.error_proto) as error:
        sys.stderr.write("bare-pop3: %s\n" % error)
        return 1
    print("messages %d" % count)
    print("session %.3f" % (time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
