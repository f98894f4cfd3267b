#!/usr/bin/python3
"""Writes one message with a 12-megapixel JPEG photo, a 2,000-line text
attachment and a 20-page PDF into MAILDIR/new, and the same three files into
FILEDIR (to be printed with lp).

Usage: large-mail.py MAILDIR FILEDIR TAG   (TAG makes the Message-ID new)

Needs python3-pil for the photo.
"""
import base64
import os
import random
import sys

from PIL import Image


def photo(path):
    # Smooth colours with some noise: compresses like a real photo.
    random.seed(12)
    small = Image.new("RGB", (400, 300))
    small.putdata([(x % 256, (x * y) % 256, (y * 3) % 256) for y in range(300) for x in range(400)])
    big = small.resize((4000, 3000), Image.BICUBIC)
    noise = Image.effect_noise((4000, 3000), 40).convert("RGB")
    Image.blend(big, noise, 0.2).save(path, "JPEG", quality=90)


def text(path):
    with open(path, "w") as f:
        for i in range(1, 2001):
            f.write("%04d\tA line of the long log, with words enough to fill most of a line: %d\n" % (i, i * 7))


def pdf(path, pages):
    # Objects: 1 catalog, 2 page tree, 3 font, then a content and a page
    # object for each page.
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for p in range(pages):
        stream = ("BT /F1 14 Tf 72 760 Td 18 TL (Page %d of the report) Tj " % (p + 1)
                  + " ".join("T* (Line %d of page %d.) Tj" % (i, p + 1) for i in range(36)) + " ET").encode()
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 3 0 R >> >> >>" % (len(objects)))
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), pages)
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def part(name, mime, data):
    body = base64.encodebytes(data).decode().replace("\n", "\r\n")
    return ("--b\r\nContent-Type: %s; name=\"%s\"\r\nContent-Disposition: attachment; filename=\"%s\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n%s" % (mime, name, name, body))


def main():
    maildir, filedir, tag = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(filedir, exist_ok=True)
    files = [("photo.jpg", "image/jpeg"), ("log.txt", "text/plain"), ("report.pdf", "application/pdf")]
    photo(os.path.join(filedir, "photo.jpg"))
    text(os.path.join(filedir, "log.txt"))
    pdf(os.path.join(filedir, "report.pdf"), 20)
    message = ("From: Ann <ann@example.org>\r\nTo: print@example.org\r\nSubject: Large attachments\r\n"
               "Message-ID: <large-%s@bench.example>\r\nDate: Tue, 2 Jun 2026 09:30:00 +0000\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nThe photo, the log and the report.\r\n") % tag
    for name, mime in files:
        with open(os.path.join(filedir, name), "rb") as f:
            message += part(name, mime, f.read())
    message += "--b--\r\n"
    os.makedirs(os.path.join(maildir, "new"), exist_ok=True)
    with open(os.path.join(maildir, "new", "large-%s.eml" % tag), "w") as f:
        f.write(message)


if __name__ == "__main__":
    main()
