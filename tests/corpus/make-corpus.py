#!/usr/bin/env python3
"""Writes a corpus of mail messages into a maildir, shaped as real mail
programs write them, for whole runs of the program against a real POP3
server.

Usage: make-corpus.py MAILDIR [-n COUNT] [--seed SEED] [--index FILE]
                      [--no-samples]

COUNT messages (default 1200) go into MAILDIR/new, one file each, with CRLF
line ends as a POP3 server hands them over. The same COUNT and SEED always
give the same bytes. Most are made here in the shapes of Gmail, Outlook,
Exchange (with TNEF), Apple Mail, Thunderbird, mutt, s-nail, mpack, Python's
smtplib, list digests, bounces of Postfix, Exim, qmail, Sendmail and
Exchange, calendar invitations, HTML-only newsletters, forwarded messages
and S/MIME; in many charsets and transfer encodings, with long lines,
right-to-left text and attachments of many types. Beside them, unless
--no-samples, the genuine sample messages of samples/ (see SOURCES.md) are
mixed in, each once. --index writes one line per message: file name, shape,
charset, Message-ID (or "-").

Only the standard library is used; the pictures and documents are made
here (PNG, GIF, JPEG, BMP, TIFF, PDF, ZIP, DOCX, ODT, TNEF), small but
real, so a program can decode them.
"""
import argparse
import base64
import binascii
import os
import random
import struct
import sys
import zipfile
import zlib
from io import BytesIO

CRLF = b"\r\n"
HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------
# Pictures and documents. Each takes what it draws and returns the file's
# bytes; none reads a clock, so the same input gives the same bytes.


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, pixel):
    """An RGB PNG; pixel(x, y) gives (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def gif(width, height, palette, index):
    """A GIF89a of up to four colours; index(x, y) picks one of palette."""
    colours = (list(palette) + [(0, 0, 0)] * 4)[:4]
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x91, 0, 0))
    for c in colours:
        out.extend(bytes(c))
    out.extend(b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0))
    # Codes stay three bits wide: a clear code after every two pixels keeps
    # the decoder's table from growing.
    pixels = [index(x, y) & 3 for y in range(height) for x in range(width)]
    codes = []
    for i in range(0, len(pixels), 2):
        codes.append(4)
        codes.extend(pixels[i:i + 2])
    codes.append(5)
    acc = bits = 0
    data = bytearray()
    for code in codes:
        acc |= code << bits
        bits += 3
        while bits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc & 0xFF)
    out.append(2)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out.extend(block)
    out.extend(b"\x00\x3b")
    return bytes(out)


def jpeg(width, height, block_colour):
    """A baseline JFIF JPEG made of flat 8x8 blocks: block_colour(bx, by)
    gives the (r, g, b) of each. Only DC coefficients, Huffman tables of its
    own; any JPEG decoder reads it."""
    bw, bh = (width + 7) // 8, (height + 7) // 8

    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload

    out = bytearray(b"\xff\xd8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00")
    # DC: categories 0-11, four-bit codes each. AC: the end of block alone.
    out += segment(0xC4, b"\x00" + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12)))
    out += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    out += segment(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00")
    acc = []

    def put(value, length):
        for i in range(length - 1, -1, -1):
            acc.append((value >> i) & 1)

    previous = [0, 0, 0]
    for by in range(bh):
        for bx in range(bw):
            r, g, b = block_colour(bx, by)
            ycc = (0.299 * r + 0.587 * g + 0.114 * b,
                   -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
                   0.5 * r - 0.418688 * g - 0.081312 * b + 128)
            for c in range(3):
                dc = int(round(8 * (min(255.0, max(0.0, ycc[c])) - 128)))
                diff = dc - previous[c]
                previous[c] = dc
                category = abs(diff).bit_length()
                put(category, 4)
                if category:
                    put(diff if diff > 0 else diff + (1 << category) - 1, category)
                put(0, 1)
    while len(acc) % 8:
        acc.append(1)
    for i in range(0, len(acc), 8):
        byte = int("".join(map(str, acc[i:i + 8])), 2)
        out.append(byte)
        if byte == 0xFF:
            out.append(0)
    out += b"\xff\xd9"
    return bytes(out)


def bmp(width, height, pixel):
    """A 24-bit Windows bitmap; pixel(x, y) gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row.extend((b, g, r))
        rows.extend(row + b"\x00" * (stride - len(row)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + bytes(rows)


def tiff(width, height, pixel):
    """An uncompressed RGB TIFF (little-endian, one strip)."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data.extend(pixel(x, y))
    entries = 11
    ifd_at = 8 + len(data)
    extra_at = ifd_at + 2 + entries * 12 + 4
    bits_at, xres_at, yres_at = extra_at, extra_at + 6, extra_at + 14
    tags = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1), (262, 3, 1, 2),
            (273, 4, 1, 8), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(data)), (282, 5, 1, xres_at),
            (283, 5, 1, yres_at)]
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_at) + data)
    out += struct.pack("<H", entries)
    for tag, kind, count, value in tags:
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    out += struct.pack("<HHH", 8, 8, 8) + struct.pack("<II", 72, 1) + struct.pack("<II", 72, 1)
    return bytes(out)


def _pdf_text(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def pdf(title, lines):
    """A one-page A4 PDF showing a title and the given lines (ASCII)."""
    text = ["BT /F1 14 Tf 72 770 Td 18 TL (%s) Tj /F1 11 Tf" % _pdf_text(title)]
    text += ["T* (%s) Tj" % _pdf_text(line) for line in lines]
    text.append("ET")
    stream = "\n".join(text).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Producer (make-corpus) /Title (%s) >>" % _pdf_text(title).encode("ascii"),
    ]
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    return out


def zip_of(files, stored_first=False):
    """A ZIP archive of (name, bytes) pairs with fixed dates."""
    buffer = BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for i, (name, data) in enumerate(files):
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if (stored_first and i == 0) else zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def _xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def docx(paragraphs):
    """A minimal Word document (Office Open XML)."""
    body = "".join("<w:p><w:r><w:t xml:space=\"preserve\">%s</w:t></w:r></w:p>" % _xml_escape(p) for p in paragraphs)
    return zip_of([
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
         'officeDocument" Target="word/document.xml"/></Relationships>'),
        ("word/document.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
         + body + "</w:body></w:document>"),
    ])


def odt(paragraphs):
    """A minimal OpenDocument text (mimetype stored first, as the format asks)."""
    body = "".join("<text:p>%s</text:p>" % _xml_escape(p) for p in paragraphs)
    return zip_of([
        ("mimetype", "application/vnd.oasis.opendocument.text"),
        ("META-INF/manifest.xml",
         '<?xml version="1.0" encoding="UTF-8"?>\n'
         '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
         'manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
         'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
         'manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>'),
        ("content.xml",
         '<?xml version="1.0" encoding="UTF-8"?>\n'
         '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
         'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
         "<office:body><office:text>" + body + "</office:text></office:body></office:document-content>"),
    ], stored_first=True)


def tnef(attachments, title_first=False, key=0x4A21):
    """An Outlook winmail.dat: the signature, a key, the message attributes
    Outlook writes, then for each (name, bytes) its rendering data, its data
    and its title (the title first when title_first, as Outlook orders them).
    Each attribute: level, id, type, length (little-endian), data, and the
    sum of the data bytes mod 65536."""

    def attribute(level, ident, kind, data):
        return struct.pack("<BHHI", level, ident, kind, len(data)) + data + struct.pack("<H", sum(data) & 0xFFFF)

    out = struct.pack("<IH", 0x223E9F78, key)
    out += attribute(1, 0x9006, 0x0008, struct.pack("<I", 0x00010000))
    out += attribute(1, 0x9007, 0x0006, struct.pack("<II", 1252, 0))
    out += attribute(1, 0x8008, 0x0007, b"IPM.Microsoft Mail.Note\x00")
    for name, data in attachments:
        out += attribute(2, 0x9002, 0x0006, struct.pack("<HIHHI", 1, 0xFFFFFFFF, 0, 0, 0))
        title = attribute(2, 0x8010, 0x0001, name.encode("cp1252", "replace") + b"\x00")
        body = attribute(2, 0x800F, 0x0006, data)
        out += title + body if title_first else body + title
    return out


def der_blob(rng, oid, size):
    """Bytes that look like an S/MIME object: a DER SEQUENCE naming a PKCS #7
    content type, then noise. Not a valid signature or envelope."""
    inner = b"\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07" + bytes([oid]) + b"\xa0\x82" + struct.pack(">H", size)
    inner += bytes(rng.getrandbits(8) for _ in range(size))
    return b"\x30\x82" + struct.pack(">H", len(inner)) + inner


def ics(uid, summary, start, location, organizer, attendee):
    return "\r\n".join([
        "BEGIN:VCALENDAR", "PRODID:-//Google Inc//Google Calendar 70.9054//EN", "VERSION:2.0",
        "CALSCALE:GREGORIAN", "METHOD:REQUEST", "BEGIN:VEVENT",
        "DTSTART:%sT090000Z" % start, "DTEND:%sT100000Z" % start, "DTSTAMP:20240301T120000Z",
        "ORGANIZER;CN=%s:mailto:%s" % organizer,
        "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=%s:mailto:%s" % attendee,
        "UID:%s" % uid, "CREATED:20240301T115900Z", "DESCRIPTION:%s" % summary.replace(",", "\\,"),
        "LOCATION:%s" % location.replace(",", "\\,"), "SEQUENCE:0", "STATUS:CONFIRMED",
        "SUMMARY:%s" % summary.replace(",", "\\,"), "TRANSP:OPAQUE", "END:VEVENT", "END:VCALENDAR", ""])


def vcf(name, email, phone, org):
    family, _, given = name.partition(" ")[::-1]
    return "\r\n".join(["BEGIN:VCARD", "VERSION:3.0", "N:%s;%s;;;" % (family, given), "FN:%s" % name,
                        "ORG:%s" % org, "EMAIL;TYPE=INTERNET:%s" % email, "TEL;TYPE=WORK:%s" % phone,
                        "END:VCARD", ""])


# ---------------------------------------------------------------------------
# MIME writing.


def b64(data, width=76):
    """Base64 in lines of width characters, each ended by CRLF."""
    text = base64.b64encode(data)
    return b"".join(text[i:i + width] + CRLF for i in range(0, len(text), width))


def qp(data):
    """Quoted-printable of text bytes (line breaks as they are, soft breaks
    after 76 characters), with CRLF line ends."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    encoded = binascii.b2a_qp(b"\n".join(lines), quotetabs=False, istext=True, header=False)
    return encoded.replace(b"\n", CRLF) + (b"" if encoded.endswith(b"\n") else CRLF)


def text_body(text, charset):
    """Text with CRLF line ends in the charset's bytes."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode(charset)


def encoded_words(text, charset="utf-8", mode="B"):
    """RFC 2047 encoded words for a header, cut between characters so none
    is longer than 75 characters, joined by folding."""
    if all(ord(c) < 128 for c in text):
        return text
    words, current = [], ""

    def word(s):
        raw = s.encode(charset)
        if mode == "B":
            payload = base64.b64encode(raw).decode("ascii")
        else:
            payload = "".join(chr(b) if (chr(b).isalnum() and b < 128) else ("_" if b == 32 else "=%02X" % b)
                              for b in raw)
        return "=?%s?%s?%s?=" % (charset, mode, payload)

    for c in text:
        if current and len(word(current + c)) > 75:
            words.append(word(current))
            current = ""
        current += c
    if current:
        words.append(word(current))
    return "\r\n ".join(words)


def rfc2231(name, value, charset="UTF-8", piece=40):
    """A parameter as RFC 2231 gives it to non-ASCII values: name*=...
    or, when long, in numbered pieces."""
    from urllib.parse import quote
    encoded = quote(value.encode("utf-8" if charset.upper() == "UTF-8" else charset), safe="")
    if len(encoded) <= piece:
        return "%s*=%s''%s" % (name, charset, encoded)
    pieces = []
    while encoded:
        cut = min(piece, len(encoded))
        # Never inside a %XX escape.
        while cut < len(encoded) and "%" in encoded[max(0, cut - 2):cut]:
            cut -= 1
        pieces.append(encoded[:cut])
        encoded = encoded[cut:]
    return ";\r\n ".join(("%s*%d*=%s''%s" % (name, i, charset, p)) if i == 0 else ("%s*%d*=%s" % (name, i, p))
                         for i, p in enumerate(pieces))


class Part:
    """A MIME entity: header lines and either a body (bytes, already in its
    transfer encoding) or sub-parts under a boundary."""

    def __init__(self, headers, body=b"", parts=None, boundary=None, preamble=b"", epilogue=b""):
        self.headers = headers
        self.body = body
        self.parts = parts
        self.boundary = boundary
        self.preamble = preamble
        self.epilogue = epilogue

    def render(self):
        out = bytearray()
        for name, value in self.headers:
            out += (name + ": ").encode("ascii") + (value.encode("utf-8") if isinstance(value, str) else value) + CRLF
        out += CRLF
        if self.parts is None:
            out += self.body
            return bytes(out)
        out += self.preamble
        b = self.boundary.encode("ascii")
        for part in self.parts:
            out += b"--" + b + CRLF + part.render()
            if not out.endswith(CRLF):
                out += CRLF
        out += b"--" + b + b"--" + CRLF + self.epilogue
        return bytes(out)


def leaf(content_type, body, encoding=None, disposition=None, extra=()):
    headers = [("Content-Type", content_type)]
    if encoding:
        headers.append(("Content-Transfer-Encoding", encoding))
    if disposition:
        headers.append(("Content-Disposition", disposition))
    headers.extend(extra)
    return Part(headers, body)


# ---------------------------------------------------------------------------
# Words and people.

TEXTS = {
    "en": "Hello,\n\nplease print the attached pages for the meeting on Thursday.\n"
          "The second copy goes to the front desk.\n\nThanks,\n",
    "de": "Sehr geehrte Damen und Herren,\n\nanbei die Übersicht für März; bitte "
          "zweimal drucken.\nDie Größen stimmen jetzt.\n\nMit freundlichen Grüßen\n",
    "fr": "Bonjour,\n\nvoici le récapitulatif de la réunion de vendredi. Merci "
          "d'imprimer les pièces jointes.\n\nÀ bientôt,\n",
    "es": "Hola:\n\n¿Podrías imprimir el informe antes del miércoles? El año "
          "pasado lo olvidamos.\n\nGracias,\n",
    "pl": "Dzień dobry,\n\nproszę wydrukować załącznik. Łódź i Gdańsk w "
          "przyszłym tygodniu.\n\nPozdrawiam\n",
    "cp1252": "Hi,\n\n“Smart quotes” and ‘apostrophes’ – as Word writes them — "
              "cost €12… per page.\n\nRegards,\n",
    "latin9": "Bonjour,\n\nle devis est de 250 € (cœur de l'offre : Œuvre "
              "complète). Ça va ?\n\nCordialement,\n",
    "ja": "お世話になっております。\n明日の会議の資料を添付いたします。\n"
          "印刷をお願いいたします。\n\nよろしくお願いいたします。\n",
    "ru": "Здравствуйте!\n\nПожалуйста, распечатайте этот документ до пятницы.\n"
          "Спасибо за помощь.\n\nС уважением,\n",
    "zh": "您好：\n\n请打印附件中的报告，明天上午开会要用。\n\n谢谢！\n",
    "tw": "您好：\n\n請列印附件中的報告，明天上午開會要用。\n\n謝謝！\n",
    "ko": "안녕하세요.\n\n첨부된 문서를 인쇄해 주세요. 내일 회의에서 사용합니다.\n\n감사합니다.\n",
    "ar": "مرحباً،\n\nيرجى طباعة هذا المستند قبل الاجتماع (Room 4B, 10:30).\n\nشكراً جزيلاً\n",
    "he": "שלום,\n\nנא להדפיס את המסמך המצורף לפני הפגישה (Room 4B).\n\nתודה רבה\n",
    "el": "Καλημέρα,\n\nπαρακαλώ εκτυπώστε το συνημμένο έγγραφο.\n\nΕυχαριστώ\n",
    "emoji": "Hi team 👋\n\nPrinting the party flyer 🎉 — two copies please 🙏\n"
             "Coffee ☕ is on me.\n\nCheers 🙂\n",
}
SUBJECTS = {
    "en": "Pages for Thursday", "de": "Übersicht März", "fr": "Récapitulatif de la réunion",
    "es": "Informe del miércoles", "pl": "Załącznik do wydruku", "cp1252": "“Quote” – revised",
    "latin9": "Devis 250 €", "ja": "会議資料の印刷", "ru": "Документ на печать", "zh": "打印报告",
    "tw": "列印報告", "ko": "문서 인쇄 요청", "ar": "طباعة المستند", "he": "הדפסת מסמך",
    "el": "Εκτύπωση εγγράφου", "emoji": "Party flyer 🎉",
}
# Which charsets may carry which text.
CHARSETS = {
    "en": ["us-ascii", "utf-8", "iso-8859-1"], "de": ["utf-8", "iso-8859-1", "iso-8859-15", "windows-1252"],
    "fr": ["utf-8", "iso-8859-1", "iso-8859-15", "windows-1252"], "es": ["utf-8", "iso-8859-1", "windows-1252"],
    "pl": ["utf-8", "iso-8859-2"], "cp1252": ["windows-1252", "utf-8"], "latin9": ["iso-8859-15", "utf-8"],
    "ja": ["shift_jis", "iso-2022-jp", "utf-8", "euc-jp"], "ru": ["koi8-r", "utf-8", "windows-1251"],
    "zh": ["gb2312", "utf-8", "gbk"], "tw": ["big5", "utf-8"], "ko": ["euc-kr", "utf-8"],
    "ar": ["utf-8", "windows-1256"], "he": ["utf-8", "iso-8859-8", "windows-1255"], "el": ["iso-8859-7", "utf-8"],
    "emoji": ["utf-8"],
}
FIRST = ["Ann", "Bruno", "Chiara", "Dmitri", "Elif", "Farid", "Grete", "Hiro", "Ines", "Jonas", "Keiko", "Lars",
         "Maya", "Noam", "Olga", "Pedro", "Quinn", "Rania", "Sven", "Tomoko", "Uwe", "Vera", "Wen", "Yusuf", "Zoë",
         "Łukasz", "Åsa", "José", "Søren", "Ngọc"]
LAST = ["Archer", "Bauer", "Costa", "Dubois", "Eriksen", "Fischer", "García", "Haddad", "Ito", "Jansen", "Kowalski",
        "Lindqvist", "Moreau", "Nakamura", "Okafor", "Petrov", "Quispe", "Rossi", "Schmidt", "Tanaka", "Weiß", "Yılmaz",
        "Zhang", "Ben-David", "O'Neill"]
DOMAINS = ["example.com", "example.org", "example.net", "mail.example", "firma.example", "univ.example",
           "agence.example", "shop.example"]
STATION = ("Print Station", "station@print.example")
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def ascii_fold(s):
    table = {"ł": "l", "Ł": "L", "ö": "o", "ü": "u", "ä": "a", "ß": "ss", "é": "e", "í": "i", "å": "a", "Å": "A",
             "ø": "o", "ç": "c", "ı": "i", "ọ": "o", "ë": "e", "'": ""}
    return "".join(table.get(c, c) for c in s).lower()


class Context:
    """What one message is made from: its number, a random source of its
    own, its sender and date."""

    def __init__(self, seed, n):
        self.n = n
        self.rng = random.Random("%s/%d" % (seed, n))
        r = self.rng
        first, last = r.choice(FIRST), r.choice(LAST)
        self.name = "%s %s" % (first, last)
        self.domain = r.choice(DOMAINS)
        self.address = "%s.%s@%s" % (ascii_fold(first), ascii_fold(last).replace(" ", ""), self.domain)
        day = r.randrange(0, 730)
        # 2023-01-02 was a Monday.
        y, m, d = _date(2023, 1, 2, day)
        self.ymd = (y, m, d)
        self.hms = (r.randrange(6, 22), r.randrange(60), r.randrange(60))
        self.zone = r.choice(["+0100", "+0200", "+0000", "-0500", "-0800", "+0900", "+0530", "-0300"])
        self.weekday = WEEKDAYS[day % 7]
        self.stamp = 1672617600 + day * 86400 + self.hms[0] * 3600 + self.hms[1] * 60 + self.hms[2]

    def date(self, zone_comment=False):
        y, m, d = self.ymd
        s = "%s, %d %s %d %02d:%02d:%02d %s" % (self.weekday, d, MONTHS[m - 1], y, *self.hms, self.zone)
        if zone_comment:
            s += " (%s)" % {"+0100": "CET", "+0200": "CEST", "+0000": "UTC", "-0500": "EST", "-0800": "PST",
                            "+0900": "JST", "+0530": "IST", "-0300": "-03"}[self.zone]
        return s

    def hexid(self, length):
        return "".join(self.rng.choice("0123456789abcdef") for _ in range(length))

    def alnum(self, length, alphabet="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"):
        return "".join(self.rng.choice(alphabet) for _ in range(length))

    def uuid(self):
        h = self.hexid(32).upper()
        return "%s-%s-%s-%s-%s" % (h[:8], h[8:12], "4" + h[13:16], "8" + h[17:20], h[20:])

    def sender(self, charset="utf-8"):
        if all(ord(c) < 128 for c in self.name):
            return "%s <%s>" % (self.name, self.address)
        return "%s <%s>" % (encoded_words(self.name, charset if _can(self.name, charset) else "utf-8"), self.address)

    def received(self, host):
        y, m, d = self.ymd
        return ("from %s (%s [192.0.2.%d])\r\n\tby mx.print.example (Postfix) with ESMTPS id %s\r\n"
                "\tfor <%s>; %s" % (host, host, self.rng.randrange(1, 254), self.alnum(12).upper(), STATION[1],
                                    self.date()))


def _date(y, m, d, add):
    import datetime
    t = datetime.date(y, m, d) + datetime.timedelta(days=add)
    return t.year, t.month, t.day


def _can(text, charset):
    try:
        text.encode(charset)
        return True
    except (UnicodeEncodeError, LookupError):
        return False


def top_headers(ctx, subject, charset="utf-8", mid=None, extra=(), to=None, date=True, mode="B", zone_comment=False):
    """The header block most clients write, in their order."""
    headers = [("Return-Path", "<%s>" % ctx.address), ("Delivered-To", STATION[1]),
               ("Received", ctx.received("mail." + ctx.domain))]
    headers.append(("From", ctx.sender(charset)))
    headers.append(("To", to or "%s <%s>" % STATION))
    subj_cs = charset if _can(subject, charset) and charset not in ("us-ascii",) else "utf-8"
    headers.append(("Subject", encoded_words(subject, subj_cs, mode)))
    if date:
        headers.append(("Date", ctx.date(zone_comment)))
    if mid:
        headers.append(("Message-ID", mid))
    headers.extend(extra)
    return headers


def pick_text(ctx, lang=None, charset=None):
    r = ctx.rng
    lang = lang or r.choice(list(TEXTS))
    charset = charset or r.choice(CHARSETS[lang])
    text = TEXTS[lang]
    if not _can(text, charset):
        charset = "utf-8"
    # Signed with the first name where the charset has its letters.
    first = ctx.name.split()[0]
    if _can(first, charset):
        text += first + "\n"
    return lang, charset, text


def html_of(text, charset):
    paragraphs = "".join("<p>%s</p>" % _xml_escape(p).replace("\n", "<br>") for p in text.strip().split("\n\n"))
    direction = ' dir="rtl"' if any("\u0590" <= c <= "\u06ff" for c in text) else ""
    return ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s"></head>'
            '<body%s><div style="font-family:Arial,sans-serif;font-size:11pt">%s</div></body></html>\n'
            % (charset, direction, paragraphs))


def encode_text(text, charset, encoding):
    """(body bytes, Content-Transfer-Encoding) for text in a charset."""
    raw = text_body(text, charset)
    if encoding == "auto":
        if all(b < 128 for b in raw):
            encoding = "7bit"
        else:
            encoding = "quoted-printable" if charset.startswith(("iso-8859", "windows", "utf-8")) else "base64"
    if encoding == "quoted-printable":
        return qp(raw), encoding
    if encoding == "base64":
        return b64(raw), encoding
    return raw + (b"" if raw.endswith(CRLF) else CRLF), encoding


def attachment(ctx, kind=None):
    """One attachment: (file name, content type, bytes)."""
    r = ctx.rng
    kind = kind or r.choice(ATTACHMENT_KINDS)
    w, h = r.choice([(8, 8), (16, 16), (24, 16), (32, 24), (48, 32), (64, 48)])
    c1 = (r.randrange(256), r.randrange(256), r.randrange(256))
    c2 = (r.randrange(256), r.randrange(256), r.randrange(256))

    def pixel(x, y):
        return c1 if (x // 4 + y // 4) % 2 else c2

    stem = r.choice(["scan", "report", "invoice", "photo", "notes", "agenda", "plan", "Rechnung", "devis", "資料"])
    stem = stem if r.random() < 0.8 or stem == "資料" else stem + " (1)"
    lines = ["Line %d of the %s, some words to fill it." % (i + 1, stem.encode("ascii", "replace").decode())
             for i in range(r.randrange(3, 30))]
    if kind == "txt":
        _, cs, t = pick_text(ctx)
        return stem + ".txt", "text/plain; charset=%s" % cs, text_body(t, cs)
    if kind == "csv":
        rows = ["Date,Item,Amount"] + ["2024-0%d-%02d,Item %d,%d.%02d" % (r.randrange(1, 10), r.randrange(1, 28), i,
                                                                           r.randrange(1000), r.randrange(100))
                                       for i in range(r.randrange(2, 20))]
        return stem + ".csv", "text/csv", ("\r\n".join(rows) + "\r\n").encode()
    if kind == "pdf":
        return stem + ".pdf", "application/pdf", pdf(stem.encode("ascii", "replace").decode(), lines)
    if kind == "png":
        return stem + ".png", "image/png", png(w, h, pixel)
    if kind == "jpeg":
        return r.choice(["IMG_%04d.JPG" % r.randrange(10000), stem + ".jpg"]), "image/jpeg", \
            jpeg(w, h, lambda bx, by: c1 if (bx + by) % 2 else c2)
    if kind == "gif":
        return stem + ".gif", "image/gif", gif(w, h, [c1, c2, (255, 255, 255), (0, 0, 0)], lambda x, y: (x + y) % 4)
    if kind == "bmp":
        return stem + ".bmp", "image/bmp", bmp(w, h, pixel)
    if kind == "tiff":
        return stem + ".tif", "image/tiff", tiff(w, h, pixel)
    if kind == "zip":
        return stem + ".zip", "application/zip", zip_of([("readme.txt", "Archive of %s\r\n" % stem),
                                                         (stem + ".csv", "a,b\r\n1,2\r\n")])
    if kind == "docx":
        return stem + ".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx(lines)
    if kind == "odt":
        return stem + ".odt", "application/vnd.oasis.opendocument.text", odt(lines)
    if kind == "ics":
        return "invite.ics", "text/calendar; method=REQUEST", ics(
            "%s@google.com" % ctx.hexid(26), "Review " + stem, "2024%02d%02d" % (r.randrange(1, 13), r.randrange(1, 28)),
            "Room 4B, Main Street 1", (ctx.name, ctx.address), STATION).encode("utf-8")
    if kind == "vcf":
        return ctx.name.split()[0] + ".vcf", "text/vcard", vcf(ctx.name, ctx.address, "+41 44 555 %04d" % ctx.n,
                                                               "Example AG").encode("utf-8")
    if kind == "bin":
        return stem + ".dat", "application/octet-stream", bytes(r.getrandbits(8) for _ in range(r.randrange(64, 4096)))
    if kind == "html":
        return stem + ".html", "text/html; charset=utf-8", html_of(TEXTS["en"], "utf-8").encode()
    if kind == "svg":
        return "logo.svg", "image/svg+xml", (
            '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" '
            'fill="#%02x%02x%02x"/><circle cx="20" cy="20" r="12" fill="#fff"/></svg>\n' % c1).encode()
    if kind == "json":
        return stem + ".json", "application/json", ('{"items": [%s]}\n' % ", ".join(str(i) for i in range(9))).encode()
    if kind == "md":
        return "README.md", "text/markdown", ("# %s\n\n- one\n- two\n" % stem).encode("utf-8")
    if kind == "webp":
        # A genuine WebP picture (see SOURCES.md): nothing here writes one.
        with open(os.path.join(HERE, "samples", "python-email", "python.webp"), "rb") as f:
            return stem + ".webp", "image/webp", f.read()
    if kind == "eml":
        inner = ("From: someone@example.net\r\nTo: %s\r\nSubject: Saved message\r\nDate: %s\r\n"
                 "Message-ID: <saved-%d@example.net>\r\n\r\nA message saved to a file.\r\n" % (ctx.address, ctx.date(), ctx.n))
        return "saved.eml", "message/rfc822", inner.encode()
    raise ValueError(kind)


ATTACHMENT_KINDS = ["txt", "csv", "pdf", "pdf", "pdf", "png", "jpeg", "jpeg", "gif", "bmp", "tiff", "webp", "zip",
                    "docx", "odt", "ics", "vcf", "bin", "html", "svg", "json", "md", "eml"]


def file_part(ctx, name, ctype, data, style="plain", inline=False, cid=None):
    """An attachment as a given client writes one."""
    disposition = "inline" if inline else "attachment"
    if all(ord(c) < 128 for c in name):
        type_param = '; name="%s"' % name
        disp = '%s; filename="%s"' % (disposition, name)
    elif style == "outlook":
        type_param = '; name="%s"' % encoded_words(name)
        disp = '%s; filename="%s"' % (disposition, encoded_words(name))
    else:
        type_param = ";\r\n " + rfc2231("name", name)
        disp = disposition + ";\r\n " + rfc2231("filename", name)
    extra = []
    if cid:
        extra.append(("Content-ID", "<%s>" % cid))
    # Text stays text where clients keep it so; everything else base64.
    if ctype.startswith("text/") and style in ("mutt", "thunderbird") and all(b < 128 for b in data):
        data = crlf(data)
        return leaf(ctype + type_param, data if data.endswith(CRLF) else data + CRLF, "7bit", disp, extra)
    if ctype.startswith("message/rfc822"):
        return leaf(ctype, data, None, disp if style != "inline" else None, extra)
    if style == "gmail":
        extra.append(("X-Attachment-Id", cid or "f_%s" % ctx.alnum(9).lower()))
    return leaf(ctype + type_param, b64(data, 72 if style == "thunderbird" else 76), "base64", disp, extra)


# ---------------------------------------------------------------------------
# The shapes. Each takes a Context and returns (charset, Message-ID, bytes).


def shape_gmail(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, charset="utf-8")
    mid = "<CA%s@mail.gmail.com>" % ctx.alnum(46, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_-=")
    body, enc = encode_text(text, "UTF-8", "quoted-printable" if r.random() < 0.7 else "base64")
    html, henc = encode_text(html_of(text, "UTF-8"), "UTF-8", "quoted-printable")
    b_alt = "0000000000" + ctx.hexid(18)
    alt = Part([("Content-Type", 'multipart/alternative; boundary="%s"' % b_alt)], parts=[
        leaf('text/plain; charset="UTF-8"', body, enc), leaf('text/html; charset="UTF-8"', html, henc)],
        boundary=b_alt)
    headers = top_headers(ctx, SUBJECTS[lang], "utf-8", mid)
    headers.insert(3, ("MIME-Version", "1.0"))
    headers.insert(3, ("DKIM-Signature", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=gmail.com; s=20230601;\r\n"
                                         "\th=to:subject:message-id:date:from:mime-version; bh=%s=;\r\n\tb=%s"
                                         % (ctx.alnum(43), ctx.alnum(64))))
    files = [attachment(ctx) for _ in range(r.choice([0, 0, 1, 1, 2, 3]))]
    if not files:
        headers.append(alt.headers[0])
        return "utf-8", mid, Part(headers, parts=alt.parts, boundary=alt.boundary).render()
    b = "0000000000" + ctx.hexid(18)
    parts = [alt] + [file_part(ctx, n, t, d, "gmail", cid="f_%s" % ctx.alnum(9).lower()) for n, t, d in files]
    headers.append(("Content-Type", 'multipart/mixed; boundary="%s"' % b))
    return "utf-8", mid, Part(headers, parts=parts, boundary=b).render()


def _outlook_boundary(ctx, level):
    return "----=_NextPart_%03d_%04X_01DA%04X.%08X" % (level, ctx.n & 0xFFFF, ctx.rng.randrange(0x10000),
                                                        ctx.rng.getrandbits(32))


def shape_outlook(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "fr", "cp1252", "es", "pl", "he", "ar"]))
    cs = r.choice(["utf-8", cs]) if cs != "us-ascii" else "us-ascii"
    if not _can(text, cs):
        cs = "utf-8"
    mid = "<%s$%s$%s$@%s>" % (ctx.hexid(12), ctx.hexid(8), ctx.hexid(8), ctx.domain)
    body, enc = encode_text(text, cs, r.choice(["quoted-printable", "base64"]))
    html, henc = encode_text(html_of(text, cs), cs, "quoted-printable")
    b1, b2 = _outlook_boundary(ctx, 0), _outlook_boundary(ctx, 1)
    alt_parts = [leaf('text/plain;\r\n\tcharset="%s"' % cs, body, enc), leaf('text/html;\r\n\tcharset="%s"' % cs, html, henc)]
    headers = top_headers(ctx, SUBJECTS[lang], cs, mid, mode="B") + [
        ("MIME-Version", "1.0"), ("X-Mailer", r.choice(["Microsoft Outlook 16.0", "Microsoft Office Outlook 12.0",
                                                         "Microsoft Outlook 15.0"])),
        ("Thread-Index", "A" + ctx.alnum(30) + "=="), ("Content-Language", r.choice(["de-ch", "en-us", "fr-fr", "he"]))]
    preamble = b"This is a multipart message in MIME format.\r\n\r\n"
    files = [attachment(ctx) for _ in range(r.choice([0, 1, 1, 2]))]
    if not files:
        headers.append(("Content-Type", 'multipart/alternative;\r\n\tboundary="%s"' % b1))
        return cs, mid, Part(headers, parts=alt_parts, boundary=b1, preamble=preamble).render()
    alt = Part([("Content-Type", 'multipart/alternative;\r\n\tboundary="%s"' % b2)], parts=alt_parts, boundary=b2,
               preamble=b"\r\n")
    headers.append(("Content-Type", 'multipart/mixed;\r\n\tboundary="%s"' % b1))
    parts = [alt] + [file_part(ctx, n, t, d, "outlook") for n, t, d in files]
    return cs, mid, Part(headers, parts=parts, boundary=b1, preamble=preamble).render()


def shape_exchange_tnef(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "fr"]), "windows-1252")
    mid = "<%s@%s.eurprd07.prod.outlook.com>" % (("AM0PR07MB" + ctx.hexid(4) + ctx.hexid(28)).upper(),
                                                 ("AM0PR07MB" + ctx.hexid(4)).upper())
    inner = [attachment(ctx, k) for k in r.sample(["png", "txt", "pdf", "jpeg", "docx", "csv"], r.choice([1, 2, 3]))]
    data = tnef([(n, d) for n, _, d in inner], title_first=r.random() < 0.5, key=r.randrange(0x10000))
    body, enc = encode_text(text, cs, "quoted-printable")
    b = _outlook_boundary(ctx, 0)
    headers = top_headers(ctx, SUBJECTS[lang], cs, mid) + [
        ("Thread-Topic", encoded_words(SUBJECTS[lang], "utf-8")), ("Thread-Index", "A" + ctx.alnum(30) + "=="),
        ("Accept-Language", "de-CH, en-US"), ("Content-Language", "en-US"), ("X-MS-Has-Attach", "yes"),
        ("X-MS-TNEF-Correlator", "<%s@%s>" % (ctx.hexid(20), ctx.domain)), ("MIME-Version", "1.0"),
        ("Content-Type", 'multipart/mixed;\r\n\tboundary="%s"' % b)]
    parts = [leaf('text/plain; charset="%s"' % cs, body, enc),
             leaf('application/ms-tnef; name="winmail.dat"', b64(data), "base64", 'attachment; filename="winmail.dat"')]
    return cs, mid, Part(headers, parts=parts, boundary=b).render()


def shape_applemail(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, charset=r.choice(["us-ascii", "utf-8", "utf-8"]))
    if not _can(text, cs):
        cs = "utf-8"
    uuid = ctx.uuid()
    mid = "<%s@%s>" % (uuid, ctx.domain)
    body, enc = encode_text(text, cs, "auto")
    if enc == "7bit" and cs == "utf-8":
        cs = "us-ascii"
    w, h = r.choice([(16, 16), (32, 32), (48, 24)])
    c = (r.randrange(256), r.randrange(256), r.randrange(256))
    picture = png(w, h, lambda x, y: c if (x + y) % 3 else (255, 255, 255))
    cid = "%s@home" % ctx.uuid()
    html = html_of(text, cs).replace("</div>", '<img src="cid:%s" alt="chart.png"></div>' % cid)
    hbody, henc = encode_text(html, cs, "auto")
    mime = "1.0 (Mac OS X Mail 16.0 \\(3731.700.6\\))"
    b_alt, b_rel = "Apple-Mail=_" + ctx.uuid(), "Apple-Mail=_" + ctx.uuid()
    related = Part([("Content-Type", 'multipart/related;\r\n\ttype="text/html";\r\n\tboundary="%s"' % b_rel)], parts=[
        leaf("text/html;\r\n\tcharset=%s" % cs, hbody, henc),
        Part([("Content-Transfer-Encoding", "base64"), ("Content-Disposition", "inline;\r\n\tfilename=chart.png"),
              ("Content-Type", 'image/png;\r\n\tx-unix-mode=0644;\r\n\tname="chart.png"'), ("Content-Id", "<%s>" % cid)],
             b64(picture))], boundary=b_rel)
    headers = [("Content-Type", 'multipart/alternative;\r\n\tboundary="%s"' % b_alt), ("Mime-Version", mime)]
    headers += top_headers(ctx, SUBJECTS[lang], cs, mid)
    headers.append(("X-Mailer", "Apple Mail (2.3731.700.6)"))
    parts = [Part([("Content-Transfer-Encoding", enc), ("Content-Type", "text/plain;\r\n\tcharset=%s" % cs)], body), related]
    return cs, mid, Part(headers, parts=parts, boundary=b_alt).render()


def shape_thunderbird(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, charset=r.choice(["UTF-8", None]))
    mid = "<%s@%s>" % (ctx.uuid().lower(), ctx.domain)
    flowed = r.random() < 0.7
    if flowed:
        # format=flowed: a line ended by a space goes on in the next.
        text = text.replace("please print the attached pages", "please print the attached \npages")
    body, enc = encode_text(text, cs, r.choice(["8bit", "quoted-printable", "auto"]))
    ua = "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Thunderbird/115.%d.0" % r.randrange(12)
    headers = [("Message-ID", mid), ("Date", ctx.date()), ("MIME-Version", "1.0"), ("User-Agent", ua),
               ("Content-Language", "en-US")] + top_headers(ctx, SUBJECTS[lang], cs.lower(), None, date=False)
    ctype = "text/plain; charset=%s%s" % (cs, "; format=flowed" if flowed else "")
    files = [attachment(ctx) for _ in range(r.choice([0, 1, 1, 2, 4]))]
    if not files:
        headers += [("Content-Type", ctype), ("Content-Transfer-Encoding", enc)]
        return cs, mid, Part(headers, body).render()
    b = "------------" + ctx.alnum(24)
    headers.append(("Content-Type", 'multipart/mixed; boundary="%s"' % b))
    parts = [leaf(ctype, body, enc)] + [file_part(ctx, n, t, d, "thunderbird", inline=t.startswith("image/"))
                                        for n, t, d in files]
    return cs, mid, Part(headers, parts=parts, boundary=b, preamble=b"This is a multi-part message in MIME format.\r\n").render()


def shape_mutt(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, charset=r.choice(["utf-8", "iso-8859-1", "us-ascii", None]))
    host = "%s.%s" % (r.choice(["lap", "box", "tux", "ws01"]), ctx.domain)
    y, m, d = ctx.ymd
    mid = "<%04d%02d%02d%02d%02d%02d.GA%d@%s>" % (y, m, d, *ctx.hms, r.randrange(1000, 99999), host)
    body, enc = encode_text(text, cs, "auto" if r.random() < 0.3 else "8bit")
    if enc == "8bit" and all(b < 128 for b in body):
        enc = "7bit"
    headers = top_headers(ctx, SUBJECTS[lang], cs, mid, mode="Q") + [
        ("MIME-Version", "1.0"), ("User-Agent", "Mutt/2.2.%d (2022-11-12)" % r.randrange(13))]
    files = [attachment(ctx, r.choice(["txt", "pdf", "csv", "png", "bin", "md"])) for _ in range(r.choice([0, 1, 2]))]
    if not files:
        headers += [("Content-Type", "text/plain; charset=%s" % cs), ("Content-Disposition", "inline"),
                    ("Content-Transfer-Encoding", enc)]
        return cs, mid, Part(headers, body).render()
    b = ctx.alnum(16)
    headers.append(("Content-Type", 'multipart/mixed; boundary="%s"' % b))
    headers.append(("Content-Disposition", "inline"))
    parts = [leaf("text/plain; charset=%s" % cs, body, enc, "inline")] + [file_part(ctx, n, t, dd, "mutt")
                                                                          for n, t, dd in files]
    return cs, mid, Part(headers, parts=parts, boundary=b).render()


def shape_snail(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["de", "fr", "en", "ru", "pl"]))
    y, m, d = ctx.ymd
    mid = "<%04d%02d%02d%02d%02d%02d.%s%%%s@%s>" % (y, m, d, *ctx.hms, ctx.alnum(5), ctx.address.split("@")[0],
                                                   ctx.domain)
    body, enc = encode_text(text, cs, "auto")
    headers = top_headers(ctx, SUBJECTS[lang], cs, mid, mode="Q", zone_comment=True) + [
        ("User-Agent", "s-nail v14.9.%d" % r.randrange(25)), ("MIME-Version", "1.0")]
    if r.random() < 0.6:
        headers += [("Content-Type", "text/plain; charset=%s" % cs), ("Content-Transfer-Encoding", enc)]
        return cs, mid, Part(headers, body).render()
    b = "=-=%s=-=" % ctx.alnum(10)
    n, t, data = attachment(ctx, r.choice(["txt", "pdf", "zip"]))
    headers.append(("Content-Type", 'multipart/mixed;\r\n boundary="%s"' % b))
    parts = [leaf("text/plain; charset=%s" % cs, body, enc, "inline"), file_part(ctx, n, t, data, "mutt")]
    return cs, mid, Part(headers, parts=parts, boundary=b).render()


def shape_mpack(ctx):
    r = ctx.rng
    mid = "<%d.%d@%s>" % (r.randrange(10000, 99999), ctx.stamp, ctx.domain)
    name, ctype, data = attachment(ctx, r.choice(["pdf", "png", "zip", "bin", "jpeg"]))
    md5 = base64.b64encode(__import__("hashlib").md5(data).digest()).decode()
    headers = top_headers(ctx, name, "us-ascii", mid) + [("Mime-Version", "1.0")]
    if r.random() < 0.15:
        # A split file: one part of three, as mpack -s sends large files.
        chunk = b64(data)
        third = len(chunk) // 3 // 78 * 78
        headers.append(("Content-Type", 'message/partial; number=1; total=3;\r\n\t id="%d@%s"' % (ctx.n, ctx.domain)))
        inner = ("Message-ID: <%d.part@%s>\r\nMime-Version: 1.0\r\nContent-Type: %s; name=\"%s\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n" % (ctx.n, ctx.domain, ctype, name)).encode()
        return "us-ascii", mid, Part(headers, inner + chunk[:third]).render()
    b = "-"
    headers.append(("Content-Type", 'multipart/mixed; boundary="%s"' % b))
    preamble = (b"This is a MIME encoded message.  Decode it with \"munpack\"\r\n"
                b"or any other MIME reading software.  Mpack/munpack is available\r\n"
                b"via anonymous FTP in ftp.andrew.cmu.edu:pub/mpack/\r\n")
    parts = [Part([("Content-Type", "text/plain")], b"The file %s, as mpack sent it.\r\n" % name.encode("utf-8")),
             Part([("Content-Type", '%s; name="%s"' % (ctype, name)), ("Content-Description", name),
                   ("Content-Disposition", 'inline; filename="%s"' % name), ("Content-Transfer-Encoding", "base64"),
                   ("Content-MD5", md5)], b64(data))]
    return "us-ascii", mid, Part(headers, parts=parts, boundary=b, preamble=preamble).render()


def shape_python(ctx):
    """Scripts' mail: email.message with smtplib, often without Date or
    Message-ID, a boundary of equals signs."""
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "ja", "emoji", "ru"]), "utf-8")
    mid = None if r.random() < 0.4 else "<%d.%d.%d@%s>" % (ctx.stamp * 100, r.randrange(9999), r.getrandbits(40),
                                                          "build-host")
    enc = r.choice(["8bit", "base64", "7bit" if lang == "en" else "8bit"])
    body, enc = encode_text(text, "utf-8", enc)
    headers = [("From", ctx.address), ("To", STATION[1]), ("Subject", encoded_words("Nightly report: " + SUBJECTS[lang]))]
    if r.random() < 0.6:
        headers.append(("Date", ctx.date()))
    if mid:
        headers.append(("Message-ID", mid))
    if r.random() < 0.5:
        headers += [("Content-Type", 'text/plain; charset="utf-8"'), ("Content-Transfer-Encoding", enc),
                    ("MIME-Version", "1.0")]
        return "utf-8", mid, Part(headers, body).render()
    b = "===============%019d==" % r.getrandbits(60)
    headers += [("Content-Type", 'multipart/mixed; boundary="%s"' % b), ("MIME-Version", "1.0")]
    n, t, data = attachment(ctx, r.choice(["csv", "txt", "json", "pdf", "png"]))
    parts = [Part([("Content-Type", 'text/plain; charset="utf-8"'), ("MIME-Version", "1.0"),
                   ("Content-Transfer-Encoding", enc)], body),
             Part([("Content-Type", "application/octet-stream" if r.random() < 0.5 else t), ("MIME-Version", "1.0"),
                   ("Content-Transfer-Encoding", "base64"), ("Content-Disposition", 'attachment; filename="%s"' % n)],
                  b64(data))]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b).render()


def shape_digest(ctx):
    r = ctx.rng
    lst = r.choice(["users", "announce", "dev", "printing"])
    host = "lists." + ctx.domain
    mid = "<mailman.%d.%d.%d.%s@%s>" % (r.randrange(1, 9999), ctx.stamp, r.randrange(1, 9999), lst, host)
    count = r.randrange(2, 6)
    subjects = ["Re: %s" % r.choice(["queue stuck", "paper size", "new release", "meeting notes", "Réunion"])
                for _ in range(count)]
    toc = "Send %s mailing list submissions to\r\n\t%s@%s\r\n\r\nToday's Topics:\r\n\r\n" % (lst, lst, host)
    toc += "".join("   %d. %s (%s)\r\n" % (i + 1, s, r.choice(FIRST)) for i, s in enumerate(subjects))
    msgs = []
    for i, s in enumerate(subjects):
        sub = Context(ctx.rng.random(), ctx.n * 10 + i)
        _, cs, t = pick_text(sub, r.choice(["en", "de", "fr"]), "utf-8")
        raw, e = encode_text(t, "utf-8", r.choice(["8bit", "quoted-printable"]))
        msgs.append(Part([("Date", sub.date()), ("From", sub.sender()), ("To", "%s@%s" % (lst, host)),
                          ("Subject", encoded_words(s)), ("Message-ID", "<%s@%s>" % (sub.uuid(), sub.domain)),
                          ("Content-Type", "text/plain; charset=utf-8"), ("Content-Transfer-Encoding", e)], raw))
    b1, b2 = "===============%019d==" % r.getrandbits(60), "===============%019d==" % r.getrandbits(60)
    # Parts of a digest without a Content-Type are message/rfc822.
    digest = Part([("Content-Type", 'multipart/digest; boundary="%s"' % b2), ("MIME-Version", "1.0")],
                  parts=[Part([], m.render()) for m in msgs], boundary=b2)
    headers = top_headers(ctx, "%s Digest, Vol %d, Issue %d" % (lst.capitalize(), r.randrange(1, 30), r.randrange(1, 60)),
                          "us-ascii", mid, to="%s@%s" % (lst, host)) + [
        ("From", "%s-request@%s" % (lst, host)), ("Reply-To", "%s@%s" % (lst, host)), ("MIME-Version", "1.0"),
        ("Content-Type", 'multipart/mixed; boundary="%s"' % b1), ("Precedence", "list"),
        ("List-Id", "<%s.%s>" % (lst, host)), ("List-Unsubscribe", "<mailto:%s-request@%s?subject=unsubscribe>" % (lst, host)),
        ("X-Mailman-Version", "2.1.%d" % r.randrange(20, 40))]
    headers = [h for h in headers if not (h[0] == "From" and "@" in h[1] and "-request" not in h[1])]
    parts = [leaf('text/plain; charset="us-ascii"', toc.encode(), "7bit", extra=[("Content-Description", "%s Digest" % lst)]),
             digest, leaf('text/plain; charset="us-ascii"', b"_______________________________________________\r\n"
                          b"%s mailing list\r\n" % lst.encode(), "7bit")]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b1).render()


def _original(ctx, headers_only=False, attach_empty=False):
    """The message a bounce returns."""
    sub = Context(ctx.rng.random(), ctx.n + 100000)
    text = "Hello,\r\nhere is the receipt you asked for.\r\n"
    head = ("Return-Path: <%s>\r\nReceived: by mx.print.example (Postfix, from userid 0)\r\n\tid %s; %s\r\n"
            "From: %s\r\nTo: %s\r\nSubject: Print receipt\r\nDate: %s\r\nMessage-ID: <%s@print.example>\r\n"
            "Auto-Submitted: auto-replied\r\nMIME-Version: 1.0\r\n"
            % (STATION[1], ctx.alnum(10).upper(), ctx.date(), "%s <%s>" % STATION, sub.address, ctx.date(), sub.uuid()))
    if headers_only:
        return head.encode()
    if attach_empty:
        b = "------------" + ctx.alnum(24)
        return (head + 'Content-Type: multipart/mixed; boundary="%s"\r\n\r\n--%s\r\nContent-Type: text/plain; '
                'charset=utf-8\r\n\r\n%s--%s\r\nContent-Type: text/plain; name="empty.txt"\r\nContent-Disposition: '
                'attachment; filename="empty.txt"\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n--%s--\r\n'
                % (b, b, text, b, b)).encode()
    return (head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text).encode()


def shape_bounce(ctx):
    r = ctx.rng
    kind = r.choice(["postfix", "exim", "qmail", "sendmail", "exchange"])
    gone = "%s@%s" % (r.choice(["nobody", "old.address", "printer", "j.doe"]), r.choice(DOMAINS))
    mx = "mx%d.%s" % (r.randrange(1, 5), ctx.domain)
    if kind == "qmail":
        mid = "<%d.%d.qmail@%s>" % (ctx.stamp, r.randrange(99999), mx)
        body = ("Hi. This is the qmail-send program at %s.\r\nI'm afraid I wasn't able to deliver your message to the "
                "following addresses.\r\nThis is a permanent error; I've given up. Sorry it didn't work out.\r\n\r\n"
                "<%s>:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n\r\n--- Below this line is a copy of the "
                "message.\r\n\r\n" % (mx, gone)).encode() + _original(ctx)
        headers = [("Return-Path", "<>"), ("Date", ctx.date()), ("From", "MAILER-DAEMON@" + mx), ("To", STATION[1]),
                   ("Subject", "failure notice"), ("Message-ID", mid)]
        return "us-ascii", mid, Part(headers, body).render()
    y, m, d = ctx.ymd
    queue = ctx.alnum(12, "BCDFGHJKLMNPQRSTVWXYZ0123456789")
    status = ("Reporting-MTA: dns; %s\r\n%sArrival-Date: %s\r\n\r\nFinal-Recipient: rfc822; %s\r\n"
              "Original-Recipient: rfc822;%s\r\nAction: failed\r\nStatus: 5.1.1\r\nRemote-MTA: dns; mx.%s\r\n"
              "Diagnostic-Code: smtp; 550 5.1.1 <%s>: Recipient address rejected: User\r\n    unknown in virtual "
              "mailbox table\r\n" % (mx, ("X-Postfix-Queue-ID: %s\r\nX-Postfix-Sender: rfc822; %s\r\n" % (queue, STATION[1]))
                                      if kind == "postfix" else "", ctx.date(), gone, gone, gone.split("@")[1], gone)).encode()
    if kind == "postfix":
        b = "%s.%d/%s" % (queue, ctx.stamp, mx)
        mid = "<%04d%02d%02d%02d%02d%02d.%s@%s>" % (y, m, d, *ctx.hms, queue, mx)
        notice = ("This is the mail system at host %s.\r\n\r\nI'm sorry to have to inform you that your message could "
                  "not\r\nbe delivered to one or more recipients. It's attached below.\r\n\r\nFor further assistance, "
                  "please send mail to postmaster.\r\n\r\n                   The mail system\r\n\r\n<%s>: host mx.%s "
                  "said: 550 5.1.1 User unknown\r\n" % (mx, gone, gone.split("@")[1])).encode()
        headers = [("Return-Path", "<>"), ("Date", ctx.date(zone_comment=True)),
                   ("From", "MAILER-DAEMON@%s (Mail Delivery System)" % mx), ("Subject", "Undelivered Mail Returned to Sender"),
                   ("To", STATION[1]), ("Auto-Submitted", "auto-replied"), ("MIME-Version", "1.0"),
                   ("Content-Type", 'multipart/report; report-type=delivery-status;\r\n\tboundary="%s"' % b),
                   ("Content-Transfer-Encoding", "8bit"), ("Message-Id", mid)]
        headers_only = r.random() < 0.4
        parts = [Part([("Content-Description", "Notification"), ("Content-Type", "text/plain; charset=utf-8"),
                       ("Content-Transfer-Encoding", "8bit")], notice),
                 Part([("Content-Description", "Delivery report"), ("Content-Type", "message/delivery-status")], status),
                 Part([("Content-Description", "Undelivered Message" + (" Headers" if headers_only else "")),
                       ("Content-Type", "text/rfc822-headers" if headers_only else "message/rfc822"),
                       ("Content-Transfer-Encoding", r.choice(["8bit", "binary"]))], _original(ctx, headers_only,
                                                                                              r.random() < 0.3))]
        return "utf-8", mid, Part(headers, parts=parts, boundary=b, preamble=b"This is a MIME-encapsulated message.\r\n\r\n").render()
    if kind == "exim":
        mid = "<E1r%s-%s-%s@%s>" % (ctx.alnum(4), ctx.alnum(6), ctx.alnum(2), mx)
        b = "%d-eximdsn-%d" % (ctx.stamp, r.getrandbits(30))
        notice = ("This message was created automatically by mail delivery software.\r\n\r\nA message that you sent "
                  "could not be delivered to one or more of its\r\nrecipients. This is a permanent error. The following "
                  "address(es) failed:\r\n\r\n  %s\r\n    host mx.%s [198.51.100.7]\r\n    SMTP error from remote mail "
                  "server after RCPT TO:<%s>:\r\n    550 No such user here\r\n" % (gone, gone.split("@")[1], gone)).encode()
        headers = [("Return-path", "<>"), ("Envelope-to", STATION[1]), ("Delivery-date", ctx.date()),
                   ("X-Failed-Recipients", gone), ("Auto-Submitted", "auto-replied"),
                   ("From", "Mail Delivery System <Mailer-Daemon@%s>" % mx), ("To", STATION[1]),
                   ("References", "<%s@print.example>" % ctx.uuid()),
                   ("Content-Type", 'multipart/report; report-type=delivery-status; boundary=%s' % b),
                   ("MIME-Version", "1.0"), ("Subject", "Mail delivery failed: returning message to sender"),
                   ("Message-Id", mid), ("Date", ctx.date())]
        parts = [Part([("Content-type", "text/plain; charset=us-ascii")], notice),
                 Part([("Content-type", "message/delivery-status")], status),
                 Part([("Content-type", "message/rfc822")], _original(ctx))]
        return "us-ascii", mid, Part(headers, parts=parts, boundary=b).render()
    if kind == "sendmail":
        mid = "<%04d%02d%02d%02d%02d.%s@%s>" % (y, m, d, ctx.hms[0], ctx.hms[1], ctx.alnum(14), mx)
        b = "%s.%d/%s" % (ctx.alnum(14), ctx.stamp, mx)
        notice = ("The original message was received at %s\r\nfrom localhost [127.0.0.1]\r\n\r\n   ----- The following "
                  "addresses had permanent fatal errors -----\r\n<%s>\r\n    (reason: 550 5.1.1 User unknown)\r\n"
                  % (ctx.date(), gone)).encode()
        headers = [("Date", ctx.date()), ("From", "Mail Delivery Subsystem <MAILER-DAEMON@%s>" % mx), ("Message-Id", mid),
                   ("To", "<%s>" % STATION[1]), ("MIME-Version", "1.0"),
                   ("Content-Type", 'multipart/report; report-type=delivery-status;\r\n\tboundary="%s"' % b),
                   ("Subject", "Returned mail: see transcript for details"), ("Auto-Submitted", "auto-generated (failure)")]
        parts = [Part([], notice), Part([("Content-Type", "message/delivery-status")], status),
                 Part([("Content-Type", "message/rfc822")], _original(ctx))]
        return "us-ascii", mid, Part(headers, parts=parts, boundary=b,
                                     preamble=b"This is a MIME-encapsulated message\r\n\r\n").render()
    mid = "<%s@%s.eurprd07.prod.outlook.com>" % (ctx.hexid(32).upper(), ("DB9PR07MB" + ctx.hexid(4)).upper())
    b = "_%03d_%s_" % (r.randrange(1000), ctx.alnum(20))
    html = ("<html><body><p><b><font color=\"#000066\" size=\"3\" face=\"Arial\">Delivery has failed to these recipients "
            "or groups:</font></b></p><p><a href=\"mailto:%s\">%s</a><br>The email address you entered couldn't be "
            "found.</p></body></html>\r\n" % (gone, gone))
    hb, he = encode_text(html, "us-ascii", "quoted-printable")
    headers = [("From", "Microsoft Outlook <postmaster@%s>" % ctx.domain), ("To", "<%s>" % STATION[1]), ("Date", ctx.date()),
               ("Content-Type", 'multipart/report; report-type=delivery-status;\r\n\tboundary="%s"' % b),
               ("X-MS-Exchange-Message-Is-Ndr", ""), ("Content-Language", "en-US"), ("Message-ID", mid),
               ("Subject", "Undeliverable: Print receipt"), ("Auto-Submitted", "auto-replied"), ("MIME-Version", "1.0")]
    parts = [Part([("Content-Type", "multipart/alternative; differences=Content-Type;\r\n\tboundary=\"%s\"" % (b + "alt"))],
                  parts=[leaf('text/plain; charset="us-ascii"', b"Delivery has failed to these recipients or groups:\r\n\r\n"
                              + gone.encode() + b"\r\n", "quoted-printable"), leaf('text/html; charset="us-ascii"', hb, he)],
                  boundary=b + "alt"),
             Part([("Content-Type", "message/delivery-status")], status),
             Part([("Content-Type", "message/rfc822")], _original(ctx))]
    return "us-ascii", mid, Part(headers, parts=parts, boundary=b).render()


def shape_invite(ctx):
    r = ctx.rng
    mid = "<%s@google.com>" % ctx.alnum(22)
    start = "2024%02d%02d" % (r.randrange(1, 13), r.randrange(1, 28))
    summary = r.choice(["Quarterly review", "Printer maintenance", "Réunion d'équipe", "Planning 2025"])
    cal = ics("%s@google.com" % ctx.hexid(26), summary, start, "Room 4B, Main Street 1", (ctx.name, ctx.address), STATION)
    text = "%s\r\n%s 09:00 - 10:00 (UTC)\r\nRoom 4B, Main Street 1\r\n\r\nInvitation from Google Calendar\r\n" % (summary, start)
    b1, b2 = "0000000000" + ctx.hexid(18), "0000000000" + ctx.hexid(18)
    alt = Part([("Content-Type", 'multipart/alternative; boundary="%s"' % b2)], parts=[
        leaf('text/plain; charset="UTF-8"; format=flowed; delsp=yes', *encode_text(text, "utf-8", "base64")),
        leaf('text/html; charset="UTF-8"', *encode_text(html_of(text, "UTF-8"), "utf-8", "quoted-printable")),
        leaf('text/calendar; charset="UTF-8"; method=REQUEST', *encode_text(cal, "utf-8", "7bit"))], boundary=b2)
    headers = [("MIME-Version", "1.0")] + top_headers(ctx, "Invitation: %s @ %s" % (summary, start), "utf-8", mid) + [
        ("Reply-To", ctx.address), ("Content-Type", 'multipart/mixed; boundary="%s"' % b1)]
    parts = [alt, leaf('application/ics; name="invite.ics"', b64(cal.encode()), "base64", 'attachment; filename="invite.ics"')]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b1).render()


def shape_newsletter(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "fr", "es", "ja", "zh"]), "utf-8")
    mid = "<%s.%s@mailer.%s>" % (ctx.hexid(24), ctx.hexid(8), ctx.domain)
    cells = "".join('<td style="padding:8px;border:1px solid #ddd;font-family:Helvetica,Arial,sans-serif;color:#333">'
                    '<a href="https://%s/item/%d?utm_source=newsletter&amp;utm_medium=email">Item %d</a>'
                    '<img src="https://%s/img/%d.png" width="120" height="80" alt=""></td>'
                    % (ctx.domain, i, i, ctx.domain, i) for i in range(r.randrange(3, 12)))
    html = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Newsletter</title><style>body{margin:0}'
            '.wrap{max-width:600px}</style></head><body><table class="wrap" role="presentation" cellpadding="0"'
            ' cellspacing="0"><tr>%s</tr></table><div>%s</div><p style="font-size:9px">You receive this because you '
            'subscribed. <a href="https://%s/unsubscribe?u=%s">Unsubscribe</a></p></body></html>'
            % (cells, _xml_escape(text).replace("\n", "<br>"), ctx.domain, ctx.hexid(16)))
    body, enc = encode_text(html, "utf-8", r.choice(["quoted-printable", "base64", "8bit"]))
    headers = top_headers(ctx, "Newsletter: " + SUBJECTS[lang], "utf-8", mid) + [
        ("MIME-Version", "1.0"), ("List-Unsubscribe", "<https://%s/unsubscribe?u=%s>, <mailto:unsub@%s>"
                                  % (ctx.domain, ctx.hexid(16), ctx.domain)),
        ("List-Unsubscribe-Post", "List-Unsubscribe=One-Click"), ("Precedence", "bulk"),
        ("X-Mailer", r.choice(["MailChimp Mailer - **CID%s**" % ctx.hexid(20), "Sendinblue", "phpmailer 6.8.0"])),
        ("Content-Type", "text/html; charset=utf-8"), ("Content-Transfer-Encoding", enc)]
    return "utf-8", mid, Part(headers, body).render()


def shape_forward(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "fr", "ja"]), "utf-8")
    orig = Context(r.random(), ctx.n + 200000)
    _, ocs, otext = pick_text(orig, r.choice(["en", "de", "fr", "ru", "he"]))
    obody, oenc = encode_text(otext, ocs, "auto")
    inner = Part(top_headers(orig, "Original: " + SUBJECTS[lang], ocs, "<%s@%s>" % (orig.uuid(), orig.domain))[3:]
                 + [("MIME-Version", "1.0"), ("Content-Type", "text/plain; charset=%s" % ocs),
                    ("Content-Transfer-Encoding", oenc)], obody).render()
    style = r.choice(["mutt", "apple", "thunderbird", "inline"])
    mid = "<%s@%s>" % (ctx.uuid(), ctx.domain)
    body, enc = encode_text("Forwarding this, see below.\n\n" + text, "utf-8", "8bit")
    headers = top_headers(ctx, "Fwd: " + SUBJECTS[lang], "utf-8", mid) + [("MIME-Version", "1.0")]
    if style == "inline":
        quoted = ("---------- Forwarded message ---------\nFrom: %s\nDate: %s\nSubject: Original\nTo: %s\n\n"
                  % (orig.name + " <" + orig.address + ">", orig.date(), ctx.address)) + otext
        fbody, fenc = encode_text("FYI\n\n" + quoted, "utf-8", "quoted-printable")
        headers += [("Content-Type", 'text/plain; charset="UTF-8"'), ("Content-Transfer-Encoding", fenc)]
        return "utf-8", mid, Part(headers, fbody).render()
    b = ctx.alnum(16) if style == "mutt" else ("Apple-Mail=_" + ctx.uuid() if style == "apple" else "------------" + ctx.alnum(24))
    if style == "thunderbird":
        fwd = leaf("message/rfc822; name=\"Original.eml\"", inner, "8bit", 'attachment; filename="Original.eml"')
    elif style == "apple":
        fwd = leaf("message/rfc822", inner, "7bit" if all(x < 128 for x in inner) else "8bit", "inline")
    else:
        fwd = leaf("message/rfc822", inner, None, "inline")
    headers.append(("Content-Type", 'multipart/mixed; boundary="%s"' % b))
    parts = [leaf("text/plain; charset=utf-8", body, enc), fwd]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b).render()


def shape_smime(ctx):
    r = ctx.rng
    lang, cs, text = pick_text(ctx, r.choice(["en", "de", "fr"]), "utf-8")
    mid = "<%s$%s$%s$@%s>" % (ctx.hexid(12), ctx.hexid(8), ctx.hexid(8), ctx.domain)
    headers = top_headers(ctx, SUBJECTS[lang], "utf-8", mid) + [("MIME-Version", "1.0")]
    if r.random() < 0.5:
        blob = der_blob(r, 3, r.randrange(600, 2400))
        headers += [("Content-Type", 'application/pkcs7-mime; smime-type=enveloped-data;\r\n\tname="smime.p7m"'),
                    ("Content-Transfer-Encoding", "base64"), ("Content-Disposition", 'attachment; filename="smime.p7m"')]
        return "utf-8", mid, Part(headers, b64(blob)).render()
    b = "----=_NextPart_%s" % ctx.hexid(24)
    body, enc = encode_text(text, "utf-8", "quoted-printable")
    inner_parts = [leaf('text/plain; charset="utf-8"', body, enc)]
    if r.random() < 0.4:
        n, t, d = attachment(ctx, r.choice(["pdf", "png", "txt"]))
        ib = "----=_NextPart_%s" % ctx.hexid(24)
        signed_content = Part([("Content-Type", 'multipart/mixed;\r\n\tboundary="%s"' % ib)],
                              parts=inner_parts + [file_part(ctx, n, t, d, "outlook")], boundary=ib)
    else:
        signed_content = inner_parts[0]
    headers.append(("Content-Type", 'multipart/signed;\r\n\tprotocol="application/pkcs7-signature";\r\n\t'
                                    'micalg=sha-256;\r\n\tboundary="%s"' % b))
    parts = [signed_content, leaf('application/pkcs7-signature; name="smime.p7s"', b64(der_blob(r, 2, r.randrange(1200, 3000))),
                                  "base64", 'attachment; filename="smime.p7s"', [("Content-Description", "S/MIME Cryptographic Signature")])]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b, preamble=b"This is a cryptographically signed message in MIME format.\r\n\r\n").render()


def shape_charset(ctx):
    """Plain text in one of the charsets the world still sends."""
    r = ctx.rng
    lang, cs = r.choice([("ja", "shift_jis"), ("ja", "iso-2022-jp"), ("ru", "koi8-r"), ("zh", "gb2312"), ("tw", "big5"),
                         ("ko", "euc-kr"), ("de", "iso-8859-1"), ("latin9", "iso-8859-15"), ("cp1252", "windows-1252"),
                         ("ar", "utf-8"), ("he", "utf-8"), ("he", "iso-8859-8"), ("el", "iso-8859-7"), ("pl", "iso-8859-2"),
                         ("emoji", "utf-8"), ("ru", "windows-1251"), ("ja", "euc-jp")])
    _, _, text = pick_text(ctx, lang, cs)
    mid = "<%s@%s>" % (ctx.uuid(), ctx.domain)
    enc = "7bit" if cs == "iso-2022-jp" else r.choice(["base64", "quoted-printable", "8bit"])
    body, enc = encode_text(text, cs, enc)
    mailer = r.choice([("X-Mailer", "Becky! ver. 2.81.04"), ("User-Agent", "Mozilla Thunderbird"),
                       ("X-Mailer", "Microsoft Outlook Express 6.00.2900.5512"), ("X-Mailer", "Foxmail 7.2.25"),
                       ("X-Mailer", "The Bat! (v9.5.1) Professional"), ("User-Agent", "Roundcube Webmail/1.6.5")])
    headers = top_headers(ctx, SUBJECTS[lang], cs, mid, mode=r.choice(["B", "Q"])) + [
        ("MIME-Version", "1.0"), mailer, ("Content-Type", "text/plain; charset=%s" % cs),
        ("Content-Transfer-Encoding", enc)]
    return cs, mid, Part(headers, body).render()


def shape_long_lines(ctx):
    r = ctx.rng
    mid = "<%s@%s>" % (ctx.uuid(), ctx.domain)
    length = r.choice([300, 500, 998, 1200])
    token = "".join(r.choice("abcdefghij0123456789") for _ in range(length))
    words = " ".join(r.choice(["print", "queue", "Überlänge", "page", "wrap", "mañana", "long", "line"]) for _ in range(length // 6))
    text = "A line without spaces:\n%s\nA line with spaces:\n%s\nThe end.\n" % (token, words)
    body, enc = encode_text(text, "utf-8", r.choice(["8bit", "quoted-printable", "base64"]))
    headers = top_headers(ctx, "Long lines (%d)" % length, "utf-8", mid) + [
        ("MIME-Version", "1.0"), ("Content-Type", "text/plain; charset=utf-8"), ("Content-Transfer-Encoding", enc)]
    return "utf-8", mid, Part(headers, body).render()


def shape_odd(ctx):
    """Mail that trips parsers: a form feed, tabs, a stray NUL, a uuencoded
    file in the text, a missing final boundary, nameless parts, an empty
    body, bare 8-bit headers."""
    r = ctx.rng
    kind = r.choice(["formfeed", "nul", "uuencode", "no-final-boundary", "nameless", "empty", "raw-8bit-header",
                     "no-mime-version", "unknown-charset", "deep-nesting"])
    mid = "<%s.%s@%s>" % (kind, ctx.uuid(), ctx.domain)
    headers = top_headers(ctx, "Odd: " + kind, "utf-8", mid)
    if kind == "formfeed":
        body = b"Section one.\r\n\x0cSection two, on a new page.\r\n\tIndented by a tab.\r\n"
        return "us-ascii", mid, Part(headers, body).render()
    if kind == "nul":
        headers += [("MIME-Version", "1.0"), ("Content-Type", "text/plain; charset=us-ascii")]
        return "us-ascii", mid, Part(headers, b"Before a NUL\x00 and after it.\r\n").render()
    if kind == "uuencode":
        data = attachment(ctx, r.choice(["txt", "png", "pdf"]))
        enc = binascii.b2a_uu
        lines = b"".join(enc(data[2][i:i + 45]).replace(b"\n", CRLF) for i in range(0, len(data[2]), 45))
        body = b"Here is the file.\r\n\r\nbegin 644 " + data[0].encode("utf-8") + CRLF + lines + b"`\r\nend\r\n\r\nBye.\r\n"
        headers.append(("X-Mailer", "QUALCOMM Windows Eudora Version 7.1.0.9"))
        return "us-ascii", mid, Part(headers, body).render()
    if kind == "no-final-boundary":
        b = ctx.alnum(16)
        headers += [("MIME-Version", "1.0"), ("Content-Type", 'multipart/mixed; boundary="%s"' % b)]
        return "us-ascii", mid, Part(headers, ("--%s\r\nContent-Type: text/plain\r\n\r\nThe closing boundary never "
                                               "comes.\r\n" % b).encode()).render()
    if kind == "nameless":
        b = ctx.alnum(16)
        n, t, d = attachment(ctx, r.choice(["png", "pdf", "zip", "jpeg", "bin", "txt"]))
        headers += [("MIME-Version", "1.0"), ("Content-Type", 'multipart/mixed; boundary="%s"' % b)]
        parts = [leaf("text/plain", b"A part without a name follows.\r\n"),
                 leaf(t.split(";")[0], b64(d), "base64")]
        return "us-ascii", mid, Part(headers, parts=parts, boundary=b).render()
    if kind == "empty":
        headers += [("MIME-Version", "1.0"), ("Content-Type", "text/plain")]
        return "us-ascii", mid, Part(headers, b"").render()
    if kind == "raw-8bit-header":
        headers = [h for h in headers if h[0] != "Subject"] + [("Subject", "Grüße aus Zürich – ½ Preis"),
                                                                ("MIME-Version", "1.0"),
                                                                ("Content-Type", "text/plain; charset=utf-8"),
                                                                ("Content-Transfer-Encoding", "8bit")]
        return "utf-8", mid, Part(headers, "Unencoded UTF-8 in the Subject.\r\n".encode()).render()
    if kind == "no-mime-version":
        headers += [("Content-Type", "text/plain; charset=iso-8859-1")]
        return "iso-8859-1", mid, Part(headers, "Kein MIME-Version, aber Umlaute: äöü.\r\n".encode("iso-8859-1")).render()
    if kind == "unknown-charset":
        cs = r.choice(["x-unknown", "utf8", "latin1", "unicode-1-1-utf-7", "x-user-defined", "ks_c_5601-1987"])
        headers += [("MIME-Version", "1.0"), ("Content-Type", "text/plain; charset=%s" % cs),
                    ("Content-Transfer-Encoding", "8bit")]
        return cs, mid, Part(headers, "Charset %s: caf\xe9 na\xefve.\r\n".encode("latin-1") % cs.encode()).render()
    # Parts in parts in parts.
    part = leaf("text/plain; charset=us-ascii", b"The innermost text.\r\n")
    for level in range(r.randrange(5, 12)):
        b = "level%d_%s" % (level, ctx.alnum(8))
        part = Part([("Content-Type", 'multipart/mixed; boundary="%s"' % b)], parts=[part], boundary=b)
    headers += [("MIME-Version", "1.0")] + part.headers
    return "us-ascii", mid, Part(headers, parts=part.parts, boundary=part.boundary).render()


def shape_large(ctx):
    r = ctx.rng
    mid = "<%s@%s>" % (ctx.uuid(), ctx.domain)
    size = r.randrange(200_000, 700_000)
    lines = ["Row %d of a long report, with some words to make it wider." % i for i in range(size // 60)]
    data = r.choice([("report.txt", "text/plain; charset=us-ascii", ("\r\n".join(lines) + "\r\n").encode()),
                     ("dump.bin", "application/octet-stream", bytes(r.getrandbits(8) for _ in range(size // 4))),
                     ("big.png", "image/png", png(400, 300, lambda x, y: ((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255)))])
    b = "------------" + ctx.alnum(24)
    headers = top_headers(ctx, "Large attachment", "utf-8", mid) + [
        ("MIME-Version", "1.0"), ("Content-Type", 'multipart/mixed; boundary="%s"' % b)]
    parts = [leaf("text/plain; charset=UTF-8; format=flowed", b"A big one.\r\n", "7bit"),
             file_part(ctx, data[0], data[1], data[2], "thunderbird")]
    return "utf-8", mid, Part(headers, parts=parts, boundary=b).render()


# (name, weight, maker)
SHAPES = [("gmail", 14, shape_gmail), ("outlook", 12, shape_outlook), ("exchange-tnef", 4, shape_exchange_tnef),
          ("applemail", 8, shape_applemail), ("thunderbird", 9, shape_thunderbird), ("mutt", 5, shape_mutt),
          ("s-nail", 3, shape_snail), ("mpack", 2, shape_mpack), ("python-smtplib", 5, shape_python),
          ("digest", 3, shape_digest), ("bounce", 6, shape_bounce), ("invite", 4, shape_invite),
          ("newsletter", 6, shape_newsletter), ("forward", 5, shape_forward), ("smime", 3, shape_smime),
          ("charset", 8, shape_charset), ("long-lines", 2, shape_long_lines), ("odd", 4, shape_odd),
          ("large", 1, shape_large)]


# ---------------------------------------------------------------------------


def samples():
    """The genuine sample messages under samples/, in a fixed order."""
    root = os.path.join(HERE, "samples")
    found = []
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            if name.endswith((".eml", ".txt", ".raw")) and not name.startswith(("LICENSE", "README")):
                found.append(os.path.join(folder, name))
    return sorted(found)


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("maildir")
    parser.add_argument("-n", "--count", type=int, default=1200)
    parser.add_argument("--seed", default="vellumo")
    parser.add_argument("--index")
    parser.add_argument("--no-samples", action="store_true")
    args = parser.parse_args()

    new = os.path.join(args.maildir, "new")
    for d in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(args.maildir, d), exist_ok=True)
    rng = random.Random(args.seed)
    genuine = [] if args.no_samples else samples()
    # About one message in twelve is a genuine sample, each once, spread out.
    take = min(len(genuine), args.count // 12 if args.count >= 12 else 0)
    slots = set(rng.sample(range(args.count), take)) if take else set()
    genuine = rng.sample(genuine, take) if take else []
    weights = [w for _, w, _ in SHAPES]
    index = []
    made = 0
    for n in range(1, args.count + 1):
        if (n - 1) in slots:
            path = genuine.pop()
            with open(path, "rb") as f:
                data = crlf(f.read())
            shape, charset = "sample:" + os.path.relpath(path, HERE), "-"
            mid = "-"
            for line in data.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
                if line.lower().startswith(b"message-id:"):
                    mid = line.split(b":", 1)[1].strip().decode("ascii", "replace")
        else:
            # Each shape once first, so even a small corpus has them all.
            if made < len(SHAPES):
                name, _, maker = SHAPES[made]
            else:
                name, _, maker = rng.choices(SHAPES, weights)[0]
            made += 1
            charset, mid, data = maker(Context(args.seed, n))
            shape, mid = name, mid or "-"
        file_name = "%d.C%05d.corpus" % (1700000000 + n, n)
        with open(os.path.join(new, file_name), "wb") as f:
            f.write(data)
        index.append("%s\t%s\t%s\t%s" % (file_name, shape, charset, mid))
    if args.index:
        with open(args.index, "w", encoding="utf-8") as f:
            f.write("\n".join(index) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
