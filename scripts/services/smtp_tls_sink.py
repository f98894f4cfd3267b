#!/usr/bin/python3
"""An SMTP sink that speaks TLS and wants a login, for the tests.

Usage: smtp_tls_sink.py MAILDIR STARTTLS_PORT SMTPS_PORT CERT KEY

Two listeners on 127.0.0.1 share one maildir:
  STARTTLS_PORT  plain greeting; nothing but EHLO, NOOP, STARTTLS and QUIT
                 before STARTTLS, and AUTH only after it
  SMTPS_PORT     TLS from the first byte
On both a message is taken only after AUTH PLAIN or LOGIN with the one user
($VELLUMO_TEST_SMTP_USER, else "vellumo") and password
($VELLUMO_TEST_SMTP_PASS, else "vellumo-smtp-test"); anything else gets 535.
Each message lands in MAILDIR as aiosmtpd's Mailbox stores it, with
X-MailFrom and X-RcptTo headers showing the envelope.
"""
import asyncio
import hmac
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.controller import UnthreadedController
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        if mechanism not in ("PLAIN", "LOGIN") or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        # Both compared, so a wrong user takes as long as a wrong password.
        user_ok = hmac.compare_digest(auth_data.login, user)
        password_ok = hmac.compare_digest(auth_data.password, password)
        return AuthResult(success=user_ok and password_ok, handled=False)

    return authenticator


def main():
    if len(sys.argv) != 6:
        sys.stderr.write("usage: smtp_tls_sink.py MAILDIR STARTTLS_PORT SMTPS_PORT CERT KEY\n")
        return 2
    maildir, starttls_port, smtps_port, cert, key = sys.argv[1:]
    user = os.environ.get("VELLUMO_TEST_SMTP_USER", "vellumo").encode()
    password = os.environ.get("VELLUMO_TEST_SMTP_PASS", "vellumo-smtp-test").encode()

    logging.basicConfig(level=logging.ERROR)
    # The SMTPS listener does not require STARTTLS for AUTH (see below), which
    # aiosmtpd warns about on every connection.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    try:
        context.load_cert_chain(cert, key)
    except (OSError, ssl.SSLError) as error:
        sys.stderr.write("cannot load the certificate %s with the key %s: %s\n" % (cert, key, error))
        return 1

    loop = asyncio.new_event_loop()
    handler = Mailbox(maildir)
    # As the plain sink: no size limit, no SMTPUTF8, a fixed name (no DNS
    # lookup at start).
    common = dict(
        loop=loop,
        hostname="127.0.0.1",
        server_hostname="localhost",
        data_size_limit=None,
        enable_SMTPUTF8=False,
        authenticator=make_authenticator(user, password),
        auth_required=True,
    )
    starttls = UnthreadedController(
        handler,
        port=int(starttls_port),
        tls_context=context,
        require_starttls=True,
        auth_require_tls=True,
        **common,
    )
    # aiosmtpd cannot tell that a wrapped socket is already encrypted, so
    # with auth_require_tls it would never offer AUTH here. Every byte on this
    # listener is inside TLS, so AUTH is never in the clear.
    smtps = UnthreadedController(
        handler,
        port=int(smtps_port),
        ssl_context=context,
        auth_require_tls=False,
        **common,
    )
    for controller in (starttls, smtps):
        try:
            controller.begin()
        except OSError as error:
            sys.stderr.write("cannot listen on 127.0.0.1:%d: %s\n" % (controller.port, error))
            return 1

    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    loop.run_forever()
    for controller in (starttls, smtps):
        controller.end()
    loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
