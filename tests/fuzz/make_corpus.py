#!/usr/bin/env python3
"""Writes the seed corpus of payload_fuzzer into corpus/payload/ (committed; rerun after format changes).

Each seed: a mode byte, two bytes of chunk size, then a record stream (even mode) or a whole payload
(odd mode; compressed with xz's LZMA-alone encoder, its decompressed size stated)."""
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
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {out}")
