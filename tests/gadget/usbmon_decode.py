#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""usbmon's witness in the gadget proof, decoded into line events.

Reads usbmon's text records (the "u" format of
/sys/kernel/debug/usb/usbmon/0u) and turns each USB serial adapter's
requests into what its lines did: plugs and unplugs, opens and closes, line
formats, RTS and DTR levels, each with its time, in each driver's own
encoding. It also reads the guest's marker log and the gadget program's own
log of the requests it answered, and checks the two witnesses against each
other.

    usbmon_decode.py USBMON [MARKS]

prints the events, one a line. As a module: decode(lines), read_marks(lines),
read_gadget_log(lines), cross_check(device, gadget_log).

Times are usbmon's: CLOCK_MONOTONIC in microseconds, the clock the guest's
programs and the marker log read. usbmon keeps the seconds modulo 4096; the
records are unwrapped here, and a guest never runs that long.
"""

import os
import re
import sys
from dataclasses import dataclass, field

# The model is read from the source tree, which stays as it was checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "proof"))

from line_model import GUEST, MODEM_LINES, Format, LineEvent  # noqa: E402


# The adapters the proof emulates, by vendor and product: a name for the
# timeline and the Linux driver whose encoding the requests are in.
CHIPS = {
    (0x1A86, 0x7523): ("ch340", "ch341"),
    (0x10C4, 0xEA60): ("cp2102", "cp210x"),
    (0x067B, 0x2303): ("pl2303ta", "pl2303"),
    (0x067B, 0x23A3): ("pl2303hxn", "pl2303"),
    (0x0483, 0x5740): ("acm", "cdc-acm"),
    (0x0403, 0x6001): ("ftdi", "ftdi_sio"),
}

PARITY = {0: "N", 1: "O", 2: "E", 3: "M", 4: "S"}
STOP_BITS = {0: "1", 1: "1.5", 2: "2"}
# The URB's end as a pulled-out device gives it: EPROTO, ENODEV, ESHUTDOWN.
GONE_STATUS = {-71, -19, -108}
KILLED = -2  # ENOENT: the driver killed its own URB, as it does at close
STANDARD_BAUDS = (300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800,
                  921600)


@dataclass
class Transfer:
    """One URB: its submission and, once seen, its completion."""
    tag: str
    t_submit: int
    kind: str  # C, B, I, Z: control, bulk, interrupt, isochronous
    direction: str  # i or o
    bus: int
    dev: int
    ep: int
    setup: tuple = None  # (bmRequestType, bRequest, wValue, wIndex, wLength)
    out_data: bytes = b""
    t_done: int = None
    status: int = None
    in_data: bytes = b""


@dataclass
class Device:
    bus: int
    dev: int
    name: str = ""
    driver: str = ""
    attached: int = None
    detached: int = None
    transfers: list = field(default_factory=list)

    @property
    def label(self):
        return f"{self.name or 'unknown'}@{self.bus}-{self.dev}"


RECORD = re.compile(r"^(\S+) (\d+) ([SCE]) ([CBIZ])([io]):(\d+):(\d+):(\d+) (.*)$")


def _data(rest):
    """The bytes after '=' in a record, words of hex run together."""
    if "=" not in rest:
        return b""
    return bytes.fromhex("".join(rest.split("=", 1)[1].split()))


def parse(lines):
    """The URBs in the records, paired submission with completion, in order
    of submission; the time unwrapped from usbmon's 4096 s."""
    transfers, pending = [], {}
    wraps, last = 0, 0
    for line in lines:
        m = RECORD.match(line.strip())
        if not m:
            continue
        tag, stamp, event, kind, direction, bus, dev, ep, rest = m.groups()
        stamp = int(stamp)
        if stamp + 2048 * 1000000 < last:
            wraps += 1
        last = stamp
        t = stamp + wraps * 4096 * 1000000
        key = (tag, kind, direction, int(bus), int(dev), int(ep))
        words = rest.split()
        if event == "S":
            x = Transfer(tag, t, kind, direction, int(bus), int(dev), int(ep))
            if words and words[0] == "s":
                x.setup = tuple(int(w, 16) for w in words[1:6])
                x.out_data = _data(rest) if direction == "o" else b""
            pending[key] = x
            transfers.append(x)
        else:
            x = pending.pop(key, None)
            if x is None:
                continue
            x.t_done = t
            x.status = int(words[0].split(":")[0]) if words else 0
            x.in_data = _data(rest) if direction == "i" else b""
    return transfers


def devices_of(transfers):
    """Each device the bus gave an address to, with its transfers, named by
    the vendor and product of its device descriptor."""
    devices, current = {}, {}
    for x in transfers:
        if x.kind == "C" and x.dev == 0 and x.setup and x.setup[:2] == (0x00, 0x05):
            d = Device(x.bus, x.setup[2], attached=x.t_done or x.t_submit)
            devices[(x.bus, d.dev, d.attached)] = d
            current[(x.bus, d.dev)] = d
            continue
        d = current.get((x.bus, x.dev))
        if d is None and x.dev > 1:
            # xHCI gives the address by a command of its own, not a request:
            # the device is first seen at its first request. Address 1 is
            # each bus's root hub.
            d = Device(x.bus, x.dev, attached=x.t_submit)
            devices[(x.bus, x.dev, d.attached)] = d
            current[(x.bus, x.dev)] = d
        if d is None:
            continue
        d.transfers.append(x)
        if (x.kind == "C" and x.setup and x.setup[:3] == (0x80, 0x06, 0x0100)
                and len(x.in_data) >= 14 and not d.name):
            vendor = x.in_data[8] | x.in_data[9] << 8
            product = x.in_data[10] | x.in_data[11] << 8
            d.name, d.driver = CHIPS.get((vendor, product), (f"{vendor:04x}:{product:04x}", ""))
        if d.detached is None and x.status in GONE_STATUS:
            d.detached = x.t_done
    return list(devices.values())


def _ch341_baud(index):
    """The rate in ch341's divisor register (40 9A 1312): prescaler, factor
    and divisor as the driver computes them from a 48 MHz clock."""
    prescaler, fact = index & 3, (index >> 2) & 1
    divisor = 256 - (index >> 8)
    if divisor <= 0:
        return 0
    return _nearest_baud(48000000 / ((1 << (12 - 3 * prescaler - fact)) * divisor))


def _nearest_baud(rate):
    best = min(STANDARD_BAUDS, key=lambda b: abs(b - rate))
    return best if abs(best - rate) <= best * 0.03 else round(rate)


def _ftdi_baud(value, index):
    """The rate in an FTDI's divisor (40 03): 3 MHz over an integer and an
    eighth-step fraction, its code in the value's top bits and the index's
    bit 0."""
    fraction = (0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875)[
        (value >> 14) | (index & 1) << 2]
    divisor = (value & 0x3FFF) + fraction
    if divisor == 0:
        return 3000000
    if divisor == 1:
        return 2000000
    return _nearest_baud(3000000 / divisor)


def _format(baud, parity, data, stop):
    """The format, or None while the driver has sent no rate: then the
    witness has not seen it whole."""
    return None if baud is None else Format(float(baud), parity, data, stop)


def _ch341_format(baud, lcr):
    parity = "N"
    if lcr & 0x08:
        parity = {0x00: "O", 0x10: "E", 0x20: "M", 0x30: "S"}[lcr & 0x30]
    return _format(baud, parity, 5 + (lcr & 0x03), "2" if lcr & 0x04 else "1")


def _coding(data):
    """CDC's line coding (PL2303 and ACM, 21 20): rate, stop bits, parity,
    data bits."""
    if len(data) < 7:
        return None
    rate = int.from_bytes(data[0:4], "little")
    return _format(rate, PARITY.get(data[5], "?"), data[6], STOP_BITS.get(data[4], "?"))


def _request_text(setup, x):
    rt, rq, value, index, length = setup
    text = f"{rt:02x} {rq:02x} {value:04x} {index:04x}"
    if length:
        text += f" [{length}]"
    data = x.in_data if rt & 0x80 else x.out_data
    if data:
        text += " " + data.hex()
    if x.status not in (0, None):
        text += f" failed {x.status}"
    return text


def _open_close(d):
    """The port's opens and closes, from the driver's reads on bulk-in:
    submitted as the port opens, killed (ENOENT) as it closes. Every
    driver here reads so, through usbserial's generic code or cdc-acm's
    own.

    An open's value is when its last first read was submitted: the reads
    submitted before any of them completes (a read is submitted again only
    once one completes), after which the kernel raises the lines. Under
    emulation the guest's kernel can stall for tens of milliseconds in the
    middle of them, with the program still inside its open."""
    points = []
    for x in d.transfers:
        if x.kind == "B" and x.direction == "i":
            points.append((x.t_submit, "submitted"))
            if x.t_done is not None:
                points.append((x.t_done, "killed" if x.status == KILLED else "done"))
    events, opened, first_reads = [], None, False
    for t, what in sorted(points):
        if d.detached is not None and t > d.detached:
            break
        if what == "submitted" and opened is None:
            opened, first_reads = t, True
            events.append(LineEvent(t, d.label, "open", t))
        elif what == "submitted" and first_reads:
            events[-1] = LineEvent(opened, d.label, "open", t)
        elif what == "killed" and opened is not None:
            opened, first_reads = None, False
            events.append(LineEvent(t, d.label, "close"))
        else:
            first_reads = False
    return events


def device_events(d):
    """What one device's lines did, from its requests, in the model's terms:
    a "wire" event for every request the driver sent after enumeration
    (MODEM_LINES for one that sets a line: the driver's raise, the program's
    own request, the hang-up, repeats included), and an "rts" or "dtr" event
    only where a level changed."""
    events = []
    label = d.label
    levels = {"rts": False, "dtr": False}

    def lines(t, **asked):
        events.append(LineEvent(t, label, "wire", MODEM_LINES))
        for kind, level in asked.items():
            if level != levels[kind]:
                levels[kind] = level
                events.append(LineEvent(t, label, kind, level))

    def formatted(t, value):
        if value is not None:
            events.append(LineEvent(t, label, "format", value))

    if d.attached is not None:
        events.append(LineEvent(d.attached, label, "attach", d.name))
    events += _open_close(d)
    baud = None
    for x in d.transfers:
        if d.detached is not None and x.t_submit > d.detached:
            # Whatever is asked of a device after it went is shown, for the
            # checks to refuse; the bus's own resubmitted reads are not.
            if x.kind == "C":
                text = "after the unplug: " + _request_text(x.setup, x)
                events.append(LineEvent(x.t_submit, label, "request", text))
                events.append(LineEvent(x.t_submit, label, "wire", text))
            continue
        if x.kind != "C" or x.setup is None or x.dev == 0:
            continue
        rt, rq, value, index, length = x.setup
        t = x.t_done if x.t_done is not None else x.t_submit
        if rt & 0x60 == 0:
            continue  # standard requests: enumeration, not the line
        before = len(events)
        if x.status not in (0, None):
            events.append(LineEvent(t, label, "request", _request_text(x.setup, x)))
            continue
        if d.driver == "ch341" and (rt, rq) == (0x40, 0xA4):
            # The modem control byte, inverted: RTS 0x40, DTR 0x20.
            lines(t, rts=not value & 0x40, dtr=not value & 0x20)
        elif d.driver == "ch341" and (rt, rq, value) == (0x40, 0x9A, 0x1312):
            baud = _ch341_baud(index)
        elif d.driver == "ch341" and (rt, rq, value) == (0x40, 0x9A, 0x2518):
            formatted(t, _ch341_format(baud, index & 0xFF))
        elif (d.driver, rt, rq) in (("cp210x", 0x41, 0x07), ("ftdi_sio", 0x40, 0x01)):
            # cp210x's SET_MHS and FTDI's SET_MODEM_CTRL alike: 0x100 and
            # 0x200 say which lines the request sets, bit 0 DTR's level and
            # bit 1 RTS's.
            asked = {}
            if value & 0x0100:
                asked["dtr"] = bool(value & 0x01)
            if value & 0x0200:
                asked["rts"] = bool(value & 0x02)
            lines(t, **asked)
        elif d.driver == "cp210x" and (rt, rq) == (0x41, 0x1E) and len(x.out_data) >= 4:
            baud = int.from_bytes(x.out_data[:4], "little")
        elif d.driver == "cp210x" and (rt, rq) == (0x41, 0x03):
            formatted(t, _format(
                baud, PARITY.get((value >> 4) & 0x0F, "?"), value >> 8,
                STOP_BITS.get(value & 0x0F, "?")))
        elif d.driver == "ftdi_sio" and (rt, rq) == (0x40, 0x03):
            baud = _ftdi_baud(value, index)
        elif d.driver == "ftdi_sio" and (rt, rq) == (0x40, 0x04):
            formatted(t, _format(
                baud, PARITY.get((value >> 8) & 0x07, "?"), value & 0xFF,
                STOP_BITS.get((value >> 11) & 0x03, "?")))
        elif (rt, rq) == (0x21, 0x22):
            # SET_CONTROL_LINE_STATE (PL2303, ACM): bit 1 RTS, bit 0 DTR.
            lines(t, rts=bool(value & 0x02), dtr=bool(value & 0x01))
        elif (rt, rq) == (0x21, 0x20) and _coding(x.out_data):
            formatted(t, _coding(x.out_data))
        else:
            events.append(LineEvent(t, label, "request", _request_text(x.setup, x)))
        if not any(e.kind == "wire" for e in events[before:]):
            events.append(LineEvent(t, label, "wire", _request_text(x.setup, x)))
    if d.detached is not None:
        events.append(LineEvent(d.detached, label, "detach", d.name))
    return events


def decode(lines):
    """Every adapter's line events, and the devices they came from."""
    devices = devices_of(parse(lines))
    events = [e for d in devices for e in device_events(d)]
    events.sort(key=lambda e: e.t_us)
    return events, devices


def read_marks(lines):
    """The guest's markers: 'MICROSECONDS mark TEXT'."""
    events = []
    for line in lines:
        parts = line.rstrip("\n").split(" ", 2)
        if len(parts) == 3 and parts[1] == "mark" and parts[0].isdigit():
            events.append(LineEvent(int(parts[0]), GUEST, "marker", parts[2]))
    return events


def read_gadget_log(lines):
    """The gadget's answered requests: (t_us, setup, data) in order; data is
    what it answered to an IN request or received with an OUT one, None for
    one gadgetfs dropped (it logs the line twice, answered and dropped, for
    an IN one: the later stands)."""
    requests = []
    for line in lines:
        words = line.split()
        if len(words) >= 7 and words[1] == "setup" and words[0].isdigit():
            setup = tuple(int(w, 16) for w in words[2:7])
            if len(words) > 7 and words[-1] == "dropped":
                data = None  # gadgetfs gave it up before the program had its data
                if requests and requests[-1][1] == setup:
                    requests.pop()
            elif len(words) > 8 and words[7] in ("in", "out"):
                data = bytes.fromhex(words[8])
            else:
                data = b""
            requests.append((int(words[0]), setup, data))
    return requests


# dummy_hcd completes an OUT request as soon as gadgetfs has taken it, so the
# gadget program, which reads it from gadgetfs after, may log it after usbmon
# saw it complete; an IN request completes only with the gadget's answer.
OUT_LATE_US = 50000


def answered_on_wire(device):
    """The device's requests that reach the gadget program: all but the
    standard ones gadgetfs and dummy_hcd answer themselves, SET_CONFIGURATION
    and the string descriptors (80 06 03xx) excepted."""
    return [x for x in device.transfers
            if x.kind == "C" and x.setup and x.status == 0
            and (x.setup[0] & 0x60 != 0 or x.setup[:2] == (0x00, 0x09)
                 or (x.setup[:2] == (0x80, 0x06) and x.setup[2] >> 8 == 0x03))]


# The requests that set a modem line, in each emulated chip's encoding: the
# gadget's log must have every one of them.
LINE_REQUESTS = {(0x40, 0xA4), (0x41, 0x07), (0x21, 0x22)}


@dataclass
class Agreement:
    problems: list  # where the two witnesses disagree; empty: they agree
    pairs: list  # (usbmon's transfer, the gadget's time) for each request in both
    unseen: list  # OUT requests the gadget never read (see cross_check)


def cross_check(device, gadget_requests):
    """usbmon's requests to one device against the gadget's log of those it
    answered: the same requests in the same order, each answered after its
    submission (an IN one before its completion, since only the answer
    completes it), IN answers and OUT data the same.

    gadgetfs holds one request for the gadget program; when the driver's next
    one comes before the program has read it (dummy_hcd completes an OUT
    request without waiting for the program), gadgetfs drops the first. So an
    OUT request may be missing from the gadget's log ("unseen"), but never
    an IN one, nor one that sets a line: those are disagreements."""
    wire = answered_on_wire(device)
    problems, pairs, unseen = [], [], []
    i = 0
    for n, x in enumerate(wire):
        where = f"{device.label} request {n + 1} ({_request_text(x.setup, x)})"
        late = 0 if x.setup[0] & 0x80 else OUT_LATE_US
        if i < len(gadget_requests):
            t, setup, data = gadget_requests[i]
            if setup == x.setup and x.t_submit <= t <= x.t_done + late:
                pairs.append((x, t))
                wire_data = x.in_data if x.setup[0] & 0x80 else x.out_data
                if data is not None and wire_data and wire_data != data[:len(wire_data)]:
                    problems.append(f"{where}: the gadget's data {data.hex()}")
                i += 1
                continue
        if x.setup[0] & 0x80 or x.setup[:2] in LINE_REQUESTS:
            problems.append(f"{where}: not in the gadget's log where it should be")
        else:
            unseen.append(x)
    for t, setup, _ in gadget_requests[i:]:
        problems.append(f"{device.label}: the gadget answered "
                        f"{' '.join(f'{v:02x}' for v in setup)} at {t}, which usbmon never saw")
    return Agreement(problems, pairs, unseen)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        events, _ = decode(f)
    if len(argv) == 3:
        with open(argv[2], encoding="utf-8") as f:
            events = sorted(events + read_marks(f), key=lambda e: e.t_us)
    for e in events:
        print(f"{e.t_us:>12} {e.device:<16} {e.kind:<8} {'' if e.value is None else e.value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
