#!/usr/bin/python3
"""Writes one message with a text of LINES lines and COUNT PDF attachments
into MAILDIR/new, and the same PDFs into PDFDIR (to be printed with lp).

Usage: attachments-mail.py MAILDIR PDFDIR TAG [COUNT [LINES]]

The PDFs are small real documents of one page each, of different sizes
(each holds a run of text lines), so a print server takes them as PDF.
"""
import base64
import os
import sys


def pdf(title, lines):
    """A one-page PDF showing the title and the given number of lines."""
    text = ["BT /F1 11 Tf 72 760 Td 14 TL (%s) Tj" % title]
    text += ["T* (Line %d of %s, some words to fill the page.) Tj" % (i, title) for i in range(lines)]
    text.append("ET")
    stream = "\n".join(text).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    maildir, pdfdir, tag = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    lines = int(sys.argv[5]) if len(sys.argv) > 5 else 40
    os.makedirs(os.path.join(maildir, "new"), exist_ok=True)
    os.makedirs(pdfdir, exist_ok=True)
    parts = []
    body = "".join("Line %d of the covering note.\r\n" % i for i in range(1, lines + 1))
    parts.append("Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body)
    for n in range(1, count + 1):
        data = pdf("Document %d %s" % (n, tag), 10 * n)
        name = "document-%d.pdf" % n
        with open(os.path.join(pdfdir, name), "wb") as f:
            f.write(data)
        encoded = base64.encodebytes(data).decode("ascii").replace("\n", "\r\n")
        parts.append("Content-Type: application/pdf; name=\"%s\"\r\n"
                     "Content-Disposition: attachment; filename=\"%s\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n%s" % (name, name, encoded))
    message = ("From: Ann <ann@bench.example>\r\n"
               "To: Station <station@bench.example>\r\n"
               "Subject: Seven documents %s\r\n"
               "Message-ID: <%s@bench.example>\r\n"
               "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"part\"\r\n\r\n" % (tag, tag))
    message += "".join("--part\r\n" + p for p in parts) + "--part--\r\n"
    with open(os.path.join(maildir, "new", "1700000000.%s.bench" % tag), "w", newline="") as f:
        f.write(message)
    return 0


if __name__ == "__main__":
    sys.exit(main())
