#!/usr/bin/env python3
"""Plain Python conversion of company registry reports, as a yardstick for `varzel import`.

    bench/reference.py REPORT... > records

Reads each REPORT field by field, turns the company blocks into records and prints what
the text area would hold afterwards: every record followed by "<br>", nothing added, as
Windows-1252 bytes. It is the straightforward script a user would write, kept simple on
purpose: the benchmark compares its speed with ours and its bytes with ours.

It works on the Windows-1252 bytes themselves: one byte is one character and one column,
and bytes.upper() touches a-z only, which is all the keyword tests need.

Choices where reports leave the reader free, the same as the component's reader:
only spaces are skipped before a field; an unquoted field keeps its trailing spaces;
after a closing double quote spaces are skipped and a comma or line end there is
consumed, anything else starts the next field; a file ending inside a quoted field
gives that field; spaces after the last line end give one last empty field. A file
starting with the UTF-8 byte-order mark is read as UTF-8 and turned into Windows-1252
first, one byte per UTF-16 code unit ("?" for what the code page lacks), so columns
still count UTF-16 code units.
"""

import codecs
import re
import sys

_BOM = b"\xef\xbb\xbf"

# One field, from just after the previous delimiter: leading spaces, then either a quoted
# field (to the next double quote, or to the end of the file) with the spaces and the one
# delimiter after it, or an unquoted field with its delimiter.
_FIELD = re.compile(rb' *(?:"([^"]*)"? *(?:\r\n|[,\r\n])?|([^,\r\n]*)(?:\r\n|[,\r\n])?)')

TITLE = b"RELATORIO CADASTRO DE EMPRESAS"
EQUALS_RULE = b"=" * 55
DASH_RULE = b"-" * 55
CP = b"C.P."

# Keyword, then (start column, length or None for "to the end") of each field, in order.
KEYWORDS = [
    (b"END.:", [(6, 76), (88, None)]),
    (b"CIDADE", [(16, 65), (88, None)]),
    (b"C.N.P.", [(10, 31), (55, 26), (88, None)]),
    (b"TIPO EMPRESA:", [(14, 27), (55, 26), (92, None)]),
    (b"REGIME", [(9, 32), (51, 30), (94, None)]),
    (b"RESP.", [(7, 74), (90, None)]),
    (CP, [(8, 33), (47, None)]),
]

# Windows-1252 leaves five bytes undefined; the component keeps them as the code points
# of the same value, in both directions, so no byte of a report is lost.
_UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def _one_byte_per_code_unit(err):
    out = bytearray()
    for ch in err.object[err.start:err.end]:
        code = ord(ch)
        if code in _UNDEFINED:
            out.append(code)
        else:
            out += b"?" * (2 if code > 0xFFFF else 1)
    return bytes(out), err.end


codecs.register_error("reference-windows-1252", _one_byte_per_code_unit)


def windows_1252(data):
    """The report as Windows-1252 bytes."""
    if not data.startswith(_BOM):
        return data
    text = data[len(_BOM):].decode("utf-8", errors="replace")
    return text.encode("cp1252", errors="reference-windows-1252")


def fields(data):
    """Yields the fields of a report in file order."""
    end = len(data)
    for m in _FIELD.finditer(data):
        if m.start() == end:  # nothing left: the end is tested before every read
            return
        quoted, bare = m.groups()
        yield bare if quoted is None else quoted


def cut(line, start, length):
    piece = line[start - 1:] if length is None else line[start - 1:start - 1 + length]
    return piece.strip(b" ")


def convert(lines, out):
    """Walks the lines once and appends each finished record and "<br>" to out."""
    record = []
    armed = False
    for item in lines:
        line = item.strip(b" ")
        if b"," in line:
            line = line.replace(b",", b"-")
        upper = line.upper()
        if EQUALS_RULE in upper or not line:
            continue
        if TITLE in upper or DASH_RULE in upper:
            armed = True
            continue
        if armed:
            armed = False
            record = [cut(line, 1, 15), b",", cut(line, 16, None), b","]
            continue
        for keyword, slices in KEYWORDS:
            if keyword in upper:
                for start, length in slices:
                    record.append(cut(line, start, length))
                    record.append(b",")
                if keyword is CP:
                    record.pop()  # the record's last field has no comma
                    out.append(b"".join(record))
                    out.append(b"<br>")
                    record = []
                break


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: reference.py REPORT...\n")
        return 2
    out = []
    for path in argv[1:]:
        with open(path, "rb") as f:
            convert(fields(windows_1252(f.read())), out)
    sys.stdout.buffer.write(b"".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
