#!/usr/bin/env python3
"""Writes seed inputs for the note body and protobuf wire fuzzers into the
folder given: note messages as the notes app writes them (plain, with
attributes and attachments, cut short), for each fuzzer's input shape."""
import os
import sys
import zlib


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, payload):
    if isinstance(payload, int):
        return varint(number << 3) + varint(payload)
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def note(text, attachments=()):
    body = field(2, text.encode())
    body += field(5, field(1, len(text)) + field(2, field(1, 0)) + field(5, 1))
    for uti in attachments:
        info = field(1, b"7C8D3E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6") + field(2, uti.encode())
        body += field(5, field(1, 1) + field(12, info))
    document = field(1, 0) + field(2, 0) + field(3, body)
    return field(1, 0) + field(2, document)


def gzip(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    return packer.compress(data) + packer.flush()


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
messages = [
    note("Shopping\nMilk\nEggs"),
    note("Trip\n\ufffc and \ufffc", ["public.jpeg", "com.apple.drawing.2"]),
    note("\u4f46\u4ed6\u9084\u662f\u5e0c\u671b\n\U0001F680 emoji"),
    note(""),
]
for i, message in enumerate(messages):
    stored = gzip(message)
    seeds = {
        f"protobuf-{i}": message,
        f"body-stored-{i}": b"\x00" + stored,
        f"body-cut-{i}": b"\x00" + stored[: len(stored) * 2 // 3],
        f"body-message-{i}": b"\x01" + message,
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as seed:
            seed.write(data)
with open(os.path.join(out, "body-locked"), "wb") as seed:
    seed.write(b"\x00bplist00\xd4\x01\x02\x03\x04")
