#!/usr/bin/env python3
"""The benchmark trusts reference.py to say whether our output is right: these cases keep it honest.

    python3 bench/reference_test.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

RULE = "-" * 60
EQ = "=" * 60


def pad(*pieces):
    """Builds a fixed-column line from (column, text) pairs, columns 1-based."""
    line = ""
    for column, text in pieces:
        line = line.ljust(column - 1) + text
    return line


FIRST = pad((1, "000123"), (16, "PADARIA SÃO JOÃO LTDA"))
END = pad((1, "END.:"), (6, "RUA DAS FLORES 12"), (82, "BAIRR"), (88, "CENTRO"))
CIDADE = pad((1, "CIDADE"), (16, "SÃO PAULO"), (81, "UF:"), (88, "SP"))
CNPJ = pad((1, "C.N.P.J.:"), (10, "12.345.678/0001-90"), (41, "INSC.ESTADUAL"), (55, "123"),
           (81, "FONE:"), (88, "11 5555-0101"))
TIPO = pad((1, "TIPO EMPRESA:"), (14, "MATRIZ"), (41, "NATUREZA"), (55, "LTDA"), (81, "ATIVIDADE:"),
           (92, "4721-1/02"))
REGIME = pad((1, "REGIME:"), (9, "SIMPLES"), (41, "OPCAO:"), (51, "SIM"), (81, "DATA OPCAO:"),
             (94, "01/01/2020"))
RESP = pad((1, "RESP.:"), (7, "JOSÉ DA SILVA"), (81, "CPF:"), (90, "123.456.789-00"))
CP = pad((1, "C.P.:"), (8, "10.000.00"), (41, "DATA:"), (47, "02/03/2004"))
FULL = ("000123,PADARIA SÃO JOÃO LTDA,RUA DAS FLORES 12,CENTRO,SÃO PAULO,SP,12.345.678/0001-90,"
        "123,11 5555-0101,MATRIZ,LTDA,4721-1/02,SIMPLES,SIM,01/01/2020,JOSÉ DA SILVA,"
        "123.456.789-00,10.000.00,02/03/2004")


def run(report_lines, eol="\r\n"):
    out = []
    data = "".join(line + eol for line in report_lines).encode("cp1252")
    reference.convert(reference.fields(data), out)
    return b"".join(out).decode("cp1252")


class FieldsTest(unittest.TestCase):
    CASES = [
        (b"", []),
        (b"abc\r\n\r\ndef\r\n", ["abc", "", "def"]),
        (b"abc\r\n   \r\ndef", ["abc", "", "def"]),
        (b"abc, def\r\n", ["abc", "def"]),
        (b'"abc, def"\r\n', ["abc, def"]),
        (b"  a  ,b", ["a  ", "b"]),
        (b"a,,b\n", ["a", "", "b"]),
        (b"a,\r\nb", ["a", "", "b"]),
        (b"a\rb\nc\r\nd", ["a", "b", "c", "d"]),
        (b"a\n\rb", ["a", "", "b"]),
        (b'"a b"  ,c', ["a b", "c"]),
        (b'"a b"  \r\nc', ["a b", "c"]),
        (b'"a" x,y', ["a", "x", "y"]),
        (b'"a\r\nb', ["a\r\nb"]),
        (b'"a,\r\nb",c', ["a,\r\nb", "c"]),
        (b"a\r\n   ", ["a", ""]),
        (b"\ta", ["\ta"]),
        (b"x\x81\x8d\x8f\x90\x9d\x80\xe3", [b"x\x81\x8d\x8f\x90\x9d\x80\xe3"]),
        # UTF-8 with a byte-order mark: one byte per UTF-16 code unit, "?" where Windows-1252
        # has no character, so a character beyond the BMP takes two columns.
        ("\ufeffSão €\u0081\u0100\U0001F600,x".encode("utf-8"), [b"S\xe3o \x80\x81???", b"x"]),
    ]

    def test_cases(self):
        for data, expected in self.CASES:
            with self.subTest(data=data):
                expected = [e if isinstance(e, bytes) else e.encode("cp1252") for e in expected]
                self.assertEqual(list(reference.fields(reference.windows_1252(data))), expected)


class ConvertTest(unittest.TestCase):
    def test_full_block_gives_19_fields(self):
        self.assertEqual(run([EQ, "  RELATORIO CADASTRO DE EMPRESAS", EQ, RULE, FIRST, END,
                              CIDADE, CNPJ, TIPO, REGIME, RESP, CP, RULE]),
                         FULL + "<br>")

    def test_line_ends_do_not_matter(self):
        lines = [RULE, FIRST, END, CIDADE, CNPJ, TIPO, REGIME, RESP, CP]
        self.assertEqual(run(lines, "\n"), FULL + "<br>")
        self.assertEqual(run(lines, "\r"), FULL + "<br>")

    def test_block_variants(self):
        cases = [
            # Missing line: its fields are simply absent.
            ([RULE, FIRST, END, CIDADE, CNPJ, TIPO, RESP, CP],
             FULL.replace("SIMPLES,SIM,01/01/2020,", "") + "<br>"),
            # Repeated and reordered lines add their fields where they stand.
            ([RULE, FIRST, CIDADE, END, CIDADE, CNPJ, TIPO, REGIME, RESP, CP],
             FULL.replace("RUA DAS FLORES 12,CENTRO,SÃO PAULO,SP,",
                          "SÃO PAULO,SP,RUA DAS FLORES 12,CENTRO,SÃO PAULO,SP,") + "<br>"),
            # Short lines give empty fields, still followed by their comma.
            ([RULE, FIRST, pad((1, "CIDADE"), (16, "X")), "C.P.:  1"], "000123,PADARIA SÃO JOÃO LTDA,X,,1,<br>"),
            # A line with two keywords counts for the first in table order only.
            ([RULE, FIRST, "RESP.:A C.P.", CP], "000123,PADARIA SÃO JOÃO LTDA,A C.P.,,10.000.00,"
                                               "02/03/2004<br>"),
            # The first line after a header line starts a record even when it holds a keyword.
            ([RULE, CIDADE, CP], "CIDADE," + CIDADE[15:].strip() + ",10.000.00,02/03/2004<br>"),
            # A header inside a block drops what was gathered; blank lines keep the flag armed.
            ([RULE, FIRST, END, RULE, "   ", "", "7 x", CP], "7 x,,10.000.00,02/03/2004<br>"),
            # Lines before any header count; a block without C.P. is dropped.
            (["C.P.:  A", RULE, FIRST, END], "A,<br>"),
            # A line with a rule of "=" and the title is skipped and arms nothing.
            ([EQ + " RELATORIO CADASTRO DE EMPRESAS", FIRST, CP], "10.000.00,02/03/2004<br>"),
            # Keywords in any case; the fields keep their own case.
            ([RULE, FIRST, "cidade         Belém", "c.p.:  x"],
             "000123,PADARIA SÃO JOÃO LTDA,Belém,,x,<br>"),
            # Only a-z are upper-cased: a sharp s does not finish the title.
            (["RELATORIO CADASTRO DE EMPRESAß", FIRST, "C.P."], ",<br>"),
            # A form feed is a line of its own right after a header line.
            ([RULE, "\f", "C.P."], "\f,,,<br>"),
            # Commas that reach the converter become "-"; 55 of them make a header line.
            ([RULE, '"1,2            A,B"', '"' + "," * 55 + '"', "X", "C.P."], "X,,,<br>"),
            ([RULE, '"1,2            A,B"', "C.P."], "1-2,A-B,,<br>"),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                self.assertEqual(run(lines), expected)


class CommandTest(unittest.TestCase):
    def test_prints_records_of_every_report_as_windows_1252(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name in ("a.txt", "b.txt"):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write("\r\n".join([RULE, FIRST, CP, ""]).encode("cp1252"))
                paths.append(path)
            out = subprocess.run([sys.executable, reference.__file__, *paths], check=True,
                                 capture_output=True).stdout
        record = "000123,PADARIA SÃO JOÃO LTDA,10.000.00,02/03/2004<br>".encode("cp1252")
        self.assertEqual(out, record * 2)


if __name__ == "__main__":
    unittest.main()
