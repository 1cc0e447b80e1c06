#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<name>/ (committed; rerun after a change of
a format or of a target's reading of its input).

payload: a mode byte, two bytes of chunk size, then a record stream (even mode) or a whole payload
(odd mode; compressed with xz's LZMA-alone encoder, its decompressed size stated). The other targets'
inputs are described at the top of their <name>_fuzzer.cpp; their seeds are written below."""
import lzma
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "payload")


def record(kind, payload=b""):
    return bytes([kind]) + struct.pack(">I", len(payload)) + payload


def group(name, data, *headers):
    return record(0x01, name.encode()) + b"".join(headers) + record(0x66, data)


def payload(records):
    compressed = lzma.compress(records, format=lzma.FORMAT_ALONE, filters=[{"id": lzma.FILTER_LZMA1, "preset": 6,
                                                                             "dict_size": 1 << 16}])
    header = bytearray(compressed[:13])
    header[5:13] = struct.pack("<Q", len(records))
    return bytes(header) + compressed[13:]


demo = (group("uninst.exe", b"MZ uninstaller" * 20, record(0x02))
        + group("KestoCore.dll", b"MZ library" * 30)
        + group("KestoDefaults.ini", b"[Kesto]\r\nVersion=9.67-69\r\n")
        + group("Kesto.exe", b"MZ main" * 25)
        + group("ViDada32.exe", b"MZ dump tool" * 15)
        + group("HvEventSource.exe", b"MZ x86" * 10, record(0x04), record(0x64, b"\x01"))
        + group("HvEventSource.exe", b"MZ x64" * 10, record(0x04), record(0x64, b"\x02")))
attributes = (record(0x01, b"sys\\drv.sys") + record(0x07) + record(0x64, b"\x02") + record(0x68, b"\x03")
              + record(0x65, b"6.1.7601") + record(0x69, b"10.0.22000") + record(0x67, b"[System32]")
              + record(0x66, b"one") + record(0x66) + record(0x66, b"two")
              + record(0x67, b"[SysWOW64]") + record(0x66) + record(0x03) + record(0x64) + record(0x68))
seeds = {
    "records-demo": b"\x00\x00\x01" + demo,
    "records-demo-uninstaller": b"\x02\x07\x00" + demo,
    "records-demo-event-source-flat": b"\x90\x10\x00" + demo,
    "records-attributes": b"\x00\x05\x00" + attributes,
    "records-empty-header-at-end": b"\x00\x03\x00" + group("a", b"x") + record(0x02),
    "records-unknown-type": b"\x00\x00\x10" + record(0x6a, b"?"),
    "records-long-header": b"\x00\xff\x0f" + record(0x01, b"n" * 4096) + record(0x66, b"d"),
    # Names that Win32 trims or takes as devices, after a file that is written: each is refused.
    "records-dotted-components": b"\x00\x00\x01" + group("ok.txt", b"o") + group("a\\...\\...\\x", b"d"),
    "records-trailing-blank-climbs": b"\x00\x00\x01" + group("ok.txt", b"o") + group("x\\.. \\y", b"t"),
    "records-device-name": b"\x00\x00\x01" + group("ok.txt", b"o") + group("sub\\CON.txt", b"c"),
    "payload-demo": b"\x01\x00\x00" + payload(demo),
    "payload-attributes": b"\x11\x00\x00" + payload(attributes),
    "payload-empty": b"\x01\x00\x00" + bytes([0x5D]) + struct.pack("<I", 4096) + struct.pack("<Q", 0),
}


def text(s):
    """Units as FuzzInput.Unit reads them: ASCII and Latin-1 stand for themselves, others as FF hi lo."""
    out = bytearray()
    for c in s:
        u = ord(c)
        out += bytes([u]) if u < 0xF0 else bytes([0xFF, u >> 8, u & 0xFF])
    return bytes(out)


def sized(s, limit):
    """A FuzzInput.Text: its length (below limit + 1) first."""
    assert len(s) <= limit
    return bytes([len(s)]) + text(s)


def arg_units(s):
    """cmd_line's argument units: bytes below 24 pick from its table, others stand for themselves."""
    table = "-/=\"\\ \taBx+\u00e9"
    out = bytearray()
    for c in s:
        out += bytes([table.index(c)]) if c in table else bytes([ord(c)])
    return bytes(out)


def args(*items):
    body = bytearray([len(items)])
    for a in items:
        body += bytes([len(a)]) + arg_units(a) + b"\x00"
    return b"\x00" + bytes(body)


def path_units(s):
    table = "\\\\/..:?aC UN"
    out = bytearray()
    for c in s:
        out += bytes([table.index(c)]) if c in table else bytes([ord(c)])
    return bytes(out)


def paths(number, attempt, a, b):
    return struct.pack(">I", number) + bytes([attempt]) + bytes([len(a)]) + path_units(a) + bytes([len(b)]) + path_units(b)


def utf16(*entries, terminator=True):
    data = b"".join(e.encode("utf-16-le") + b"\x00\x00" for e in entries)
    return data + (b"\x00\x00" if terminator else b"")


def renames(cancel, extended, entries, keep):
    pieces = ["C:\\", "c:\\", "a", "A", "\\", "x.tmp", "X.TMP", "\u00e9"]
    def piece(p):
        return bytes([len(p)]) + bytes(pieces.index(x) for x in p)
    body = bytearray([1 if extended else 0]) + piece(cancel) + bytes([len(entries)])
    for i, e in enumerate(entries):
        if i % 2 == 0:
            body += bytes([1 if e[0] else 0]) + piece(e[1])
        else:
            body += (b"\x00" + piece(e)) if e else b"\x01"
    return bytes(body) + bytes([keep])


def journal(entries, param_file):
    body = bytearray([len(entries)])
    for parameter, value in entries:
        body += bytes([parameter]) + sized(value, 24)
    return bytes(body) + sized(param_file, 24)


rtf_pieces = ["{\\rtf1 ", "{\\r ", "{", "}", "\\b ", "\\b0", "\\par\r\n", "\\\\", "\\{", "\\}", "\\u8364?",
              "\\u-10179?\\u-8704?", "\\'e9", "\\fs-20 ", "abc", " ", "?", "\\~", "\\uc1"]


def rtf(*parts):
    out = bytearray()
    for p in parts:
        if p in rtf_pieces:
            out.append(rtf_pieces.index(p))
        else:
            for k in range(0, len(p), 4):
                run = p[k:k + 4]
                out += bytes([0x80 + len(run) - 1]) + text(run)
    return bytes(out)


def records(*items):
    return b"".join(items)


corpora = {
    "payload": seeds,
    "record_parser": {
        "demo-whole": b"\x00\x00" + demo,
        "demo-small-chunks": b"\x01\x02" + demo,
        "attributes": b"\x07\x00" + attributes,
        "header-too-long": b"\x00\x00" + record(0x01, b"n" * 4096) + bytes([0x01]) + struct.pack(">I", 4097),
        "cut-in-length": b"\x05\x00" + record(0x66, b"abc") + b"\x01\x00\x00",
        "cut-in-file-data": b"\x05\x00" + bytes([0x66]) + struct.pack(">I", 100) + b"short",
        "empty-records": b"\x09\x00" + record(0x66) + record(0x02) + record(0x66),
    },
    "cmd_line": {
        "installer-options": args("-installDir=C:\\Program Files\\Kesto", "-acceptEULA", "/force", "-extract=flat",
                                  "-target=x64"),
        "quotes-and-backslashes": args("a\"b", "c\\", "\\\"", "", "-x=\"\"", "--", "-y"),
        "repeated-options": args("-A=1", "-a", "/a=2", "-continueOnError=105,default", "-abortOnWarning=1,2"),
        "raw-installer-line": b"\x01" + text('"C:\\k.exe" -installDir="C:\\Pro gram\\" -continueOnError=105,112 '
                                              '-logDirPath=logs -parentPid=1F -readyToStartEvent=2a'),
        "raw-quote-rules": b"\x01" + text('k.exe "a""b" \\"c\\\\" -n="" -- -after /? "un closed'),
        "raw-help": b"\x01" + text("k.exe -help-codes -force -abortOnWarning"),
        "raw-extract": b"\x01" + text("k.exe -autoRunInstaller -installDir= -extract=y -target=*"),
    },
    "hv_version": {
        "product": text("9.67-69") + b"\x00" + text("9.67") + b"\x00" + text("9.67-Pre1"),
        "ordering-text": text(" v10.02-1\t") + b"\x00" + text("V9.99") + b"\x00" + text("10.00beta"),
        "long-suffix": text("9.67-12345678901234567890") + b"\x00" + text("9.67-1234567890123456") + b"\x00"
                       + text("65535.99zz"),
        "invalid": text("9.6") + b"\x00" + text("9.675") + b"\x00" + text(""),
    },
    "path_forms": {
        "drive": paths(0xA1, 1, "C:\\Program Files\\..\\Kesto\\.", "sub\\file.txt"),
        "unc": paths(0x3A0F91C2, 2, "\\\\server\\share\\a\\\\b\\", "x/y"),
        "extended": paths(0, 0, "\\\\?\\UNC\\srv\\sh\\CON.txt", "..."),
        "extended-drive": paths(0xFFFFFFFF, 1, "\\\\?\\c:\\a. ", "a\\b"),
        "relative": paths(7, 2, "..\\..\\x.y.z", "\\lead"),
        "drive-relative": paths(7, 0, "D:rel\\..\\..", "name."),
        "device": paths(1, 1, "\\\\.\\pipe\\x", "C:"),
    },
    "registry_data": {
        "decode-list": b"\x00" + utf16("C:\\a", "", "b"),
        "decode-empty-list": b"\x00" + b"\x00\x00\x00\x00",
        "decode-one-null": b"\x00" + b"\x00\x00",
        "decode-odd-byte": b"\x00" + utf16("abc") + b"\x07",
        "decode-unterminated": b"\x00" + "abc".encode("utf-16-le"),
        "decode-no-list-terminator": b"\x00" + utf16("x", "y", terminator=False),
        "encode-list": b"\x01" + bytes([3]) + sized("a", 8) + sized("", 8) + sized("\u20ac", 8),
        "encode-one-empty": b"\x01" + bytes([1]) + sized("", 8),
    },
    "pending_renames": {
        "two-deletions": renames(["C:\\", "x.tmp"], True,
                                 [(True, ["C:\\", "x.tmp"]), "", (False, ["a"]), ["a"], (True, ["c:\\", "X.TMP"]), ""],
                                 3),
        "odd-entry-at-end": renames(["a"], False, [(False, ["a"]), "", (True, ["a"]), "", (False, ["A"])], 1),
        "rename-kept": renames(["a"], False, [(True, ["a"]), ["x.tmp"], (True, ["A"]), ""], 15),
    },
    "uninstall_journal": {
        "installation": journal([(0, "C:\\Apps\\Kesto"), (1, "C:\\Apps\\Kesto\\Kesto.exe"), (2, "C:\\Apps\\Kesto"),
                                 (3, "C:\\Apps\\Kesto\\a=b.dll"), (4, "SOFTWARE\\x\\{K}")],
                                "C:\\K\\UninstallParam"),
        "blanks-and-empty": journal([(3, " a b "), (2, ""), (5, "\t\u00e9")], ""),
    },
    "rich_text": {
        "short-introducer": rtf("{\\r ", "\\b ", "K\u00e9sto", "\\b0", " ", "\u20ac", "}"),
        "rtf-with-escapes": rtf("{\\rtf1 ", "\\u8364?", "\\\\", "\u00e9", "\\{", "\\par\r\n", "\ud83d\ude00", "}"),
        "unpaired-surrogate": rtf("abc", "\ud83d", "abc"),
        "negative-escapes": rtf("\\fs-20 ", "\uffff\u8000", "\\'e9", "?"),
    },
}
for target, items in corpora.items():
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in items.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"{len(items)} seeds in {folder}")
