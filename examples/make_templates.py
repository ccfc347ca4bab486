#!/usr/bin/env python3
"""Writes the printer templates (.tpt) of the example label sets.

A template is the label's whole printer command stream with its variable parts
as embedded commands. Bytes that have a role in a template (line breaks, the
section byte 1, the restart mark 21, the command delimiters 14, 22, 27 to 31,
the escape byte 32 itself and 25) are written as 32 followed by the byte + 32,
so a blank is 32 64 and an ESC is 32 59. Line breaks between the commands only
make the file readable; the printer gets a CR LF where line() asks for one.

Run it from this folder: python3 make_templates.py
"""

import os

ROLE_BYTES = {1, 10, 13, 14, 21, 22, 25, 27, 28, 29, 30, 31, 32}
FIELD, LENGTH, CHECK, SETTING, QUANTITY, POSITION, GRAPHIC = 31, 27, 14, 30, 22, 29, 28


def raw(text):
    """Printer bytes, escaped where the template gives them a role."""
    out = bytearray()
    for b in text.encode("latin-1"):
        if b in ROLE_BYTES:
            out += bytes([32, (b + 32) % 256])
        else:
            out.append(b)
    return bytes(out)


def command(closing, text):
    """An embedded command: its text between two delimiters; the closing one selects it."""
    return bytes([closing]) + text.encode("latin-1") + bytes([closing])


def section(name, across):
    """A section header for `across` labels side by side."""
    return b"\x01" + f"{name}:{across}".encode("latin-1") + b"\x01\r\n"


RESTART_MARK = b"\x15\r\n"


def line(*parts, end="\r\n"):
    """One command line: printer text (str) and embedded commands (bytes), then the
    line end the printer should get (escaped) and a readable line break."""
    out = bytearray()
    for p in parts:
        out += raw(p) if isinstance(p, str) else p
    return bytes(out) + raw(end) + b"\r\n"


def value(name, code128=0, fnc1=0, copy=1):
    return command(FIELD, f"{name}:{code128}:{fnc1}:{copy}")


def write(path, *chunks):
    with open(path, "wb") as f:
        for c in chunks:
            f.write(c)


def zpl_shipping():
    # A 4 x 6 inch shipping label at 203 dpi. The first format only sets the printer
    # up; the label itself follows the restart mark, so later labels and jobs send
    # only that part.
    write(
        "zpl-shipping/ship.tpt",
        section("Ship", 1),
        line("^XA^PW812^LL1218^PR", command(SETTING, "SPEED"), "~SD",
             command(SETTING, "HEADTEMP"), "^XZ"),
        RESTART_MARK,
        line("^XA^CI0"),
        line("^FO40,40^A0N,30,30^FDShip to:^FS"),
        line("^FO40,80^A0N,56,56^FD", value("ShipTo"), "^FS"),
        line("^FO40,150^A0N,40,40^FD", value("City"), "^FS"),
        line("^FO40,220^A0N,30,30^FDShipped ", value("ShipDate"), "^FS"),
        line("^FO460,220^A0N,30,30^FDCarton ", value("Carton"), "^FS"),
        line("^FO40,260^GB732,0,3^FS"),
        line("^FO40,290^A0N,26,26^FDSSCC^FS"),
        line("^FO60,330^BY3^BCN,200,Y,N,N^FD", value("SSCC", 1, 1), "^FS"),
        line("^FO40,620^GB732,0,3^FS"),
        line("^FO40,650^A0N,26,26^FDArticle^FS"),
        line("^FO180,690^BY3^BEN,140,Y,N^FD", value("EAN"), "^FS"),
        line("^PQ", command(QUANTITY, "Q"), "^XZ"),
    )


def datamax_parts():
    # Datamax DPL: a bin label for parts, 2 x 1 inch. Every DPL line ends in CR.
    stx = "\x02"
    write(
        "datamax-parts/parts.tpt",
        section("Parts", 1),
        line(stx, "n", end="\r"),
        RESTART_MARK,
        line(stx, "L", end="\r"),
        line("D11", end="\r"),
        line("H", command(SETTING, "HEADTEMP"), end="\r"),
        line("P", command(SETTING, "SPEED"), end="\r"),
        # rotation, font or barcode, two sizes, height, row and column (1/100 inch)
        line("1211000", "0085", "0010", "Part", end="\r"),
        line("1A31040", "0040", "0010", value("PartNo"), end="\r"),
        line("1311000", "0020", "0010", value("Descr"), end="\r"),
        line("1411000", "0085", "0120", "Bin ", value("Bin"), end="\r"),
        line("Q", command(QUANTITY, "04"), end="\r"),
        line("E", end="\r"),
    )


def sato_price():
    # SATO SBPL: a shelf price label. Every command starts with ESC.
    esc = "\x1b"
    write(
        "sato-price/price.tpt",
        section("Price", 1),
        line(esc, "A", esc, "CS", command(SETTING, "SPEED"), esc, "#E",
             command(SETTING, "HEADTEMP"), esc, "Z"),
        RESTART_MARK,
        line(esc, "A"),
        line(esc, "H0040", esc, "V0020", esc, "L0101", esc, "XS", value("Store")),
        line(esc, "H0040", esc, "V0060", esc, "L0202", esc, "XM", value("Product")),
        line(esc, "H0040", esc, "V0130", esc, "L0303", esc, "XB", value("Price")),
        line(esc, "H0300", esc, "V0150", esc, "BD302080", value("EAN")),
        line(esc, "H0300", esc, "V0235", esc, "L0101", esc, "XS", value("EAN")),
        line(esc, "Q", command(QUANTITY, "Q")),
        line(esc, "Z"),
    )


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    zpl_shipping()
    datamax_parts()
    sato_price()
