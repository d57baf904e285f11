#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/seed-*).

The transport targets read their input with FuzzedDataProvider: numbers from the end, byte
strings from the front. `Input` builds such an input from the values a target asks for, in
the order it asks for them, so that each seed plays one chosen answer of a reader. Run it
again after changing what a target asks for: python3 tests/fuzz/make_seeds.py
"""
import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


class Input:
    def __init__(self):
        self.head = bytearray()
        self.tail = bytearray()  # in the order the numbers are taken

    def int(self, value, lo, hi):
        assert lo <= value <= hi, (value, lo, hi)
        span = hi - lo
        width = 0
        while width < 8 and (span >> (8 * width)) > 0:
            width += 1
        self.tail += (value - lo).to_bytes(width, "big") if width else b""
        return self

    def bool(self, value):
        return self.int(1 if value else 0, 0, 255)

    def bytes(self, data, hi):
        """A byte string whose length is asked for first, in 0 … hi."""
        self.int(len(data), 0, hi)
        self.head += bytes(data)
        return self

    def raw(self, data):
        self.head += bytes(data)
        return self

    def string(self, text):
        """What ConsumeRandomLengthString reads: backslashes doubled, ended by '\\' 'e'."""
        self.head += text.replace(b"\\", b"\\\\") + b"\\e"
        return self

    def data(self):
        return bytes(self.head) + bytes(reversed(self.tail))


def h(text):
    return bytes.fromhex(text)


def exchange(i, command, capacity=1024, direct=False, target=None):
    """One step of ExchangeAndClose after its count."""
    i.bool(target is not None)
    if target is not None:
        i.int(target, 0, 255)
    i.int(capacity, 0, 1100).int(1 if direct else 0, 0, 2).bytes(command, 300)


def exchanges(i, steps):
    i.int(len(steps), 1, 3)
    for step in steps:
        exchange(i, **step)


READ_BINARY = h("00B0000004")


# ---- envelope -------------------------------------------------------------------------------
def envelope_seeds():
    def seed(pieces, ops):
        i = Input().int(len(pieces), 0, 8)
        for p in pieces:
            i.bytes(p, 700)
        for op, value in ops:
            if op == "read":
                i.bool(True).int(value, 0, 600)
            else:
                i.bool(False).bytes(value, 64)
        return i.data()

    yield "data", seed([h("D100000004") + b"\x01\x02\x90\x00"], [("read", 260)])
    yield "failure", seed([h("B200000001")], [("read", 16)])
    yield "write-ack", seed([h("D10000000101")], [("write", READ_BINARY)])
    yield "write-refused", seed([h("D10000000100")], [("write", READ_BINARY)])
    yield "long-length", seed([h("D1FFFFFFFF0102")], [("read", 4)])
    yield "cut-header", seed([h("D10000")], [("read", 8)])
    yield "end-of-stream", seed([], [("read", 8), ("write", b"\x12")])
    yield "pieces", seed([h("D1000000"), h("0301"), h("0290")], [("read", 3), ("read", 3)])


# ---- HID --------------------------------------------------------------------------------------
def report(control, data, length=65):
    r = bytearray(length)
    r[2] = control
    r[3] = len(data)
    r[4:4 + len(data)] = data
    return bytes(r)


def hid_seed(product, reports, steps, length=65, idle=None):
    i = Input().int(product, 0, 2)
    i.int(length, 0, 300).int(length, 0, 300)
    i.int(1, 0, 15)  # capabilities available
    i.int(0, 0, 2).int(0, 0, 1).int(0, 0, 2).int(0, 0, 1).int(0, 0, 15)
    i.int(1, 1, 50).int(1, 1, 50)
    i.bool(idle is not None)
    if idle is not None:
        i.raw(idle)  # ConsumeBytes(8)
    i.int(len(reports), 0, 40)
    for r in reports:
        i.bytes(r, 310)
    exchanges(i, steps)
    return i.data()


def hid_seeds():
    ok = report(0x00, h("01029000"))
    for kind, product in (("feature", 0), ("fixed", 1), ("record", 2)):
        yield f"{kind}-busy-then-answer", hid_seed(product, [report(0xC3, b""), ok],
                                                  [dict(command=READ_BINARY)])
        long_answer = [report(0x20, bytes(range(61))), report(0x61, bytes(range(61))),
                       report(0x02, h("0102039000"))]
        yield f"{kind}-three-chunks", hid_seed(product, long_answer,
                                              [dict(command=bytes(130), capacity=200)])
        yield f"{kind}-too-small", hid_seed(product, long_answer,
                                           [dict(command=READ_BINARY, capacity=10, direct=True)])
        yield f"{kind}-short-chunk-more", hid_seed(product, [report(0x20, bytes(20)), ok],
                                                  [dict(command=READ_BINARY)])
        yield f"{kind}-one-byte", hid_seed(product, [report(0x00, b"\x90")],
                                          [dict(command=READ_BINARY)])
        yield f"{kind}-oversized-size", hid_seed(product, [report(0x00, b"")[:3] + b"\xff"],
                                                [dict(command=READ_BINARY)])
    yield "record-tiny-reports", hid_seed(2, [report(0x00, b"\x90", 5)],
                                          [dict(command=READ_BINARY)], length=5)
    yield "fixed-endless-chunks", hid_seed(1, [], [dict(command=READ_BINARY, capacity=64)],
                                           idle=report(0x20, bytes(4), 8))


# ---- TCP --------------------------------------------------------------------------------------
def tcp_seed(plain, answers, steps):
    """answers: lists of pieces (bytes, afterMs) or "close" / "break"."""
    i = Input().bool(plain).int(1, 0, 15).int(len(answers), 0, 5)
    for pieces in answers:
        i.int(len(pieces), 1, 5)
        for piece in pieces:
            what = {"close": 0, "break": 1}.get(piece if isinstance(piece, str) else "", 2)
            data, after = (b"", 0) if isinstance(piece, str) else piece
            i.int(what, 0, 15)
            i.bool(after == 0)
            if after != 0:
                i.int(after, 0, 40000)
            i.bytes(data, 600)
    exchanges(i, steps)
    return i.data()


def tcp_seeds():
    ident = [(h("0000029000"), 0)]
    ok2 = [(h("00000401029000"), 0)]
    for plain in (False, True):
        name = "plain" if plain else "enveloped"
        pre = [ident] if plain else []
        yield f"{name}-answer", tcp_seed(plain, pre + [ok2], [dict(command=READ_BINARY)])
        yield f"{name}-status-only", tcp_seed(plain, pre + [[(h("0000026A82"), 0)]],
                                              [dict(command=READ_BINARY)])
        yield f"{name}-four-bytes", tcp_seed(plain, pre + [[(h("00000290"), 0)]],
                                             [dict(command=READ_BINARY)])
        yield f"{name}-split", tcp_seed(plain, pre + [[(h("0000"), 0), (h("04010290"), 500),
                                                       (h("00"), 20000)]],
                                        [dict(command=READ_BINARY, direct=True)])
        yield f"{name}-length-beyond", tcp_seed(plain, pre + [[(h("00FFFF0102"), 0), "close"]],
                                                [dict(command=READ_BINARY)])
        yield f"{name}-late", tcp_seed(plain, pre + [[(h("00000401029000"), 35000)], ok2],
                                       [dict(command=READ_BINARY), dict(command=READ_BINARY)])
        yield f"{name}-too-small", tcp_seed(plain, pre + [ok2],
                                            [dict(command=READ_BINARY, capacity=1, direct=True)])


# ---- vendor driver ----------------------------------------------------------------------------
def vendor_seed(platform_class, class_code, replies, steps, param=0, second=b""):
    i = Input().int(platform_class, 0, 3).int(class_code, 0, 3).bool(True)
    i.bytes(second, 4)
    i.int(1, 0, 7).bool(False).int(0, 0, 1)
    i.int(len(replies), 0, 12)
    for r in replies:
        i.int(1, 0, 15).bytes(r, 700)
    i.int(param, 0, 2)
    exchanges(i, steps)
    return i.data()


def envelope(tag, payload):
    return bytes([tag]) + len(payload).to_bytes(4, "big") + payload


def vendor_seeds():
    frame_ok = h("120004") + h("01029000")
    block_ok = h("8004000000000000") [:1] + (4).to_bytes(4, "little") + bytes(5) + h("01029000")
    for pc in range(4):
        # kind 1: the probe's answer, then the exchange's
        if pc == 3:
            file_replies = [h("D10000000101"), envelope(0xD1, frame_ok[:3] + h("9000")),
                            h("D10000000101"), envelope(0xD1, frame_ok)]
        else:
            file_replies = [h("1200029000"), frame_ok]
        yield f"class{pc}-file", vendor_seed(pc, 3, file_replies, [dict(command=READ_BINARY)])
        yield f"class{pc}-file-busy", vendor_seed(pc, 3, file_replies[:len(file_replies) // 2] +
                                                  [h("1200026FF0")] * 3 + [frame_ok],
                                                  [dict(command=READ_BINARY)])
        yield f"class{pc}-block", vendor_seed(pc, 0, [block_ok], [dict(command=READ_BINARY)])
        yield f"class{pc}-control", vendor_seed(pc, 1, [frame_ok], [dict(command=READ_BINARY)])
        yield f"class{pc}-restart", vendor_seed(pc, 2, [h("1200025151")], [dict(command=READ_BINARY)])
    yield "block-length-beyond", vendor_seed(2, 0, [h("80FFFFFF7F") + bytes(5) + h("9000")],
                                             [dict(command=READ_BINARY)])
    yield "block-legacy-empty-then-answer", vendor_seed(0, 0, [h("D10000000101")] * 0 + [h("8000"), block_ok],
                                                        [dict(command=READ_BINARY)])
    yield "control-short", vendor_seed(2, 1, [h("1200")], [dict(command=READ_BINARY)])
    yield "restart-refused", vendor_seed(2, 2, [h("1200025152")], [dict(command=READ_BINARY)])


# ---- pipe service, library side ---------------------------------------------------------------
def pipe_seed(name, param, control, device, requests, parity=True):
    i = Input().int(name, 0, 6).int(param, 0, 4).bool(parity).int(0, 0, 2).int(0, 0, 2)
    for script in (control, device):
        i.int(len(script), 0, 6 if script is control else 10)
        for d in script:
            if isinstance(d, str):
                i.int({"ended": 0, "timeout": 1, "failed": 2}[d], 0, 15)
            else:
                i.int(3, 0, 15).bytes(d, 300)
    i.int(len(requests), 1, 3)
    for code, data, output in requests:
        i.int(code, 0, 4).bytes(data, 64).int(output, 0, 600)
    return i.data()


def pipe_seeds():
    greeting = envelope(0x01, b"\x07")
    accepted = envelope(0xE1, b"\x01")
    opened = envelope(0xA1, b"\x01")
    block = envelope(0xDB, h("80040000000000000001029000"))
    yield "flashdisk", pipe_seed(0, 0, [greeting, accepted], [opened, block],
                                 [(1, READ_BINARY, 300)])
    yield "usb-class-query", pipe_seed(2, 3, [greeting, accepted], [opened, envelope(0xDB, b"\x01")],
                                       [(0, b"", 128), (4, b"", 128)])
    yield "com-rates", pipe_seed(3, 2, [greeting, accepted], [opened, envelope(0xDB, b"")],
                                 [(1, READ_BINARY, 0)])
    yield "pieces", pipe_seed(0, 0, [greeting[:2], greeting[2:] + accepted[:3], accepted[3:]],
                              [opened[:5], opened[5:], block[:7], block[7:]], [(1, READ_BINARY, 20)])
    yield "failure-answer", pipe_seed(6, 0, [greeting, accepted], [opened, h("B200000001")],
                                      [(1, READ_BINARY, 64)])
    yield "refused", pipe_seed(1, 0, [greeting, envelope(0xE1, b"\x00")], [], [(0, b"", 1)])
    yield "long-answer", pipe_seed(0, 0, [greeting + bytes(3), accepted], [opened, h("DB00001000") + bytes(200)],
                                   [(1, READ_BINARY, 16)])
    yield "stalls", pipe_seed(0, 0, [greeting, "timeout"], [opened, "ended"], [(1, b"", 1)])


# ---- pipe service, service side ---------------------------------------------------------------
def service_seed(device_type, number, settings, requests, raw_device=None, raw_open=None, wrong_greeting=False):
    """requests: ("raw", bytes) or (input, output size, operation[, announced input size])."""
    i = Input().int(device_type, 0, 8).int(number, 0, 9).int(0 if wrong_greeting else 1, 0, 15)
    for raw in (raw_device,):
        i.int(0 if raw is not None else 1, 0, 7)
        if raw is not None:
            i.bytes(raw, 24)
    i.int(settings[0], 0, 255).int(settings[1], 0, 255)
    i.int(0 if raw_open is not None else 1, 0, 7)
    if raw_open is not None:
        i.bytes(raw_open, 24)
    i.int(len(requests), 1, 4)
    for r in requests:
        if r[0] == "raw":
            i.int(0, 0, 7).bytes(r[1], 64)
            continue
        i.int(1, 0, 7).bytes(r[0], 300).int(r[1], 0, 4112)
        if len(r) > 3:
            i.int(0, 0, 15).int(r[3], 0, 0xFFFFFFFF)
        else:
            i.int(1, 0, 15)
        i.int(r[2], 0, 6)
    return i.data()


def service_seeds():
    block = bytes(80)
    yield "disk-pass-through", service_seed(3, 1, (0, 0), [(block, 80, 3), (block, 80, 4)])
    yield "cdrom-class-query", service_seed(4, 2, (0, 0), [(b"", 128, 1)])
    yield "serial-refused", service_seed(1, 3, (1, 2), [(b"", 1, 3)])
    yield "usb-refused", service_seed(2, 1, (1, 0), [(b"", 1, 3)])
    yield "unknown-type", service_seed(8, 1, (0, 0), [(b"", 1, 3)])
    yield "disk-missing", service_seed(3, 4, (0, 0), [(b"", 1, 3)])
    yield "output-too-large", service_seed(3, 1, (0, 0), [(block, 4112, 3)])
    yield "input-announced-long", service_seed(3, 1, (0, 0), [(block, 16, 3, 0x7FFFFFFF)])
    yield "input-announced-short", service_seed(3, 1, (0, 0), [(block, 16, 3, 8), (b"", 4, 3)])
    yield "garbage-request", service_seed(3, 1, (0, 0), [("raw", b"\xdb\x00\x00")])
    yield "wrong-greeting", service_seed(3, 1, (0, 0), [(b"", 1, 3)], wrong_greeting=True)
    yield "garbage-device-request", service_seed(3, 1, (0, 0), [(b"", 1, 3)], raw_device=b"\xe0\x00\x00\x00\x03")
    yield "garbage-open-request", service_seed(3, 1, (0, 0), [(b"", 1, 3)], raw_open=b"\xa0\xff\xff\xff\xff")


# ---- PC/SC ------------------------------------------------------------------------------------
def pcsc_seed(answers, first, steps, second=None, protocol_t0=False):
    i = Input().int(1, 1, 3)
    i.int(1, 0, 15).bool(protocol_t0).int(1, 0, 15).int(len(answers), 0, 6)
    for a in answers:
        i.bool(len(a) <= 8)
        i.int(len(a), 0, 8 if len(a) <= 8 else 3100)
        i.raw(a)
    i.int(first, 0, 4)
    i.bool(second is not None)
    if second is not None:
        i.int(second, 0, 4)
    exchanges(i, steps)
    if second is not None:
        exchanges(i, steps)
    return i.data()


def pcsc_seeds():
    yield "answer", pcsc_seed([h("01029000")], 0, [dict(command=READ_BINARY)])
    yield "get-response", pcsc_seed([h("6110"), bytes(16) + h("9000")], 0,
                                    [dict(command=READ_BINARY, direct=True)])
    yield "wrong-length", pcsc_seed([h("6C10")], 0, [dict(command=READ_BINARY)])
    yield "one-byte", pcsc_seed([h("90")], 0, [dict(command=READ_BINARY)], protocol_t0=True)
    yield "long", pcsc_seed([bytes(2998) + h("9000")], 0, [dict(command=READ_BINARY, capacity=1024)])
    yield "two-opens", pcsc_seed([h("9000"), h("6A82")], 0, [dict(command=READ_BINARY)], second=0)


# ---- serial ---------------------------------------------------------------------------------
def xor(data):
    check = 0
    for b in data:
        check ^= b
    return check


def short_frame(address, control, data):
    frame = bytes([address, control, len(data)]) + data
    return frame + bytes([xor(frame)])


def long_frame(address, data):
    frame = bytes([address]) + len(data).to_bytes(2, "big") + data
    return frame + bytes([xor(frame)])


def start_end_frame(data):
    return b"\x02" + len(data).to_bytes(2, "big") + data + bytes([xor(data)]) + b"\x03"


def serial_seed(turns, steps, inject=None, rate=0, parity=0):
    """turns: each a list of chunks (bytes, afterMs)."""
    i = Input().int(len(turns), 0, 8)
    for chunks in turns:
        i.int(len(chunks), 0, 4)
        for data, after in chunks:
            i.bool(after == 0)
            if after != 0:
                i.int(after, 0, 12000)
            i.bytes(data, 600)
    i.int(0 if inject is not None else 1, 0, 7)
    if inject is not None:
        i.bytes(inject, 16)
    i.int(rate, 0, 2).int(parity, 0, 2)
    exchanges(i, steps)
    return i.data()


def serial_seeds():
    ident = short_frame(0x12, 0x00, b"READER 1" + h("9000"))
    razor = short_frame(0x12, 0x00, b"RAZOR EVI-R" + h("9000"))
    answer = short_frame(0x12, 0x00, h("01029000"))
    yield "short", serial_seed([[(ident, 0)], [(ident, 0)], [(answer, 0)]], [dict(command=READ_BINARY)])
    yield "short-status-only", serial_seed([[(ident, 0)], [(ident, 0)], [(h("126D007F"), 0)]],
                                           [dict(command=READ_BINARY)])
    yield "short-repeat", serial_seed([[(ident, 0)], [(ident, 0)], [(h("1281 0093".replace(" ", "")), 0)],
                                       [(answer, 600)]], [dict(command=READ_BINARY)])
    yield "short-pieces", serial_seed([[(ident[:4], 0), (ident[4:], 300)], [(ident, 0)],
                                       [(answer[:2], 0), (answer[2:], 6000)]],
                                      [dict(command=READ_BINARY, direct=True)], inject=b"\xff\x12")
    yield "short-rate", serial_seed([[(ident, 0)], [(ident, 0)]], [dict(command=h("0016020000"))])
    yield "short-too-small", serial_seed([[(ident, 0)], [(ident, 0)], [(answer, 0)]],
                                         [dict(command=READ_BINARY, capacity=1, direct=True)])
    yield "long", serial_seed([[(razor, 0)], [(long_frame(0x21, h("01029000")), 0)]],
                              [dict(command=READ_BINARY)])
    yield "long-wrong-address", serial_seed([[(razor, 0)], [(long_frame(0x12, h("9000")), 0)]],
                                            [dict(command=READ_BINARY)])
    yield "long-wait", serial_seed([[(razor, 0)], [(long_frame(0x21, h("9000")), 0)],
                                    [(long_frame(0x21, h("9000")), 9000)]],
                                   [dict(command=h("801756000103")), dict(command=h("80CE000000"))])
    yield "start-end", serial_seed([[(razor, 0)], [(start_end_frame(h("01029000")), 0)]],
                                   [dict(command=READ_BINARY, target=2)])
    yield "start-end-no-start", serial_seed([[(razor, 0)], [(h("0300"), 0)]],
                                            [dict(command=READ_BINARY, target=2)])


# ---- SCSI -------------------------------------------------------------------------------------
def sense(condition):
    data = bytearray(18)
    data[0] = 0x70
    data[12] = 0xCA
    data[13] = condition
    return bytes(data)


def scsi_seed(platform_class, outcomes, answer, steps, cdrom=False, cdrom_name=False):
    """outcomes: "fail", ("sense", bytes) or ("data", bytes)."""
    i = Input().int(platform_class, 0, 2).bool(cdrom).int(len(outcomes), 0, 12)
    for outcome in outcomes:
        if outcome == "fail":
            i.int(0, 0, 3).int(0, 0, 3)
        elif outcome[0] == "sense":
            i.int(1, 0, 3).bytes(outcome[1], 24)
        else:
            i.int(2, 0, 3).bytes(outcome[1], 2100)
    i.bytes(answer, 600)
    if platform_class != 0 and cdrom:
        i.bool(cdrom_name)
    exchanges(i, steps)
    return i.data()


def scsi_seeds():
    ok = h("01029000")
    for pc in range(3):
        yield f"class{pc}-answer", scsi_seed(pc, [], ok, [dict(command=READ_BINARY)])
        yield f"class{pc}-busy", scsi_seed(pc, [("sense", sense(0xCB))] * 3, ok, [dict(command=READ_BINARY)])
        yield f"class{pc}-not-ready", scsi_seed(pc, [("sense", sense(0xCD)), ("sense", sense(0xCD))], ok,
                                               [dict(command=READ_BINARY)])
        yield f"class{pc}-error", scsi_seed(pc, [("sense", sense(0xCC))], ok, [dict(command=READ_BINARY)])
        yield f"class{pc}-long", scsi_seed(pc, [("sense", b""), ("data", h("00 8102".replace(" ", "")) + bytes(256) + h("9000"))],
                                          ok, [dict(command=READ_BINARY, direct=True, capacity=300)])
        yield f"class{pc}-cut-short", scsi_seed(pc, [("sense", b""), ("data", h("0000069000"))], ok,
                                               [dict(command=READ_BINARY)])
    yield "cdrom", scsi_seed(1, [], ok, [dict(command=READ_BINARY)], cdrom=True, cdrom_name=True)
    yield "failed-send", scsi_seed(2, ["fail"], ok, [dict(command=READ_BINARY)])
    yield "huge-total", scsi_seed(0, [("sense", b""), ("data", h("00FFFF"))], ok, [dict(command=READ_BINARY)])


# ---- readerlink -------------------------------------------------------------------------------
def readerlink_seeds():
    yield "apdu", b"00 B0 00 00 04"
    yield "apdu-lc", b"00A4040007A0000000031010 00"
    yield "odd", b"00B0000"
    yield "bad-digit", b"00 G0"
    yield "script", b"# a script\n00 A4 04 00 02 3F 00\nreset\n\n00B0000004 # read\nexit\n00 00\n"
    yield "script-bad", b"00 B0\r\nreset now\n\t\n"


# ---- files and texts --------------------------------------------------------------------------
def bmp(width, height, bits, pixels, palette=b"", header=40, compression=0, top_down=False):
    row = ((width * bits + 31) // 32) * 4
    offset = 14 + header + len(palette)
    info = (header.to_bytes(4, "little") + width.to_bytes(4, "little", signed=True) +
            (-height if top_down else height).to_bytes(4, "little", signed=True) +
            (1).to_bytes(2, "little") + bits.to_bytes(2, "little") +
            compression.to_bytes(4, "little") + (row * height).to_bytes(4, "little") + bytes(16))
    info = info[:header].ljust(header, b"\0")
    body = pixels.ljust(row * height, b"\0")
    size = offset + len(body)
    return b"BM" + size.to_bytes(4, "little") + bytes(4) + offset.to_bytes(4, "little") + info + palette + body


def bmp_seeds():
    yield "24bit", bmp(2, 2, 24, b"\x00\x00\xff\x00\xff\x00\0\0" + b"\xff\x00\x00\xff\xff\xff")
    yield "8bit", bmp(3, 2, 8, b"\x00\x01\x02\0\x02\x01\x00", palette=bytes(range(16)))
    yield "1bit-top-down", bmp(9, 2, 1, b"\xaa\x80\0\0\x55\x00", palette=h("00000000ffffff00"), top_down=True)
    yield "4bit", bmp(3, 1, 4, b"\x12\x30", palette=bytes(range(64)))
    yield "16bit", bmp(2, 1, 16, b"\x1f\x00\xe0\x03")
    yield "32bit", bmp(1, 1, 32, b"\x10\x20\x30\x00")
    yield "compressed", bmp(1, 1, 8, b"\x00", compression=1, palette=bytes(4))
    yield "truncated", bmp(4, 4, 24, b"")[:60]
    yield "huge", bmp(5000, 1, 24, b"")[:80]
    core = b"BM" + (26 + 6).to_bytes(4, "little") + bytes(4) + (26).to_bytes(4, "little")
    core += (12).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
    core += (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + b"\x01\x02\x03\x00"
    yield "core-header", core


def gbk_seeds():
    yield "ascii", b"Open the reader"
    yield "gbk-text", "打开设备成功：读卡器".encode("gbk")
    yield "lone-lead", b"\x81"
    yield "lead-then-ascii", b"\xb4\x41\xff\xfe\x80"
    yield "four-byte-form", b"\x81\x30\x81\x30"
    yield "utf8-mixed", "a€😀é".encode("utf-8") + b"\xed\xa0\x80\xc0\xaf"


def hex_seeds():
    def seed(size, text, prefix, raw):
        return Input().int(size, -4, 80).string(text).string(prefix).raw(raw).data()

    yield "password", seed(6, b"FFFFFF", b"", h("ffffff"))
    yield "spaced", seed(6, b" 1 2 3", b"PW:", h("00010203"))
    yield "odd", seed(7, b"ABC", b"", b"")
    yield "bad-digits", seed(8, b"G1zz\t9", b"x", h("9f"))
    yield "negative", seed(-3, b"12", b"", h("00"))


def deck_seeds():
    parts = sorted((HERE.parent.parent / "simreader" / "deck").glob("*.deck"))
    for part in parts[:3]:
        yield part.stem, part.read_bytes()[:1500]
    yield "edges", b"[a]\nk = 0x7fffffffffffffffff\n[ ]\n=\n[b\n] x = y\\\nz = \\n\\t\\\\\\q\n[]\n"


SEEDS = {
    "envelope": envelope_seeds,
    "hid_reports": hid_seeds,
    "tcp_answers": tcp_seeds,
    "vendor_driver": vendor_seeds,
    "pipe_client": pipe_seeds,
    "pcsc_answers": pcsc_seeds,
    "service_requests": service_seeds,
    "serial_frames": serial_seeds,
    "scsi_answers": scsi_seeds,
    "readerlink_text": readerlink_seeds,
    "bmp": bmp_seeds,
    "gbk": gbk_seeds,
    "hex_text": hex_seeds,
    "deck": deck_seeds,
}


def main():
    for target, make in SEEDS.items():
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed-*"):
            old.unlink()
        for name, data in make():
            (folder / f"seed-{name}").write_bytes(data)


if __name__ == "__main__":
    main()
