#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The witness's verdict in the USB proof.

Reads QEMU's trace of the emulated FTDI adapters (every vendor request they
received, the format and flow control QEMU derived from them, the xHCI
controller's slots and endpoints, the plugs and unplugs), with the host's
timestamps, rebuilds what the modem lines and the line format of each adapter
did and when, prints that as a timeline per scenario, and checks each
scenario against what the user was promised. The guest's markers date what
the guest did; beyond that, only what the adapters received is believed.

    usb_trace.py TRACE QMP_LOG DATA_DIR TIMELINE

DATA_DIR holds the files QEMU wrote each adapter's received data to. Exits 0
when every check passed.
"""

import os
import re
import sys
from dataclasses import dataclass, field

# The guest's markers, written to the console UART's scratch register; the
# values are those guest-init, usb_driver and uart_poke write.
SCENARIO_END = 0x40
GUEST_READY = 0xF0
GUEST_DONE = 0xF1
EVENT_MARKERS = {
    0x81: "START clicked",
    0x82: "STOP clicked",
    0x85: "signal sent",
    0x87: "process gone (its parent's wait returned)",
    0x88: "the window began its message box: the run is over",
    0x89: "message box shown",
    0x8A: "the window showed the loss rightly (one message, lamp closed, timer stopped)",
    0x8B: "the window showed the loss WRONGLY",
    0x8C: "the scenario's commands ended with status 0",
    0x8D: "the scenario's commands ended with a failure",
    0x8E: "bare_hold started",
    0x90: "the engine told the program its adapter is gone",
    0x8F: "the guest saw COM 1's by-id link point at ttyUSB1",
    0x96: "brenzolo-switch ended with status 0",
    0x97: "brenzolo-switch ended with status 130 (128 + SIGINT)",
    0x98: "brenzolo-switch ended with another status",
}
SCENARIOS = {
    1: "A run of 1 s on COM 1 (/dev/ttyUSB0)",
    2: "bare_hold: the least a program can do, RTS held 1 s on the same adapter",
    3: "STOP in the middle of a 5 s run",
    4: "SIGTERM to the real program in the middle of a 10 s run",
    5: "SIGKILL to the real program in the middle of a 10 s run",
    6: "The adapter pulled out mid-run, another plugged in, the adapter plugged back "
       "(as ttyUSB1) and a 1 s run on the same COM 1, bound by its by-id link",
    7: "brenzolo-switch 1: a run of 1 s from the command on COM 1, bound by its by-id link",
    8: "SIGINT to brenzolo-switch in the middle of a 10 s run on the same COM 1",
}

# The bounds of the UART proof: a click's fall as the user would notice it; a
# signal's fall also waits for the guest's kernel. A run's length is wider
# here: the kernel raises RTS as the device opens, and everything the open
# does after that is inside the run, which on this driver is QSerialPort's
# termios writes, three or four USB control requests each, all emulated:
# 6-10 ms on a quiet host, 18-26 ms at times on a busy one (reported below as
# the open's work after the raise). The bound says the run ended at its time,
# not a tick or a second away from it; how exact it is, is the figures' and
# the bench's to say.
RUN_TOLERANCE_MS = 50.0
CLICK_FALL_MS = 20.0
SIGNAL_FALL_MS = 100.0
LOSS_NOTICED_MS = 100.0
OPEN_SEQUENCE_MS = 25.0
# The command's START is its start as a new process, the dynamic loader and
# Qt's own start-up emulated: the UART proof's bound for it. The window's START
# is a click into a program that is running already.
WINDOW_START_MS = 1000.0
SWITCH_START_MS = 5000.0

# Which adapter sits on which root port: as run-usb-proof and usb_hands.py
# plug them.
PORTS = {"1": "adapter", "2": "other"}
DATA_FILES = {"adapter": "adapter-data.bin", "other": "other-data.bin"}

# FTDI vendor requests, (bmRequestType << 8) | bRequest, as QEMU logs them.
REQ_RESET = 0x4000
REQ_MODEM_CTRL = 0x4001
REQ_FLOW_CTRL = 0x4002
REQ_GET_MODEM_STATUS = 0xC005
FLOW_NAMES = {0: "none", 1: "RTS/CTS", 2: "DTR/DSR", 4: "XON/XOFF"}
BULK_IN_EPID = 3  # endpoint 1 IN, where the driver keeps reads queued while open

LINE = re.compile(r"^\d+@(\d+)\.(\d+):(\w+) (.*)$")
DEV = re.compile(r"dev (\d+):(\d+) ")


@dataclass(frozen=True)
class Format:
    baud: int
    parity: str
    data: int
    stop: int

    def __str__(self):
        return f"{self.baud} {self.data}{self.parity}{self.stop}"


@dataclass
class Event:
    t: int  # microseconds, host clock
    dev: str  # "adapter", "adapter'", "other", or "guest" for a marker
    kind: str  # marker, open, closed, RTS, DTR, format, flow, status, request,
    #            attach, detach
    value: object = None
    request: int = 0  # which modem-control request an edge came from


@dataclass
class Adapter:
    name: str
    rts: bool = False
    dtr: bool = False
    open: bool = False
    baud: int = 0
    data: tuple = None  # (parity, bits, stop)
    flow: int = 0


@dataclass
class Trace:
    events: list = field(default_factory=list)
    plugs: dict = field(default_factory=dict)  # port -> plugs so far
    requests: list = field(default_factory=list)  # (t, dev, request, value)


def read_trace(path):
    trace = Trace()
    slot_port = {}  # device address (the xHCI slot) -> root port
    adapters = {}  # dev name -> Adapter
    last_attach = {}  # port -> t of the last attach line (QEMU logs each twice)
    requests = 0

    def dev_name(port):
        plug = trace.plugs.get(port, 1)
        return PORTS.get(port, f"port {port}") + "'" * (plug - 1)

    with open(path, errors="replace") as lines:
        for line in lines:
            m = LINE.match(line)
            if not m:
                continue
            t = int(m.group(1)) * 1_000_000 + int(m.group(2))
            name, args = m.group(3), m.group(4)
            if name == "serial_write":
                w = re.match(r"write addr 0x([0-9a-f]+) val 0x([0-9a-f]+)", args)
                if w and int(w.group(1), 16) == 7:
                    trace.events.append(Event(t, "guest", "marker", int(w.group(2), 16)))
                continue
            if name in ("usb_port_attach", "usb_port_detach"):
                port = re.search(r"port (\S+?),?(\s|$)", args).group(1)
                if name == "usb_port_attach":
                    if t - last_attach.get(port, -10**9) < 1000:
                        continue
                    last_attach[port] = t
                    trace.plugs[port] = trace.plugs.get(port, 0) + 1
                    kind = "attach"
                else:
                    kind = "detach"
                dev = dev_name(port)
                adapters.setdefault(dev, Adapter(dev))
                trace.events.append(Event(t, dev, kind))
                continue
            if name == "usb_xhci_slot_address":
                s = re.match(r"slotid (\d+), port (\S+)", args)
                slot_port[int(s.group(1))] = s.group(2)
                continue
            if name == "usb_xhci_ep_stop":
                s = re.match(r"slotid (\d+), epid (\d+)", args)
                port = slot_port.get(int(s.group(1)))
                if port is None or int(s.group(2)) != BULK_IN_EPID:
                    continue
                a = adapters.setdefault(dev_name(port), Adapter(dev_name(port)))
                if a.open:
                    a.open = False
                    trace.events.append(Event(t, a.name, "closed"))
                continue
            if not name.startswith("usb_serial_"):
                continue
            d = DEV.match(args)
            address = int(d.group(2)) if d else 0
            # Address 0 is any device being enumerated; what matters is from
            # the address the controller gave it.
            if address == 0 or address not in slot_port:
                continue
            a = adapters.setdefault(dev_name(slot_port[address]),
                                    Adapter(dev_name(slot_port[address])))
            rest = args[d.end():]
            if name == "usb_serial_handle_control":
                r = re.match(r"got control 0x([0-9a-f]+), value 0x([0-9a-f]+)", rest)
                request, value = int(r.group(1), 16), int(r.group(2), 16)
                trace.requests.append((t, a.name, request, value))
                if request == REQ_RESET and value == 0:
                    # The driver's open resets the chip before anything else.
                    if not a.open:
                        a.open = True
                        trace.events.append(Event(t, a.name, "open"))
                elif request == REQ_MODEM_CTRL:
                    requests += 1
                    for mask, bit, line_name in ((0x200, 0x2, "RTS"), (0x100, 0x1, "DTR")):
                        if value & mask:
                            level = bool(value & bit)
                            if level != getattr(a, line_name.lower()):
                                setattr(a, line_name.lower(), level)
                                trace.events.append(Event(t, a.name, line_name, level, requests))
                elif request == REQ_GET_MODEM_STATUS:
                    trace.events.append(Event(t, a.name, "status"))
                elif request >> 8 == 0x40 and request not in (REQ_FLOW_CTRL, 0x4003, 0x4004):
                    trace.events.append(Event(t, a.name, "request", f"{request:#06x}={value:#x}"))
            elif name in ("usb_serial_set_baud", "usb_serial_set_data"):
                # The driver sends the word format and the baud rate as two
                # requests; the format is the pair, dated by the later.
                if name == "usb_serial_set_baud":
                    a.baud = int(re.search(r"baud rate (\d+)", rest).group(1))
                else:
                    s = re.match(r"parity (.), data bits (\d+), stop bits (\d+)", rest)
                    a.data = (s.group(1), int(s.group(2)), int(s.group(3)))
                if a.baud and a.data:
                    trace.events.append(Event(t, a.name, "format", Format(a.baud, *a.data)))
            elif name == "usb_serial_set_flow_control":
                a.flow = int(re.search(r"flow control (\d+)", rest).group(1))
                trace.events.append(Event(t, a.name, "flow", a.flow))
    return trace


# --- One scenario's view of the trace -------------------------------------


@dataclass
class Scenario:
    number: int
    start: int
    end: int
    events: list
    before: dict  # (dev, kind) -> state at the start
    markers: dict  # value -> [times]
    sets: list = field(default_factory=list)  # (t, dev) of each modem-control request

    def ms(self, t):
        return (t - self.start) / 1000.0

    def marker(self, value, after=None):
        times = [t for t in self.markers.get(value, []) if after is None or t > after]
        return times[0] if times else None

    def line_events(self, dev, kind):
        return [e for e in self.events if e.dev == dev and e.kind == kind]

    def state_at(self, dev, kind, t):
        state = self.before.get((dev, kind), False)
        for e in self.line_events(dev, kind):
            if e.t > t:
                break
            state = e.value
        return state

    def pulses(self, dev, kind):
        """(on, off) times; off is None for one still on at the end."""
        result = []
        was = self.before.get((dev, kind), False)
        on = self.start if was else None
        for e in self.line_events(dev, kind):
            if e.value and not was:
                on = e.t
            elif not e.value and was:
                result.append((on, e.t))
            was = e.value
        if was:
            result.append((on, None))
        return result

    def opens(self, dev):
        """(open, closed) times of the port on dev."""
        result = []
        opened = self.start if self.before.get((dev, "open"), False) else None
        for e in self.events:
            if e.dev != dev:
                continue
            if e.kind == "open":
                opened = e.t
            elif e.kind in ("closed", "detach") and opened is not None:
                result.append((opened, e.t))
                opened = None
        if opened is not None:
            result.append((opened, None))
        return result

    def last(self, dev, kind, t):
        value = self.before.get((dev, kind))
        for e in self.events:
            if e.dev == dev and e.kind == kind and e.t <= t:
                value = e.value
        return value

    def values_between(self, dev, kind, t0, t1):
        found = {self.last(dev, kind, t0)}
        found.update(e.value for e in self.events
                     if e.dev == dev and e.kind == kind and t0 < e.t <= t1)
        return found


def split_scenarios(trace):
    state = {}
    scenarios = []
    current = None
    for e in trace.events:
        if e.kind == "marker" and 1 <= e.value < SCENARIO_END:
            current = Scenario(e.value, e.t, None, [], dict(state), {})
            continue
        if e.kind == "marker" and e.value == SCENARIO_END and current:
            current.end = e.t
            current.sets = [(t, dev) for t, dev, request, _ in trace.requests
                            if request == REQ_MODEM_CTRL and current.start <= t <= e.t]
            scenarios.append(current)
            current = None
            continue
        if e.kind in ("RTS", "DTR", "format", "flow"):
            state[(e.dev, e.kind)] = e.value
        elif e.kind in ("open", "closed", "detach"):
            state[(e.dev, "open")] = e.kind == "open"
        if current:
            current.events.append(e)
            if e.kind == "marker":
                current.markers.setdefault(e.value, []).append(e.t)
    return scenarios


# --- The timeline ------------------------------------------------------------


def describe(e):
    if e.kind == "marker":
        return "guest", EVENT_MARKERS.get(e.value, f"marker {e.value:#x}")
    what = {
        "open": "opened (the driver's open resets the chip)",
        "closed": "closed (the driver stops its reads on the bulk-in endpoint)",
        "attach": "plugged in",
        "detach": "pulled out",
        "status": "modem status read",
    }.get(e.kind)
    if what is None:
        if e.kind in ("RTS", "DTR"):
            what = f"{e.kind} {'on' if e.value else 'off'}"
        elif e.kind == "format":
            what = f"line format {e.value}"
        elif e.kind == "flow":
            what = f"flow control {FLOW_NAMES.get(e.value, e.value)}"
        else:
            what = f"request {e.value}"
    return e.dev, what


def timeline_lines(s):
    lines = [f"Scenario {s.number}: {SCENARIOS.get(s.number, '?')}",
             f"  {'ms':>10}  {'where':<9} what",
             f"  {0.0:10.3f}  {'guest':<9} scenario starts"]
    shown = {}
    for e in s.events:
        # The driver sends the same format and flow control again at every
        # termios change of an open; only a change is news.
        if e.kind in ("format", "flow", "open"):
            key = (e.dev, e.kind)
            if e.kind == "open":
                shown.pop((e.dev, "format"), None)
                shown.pop((e.dev, "flow"), None)
            elif shown.get(key) == e.value:
                continue
            shown[key] = e.value
        where, what = describe(e)
        lines.append(f"  {s.ms(e.t):10.3f}  {where:<9} {what}")
    lines.append(f"  {s.ms(s.end):10.3f}  {'guest':<9} scenario ends")
    return lines


# --- The checks ------------------------------------------------------------------


class Checks:
    def __init__(self):
        self.results = []  # (scenario, passed, text)
        self.figures = {}

    def check(self, scenario, passed, text):
        self.results.append((scenario, bool(passed), text))
        return passed

    def note(self, scenario, text):
        self.results.append((scenario, None, text))


def fmt_ms(value):
    return "never" if value is None else f"{value:.3f} ms"


NINE_6 = Format(9600, "N", 8, 1)
VERDICT = {True: "PASS", False: "FAIL", None: "    "}


def check_open_run(c, s, dev, run_ms=None, stop_marker=None, stop_bound=None,
                   together=False, after=None, lost=False, bare=False,
                   start_bound_ms=WINDOW_START_MS):
    """Checks one open of the port on dev with one run of RTS in it; returns
    the run pulse (on, off) or None."""
    n = s.number
    opens = [o for o in s.opens(dev) if o[0] is not None and (after is None or o[0] > after)]
    if not c.check(n, len(opens) == 1, f"{dev}: opened once (opened {len(opens)} times)"):
        return None
    t_open, t_close = opens[0]
    pulses = [(max(on, t_open), off) for on, off in s.pulses(dev, "RTS")
              if (t_close is None or on <= t_close) and (off is None or off > t_open)]
    if not c.check(n, len(pulses) == 1, f"{dev}: RTS on once while open ({len(pulses)} times)"):
        return None
    on, off = pulses[0]
    starts = [t for t in s.markers.get(0x81, []) if t < on and (after is None or t > after)]
    if not bare and c.check(n, bool(starts), f"{dev}: RTS rose after a START"):
        c.check(n, on - starts[-1] <= start_bound_ms * 1000,
                f"{dev}: RTS on {fmt_ms((on - starts[-1]) / 1000)} after START "
                f"(at most {start_bound_ms:g} ms)")
    end = off if off is not None else (t_close if t_close is not None else s.end)
    # The open's first requests are the kernel's, which applies the device's
    # stored termios before the program's own takes over; on a busy host that
    # can go on past OPEN_SEQUENCE_MS, but the program's format is in place
    # before it sets a line of its own.
    own_sets = [t for t, d in s.sets if d == dev and on < t < end]
    settled = max(on, t_open + OPEN_SEQUENCE_MS * 1000, min(own_sets, default=on))
    fmts = ", ".join(sorted(map(str, s.values_between(dev, "format", settled, end))))
    flows = s.values_between(dev, "flow", settled, end)
    flow_names = ", ".join(FLOW_NAMES.get(f, str(f)) for f in sorted(flows))
    if bare:
        # bare_hold sets no format: the tty's own stands (its IXON even turns
        # the chip's XON/XOFF on), which is the kernel's business.
        c.note(n, f"{dev}: the device's own format, {fmts}, flow control {flow_names}")
    else:
        c.check(n, fmts == str(NINE_6),
                f"{dev}: line format during the run: {fmts} (expected {NINE_6})")
        c.check(n, flows == {0}, f"{dev}: flow control during the run: {flow_names} "
                f"(expected none)")

    if lost:
        detach = [e.t for e in s.line_events(dev, "detach") if e.t > on]
        c.check(n, off is None and detach,
                f"{dev}: RTS still on when the adapter was pulled out, "
                f"{fmt_ms((detach[0] - on) / 1000 if detach else None)} into the run")
        return (on, detach[0] if detach else None)
    if off is None:
        c.check(n, False, f"{dev}: RTS never fell")
        return None
    held = (off - on) / 1000
    if run_ms is not None:
        c.check(n, abs(held - run_ms) <= RUN_TOLERANCE_MS,
                f"{dev}: RTS on for {held:.3f} ms ({run_ms:g} ms asked, ±{RUN_TOLERANCE_MS:g})")
    if stop_marker is not None:
        t_stop = s.marker(stop_marker)
        c.check(n, t_stop is not None and on < t_stop <= off,
                f"{dev}: RTS stayed on until {EVENT_MARKERS[stop_marker]} (on for {held:.3f} ms)")
        if t_stop is not None:
            late = (off - t_stop) / 1000
            c.check(n, 0 <= late <= stop_bound,
                    f"{dev}: RTS fell {late:.3f} ms after {EVENT_MARKERS[stop_marker]} "
                    f"(at most {stop_bound:g} ms)")

    dtr = [p for p in s.pulses(dev, "DTR") if p[0] is not None and p[0] >= t_open]
    if together:
        fall = [e for e in s.line_events(dev, "DTR") if not e.value and e.t >= off]
        rts_fall = [e for e in s.line_events(dev, "RTS") if not e.value and e.t == off]
        c.check(n, fall and rts_fall and fall[0].request == rts_fall[0].request,
                f"{dev}: DTR fell with RTS in the same request (the kernel's hang-up as the "
                f"killed process's port closed)")
    else:
        c.check(n, len(dtr) == 1 and dtr[0][1] is not None, f"{dev}: DTR on once ({len(dtr)})")
        if len(dtr) == 1 and dtr[0][1] is not None:
            rise = (dtr[0][0] - t_open) / 1000
            fall = None if t_close is None else (t_close - dtr[0][1]) / 1000
            c.check(n, 0 <= rise <= OPEN_SEQUENCE_MS and fall is not None
                    and 0 <= fall <= OPEN_SEQUENCE_MS,
                    f"{dev}: DTR on while open: up {rise:.3f} ms after the open, down "
                    f"{fmt_ms(fall)} before the close, for "
                    f"{(dtr[0][1] - dtr[0][0]) / 1000:.3f} ms")
            c.check(n, dtr[0][1] >= off,
                    f"{dev}: RTS down before DTR ({(dtr[0][1] - off) / 1000:.3f} ms apart)")
    c.check(n, t_close is not None and t_close >= off,
            f"{dev}: closed {fmt_ms(None if t_close is None else (t_close - off) / 1000)} "
            f"after RTS fell")
    return on, off


def check_end_state(c, s, dev):
    states = {k: s.state_at(dev, k, s.end) for k in ("DTR", "RTS")}
    opened = bool(s.opens(dev)) and s.opens(dev)[-1][1] is None
    c.check(s.number, not any(states.values()) and not opened,
            f"{dev} at the end: RTS {'on' if states['RTS'] else 'off'}, "
            f"DTR {'on' if states['DTR'] else 'off'}, port {'open' if opened else 'closed'}")


def check_exit(c, s, dev):
    gone = s.marker(0x87)
    last = max((e.t for e in s.events if e.dev == dev
                and e.kind in ("DTR", "RTS", "closed")), default=None)
    c.check(s.number, gone is not None and last is not None and last < gone,
            f"{dev}: lines down and port closed "
            f"{fmt_ms(None if gone is None or last is None else (gone - last) / 1000)} "
            f"before the process was seen gone")


def check_pulled_out(c, s, trace):
    n = s.number
    run = check_open_run(c, s, "adapter", lost=True)
    detach = run[1] if run else None
    if detach is None:
        return
    noticed = s.marker(0x90, after=detach)
    ended = s.marker(0x88, after=detach)
    shown = s.marker(0x89, after=detach)
    if c.check(n, noticed is not None, "the program was told the adapter had gone"):
        late = (noticed - detach) / 1000
        c.figures["loss noticed"] = late
        c.check(n, late <= LOSS_NOTICED_MS,
                f"the program knew {late:.3f} ms after the adapter was pulled out "
                f"(at most {LOSS_NOTICED_MS:g} ms)")
    if c.check(n, noticed is not None and ended is not None and noticed <= ended,
               "then the window ended the run, as STOP would, and began its message"):
        c.figures["run over"] = (ended - detach) / 1000
        c.figures["box shown"] = None if shown is None else (shown - detach) / 1000
    c.check(n, s.marker(0x8A, after=detach) is not None and s.marker(0x8B) is None,
            "the window: one message with one line, the lamp closed, the timer stopped")
    messages = s.markers.get(0x89, [])
    c.check(n, len(messages) == 1, f"one message box in the whole scenario ({len(messages)})")

    back = [e.t for e in s.line_events("adapter'", "attach")]
    other = [e.t for e in s.line_events("other", "attach")]
    gone_requests = [r for r in trace.requests if r[1] == "adapter" and r[0] > detach]
    c.check(n, not gone_requests,
            f"no request reached the adapter after it was pulled out ({len(gone_requests)})")
    c.check(n, other and back and detach < other[0] < back[0],
            "another adapter was plugged in while the first was out, then the first came back")
    other_opened = [e for e in s.events if e.dev == "other" and e.kind in ("open", "RTS", "DTR")]
    c.check(n, not other_opened,
            f"the other adapter (now ttyUSB0) was never opened nor its lines driven "
            f"({len(other_opened)} events)")
    if back:
        second = check_open_run(c, s, "adapter'", run_ms=1000, after=back[0])
        if second:
            c.figures["after re-plug"] = (second[1] - second[0]) / 1000
            c.figures["open after the raise, again"] = open_work(trace, "adapter'", second)
        check_end_state(c, s, "adapter'")
    c.check(n, s.marker(0x8C) is not None and s.marker(0x8D) is None,
            "the window's process lived through it and ended with status 0")


def open_work(trace, dev, run):
    """How long after the kernel raised RTS at the open the program's own
    open went on: up to its last modem-control request before the run."""
    on, off = run
    sets = [t for t, d, request, _ in trace.requests
            if d == dev and request == REQ_MODEM_CTRL and on < t < off]
    return (max(sets) - on) / 1000 if sets else None


def check_scenario(c, s, trace):
    n = s.number
    if n == 1:
        run = check_open_run(c, s, "adapter", run_ms=1000)
        if run:
            c.figures["brenzolo"] = (run[1] - run[0]) / 1000
            c.figures["open after the raise"] = open_work(trace, "adapter", run)
        check_end_state(c, s, "adapter")
    elif n == 2:
        run = check_open_run(c, s, "adapter", run_ms=1000, bare=True)
        if run:
            c.figures["bare_hold"] = (run[1] - run[0]) / 1000
        check_end_state(c, s, "adapter")
    elif n == 3:
        check_open_run(c, s, "adapter", stop_marker=0x82, stop_bound=CLICK_FALL_MS)
        check_end_state(c, s, "adapter")
    elif n in (4, 5):
        run = check_open_run(c, s, "adapter", stop_marker=0x85, stop_bound=SIGNAL_FALL_MS,
                             together=n == 5)
        if run:
            check_exit(c, s, "adapter")
        check_end_state(c, s, "adapter")
    elif n == 6:
        check_pulled_out(c, s, trace)
    elif n in (7, 8):
        check_switch(c, s, trace)


def check_switch(c, s, trace):
    """brenzolo-switch on the re-plugged adapter, which COM 1's link leads to:
    the window's run, from the command, and its exit status."""
    n, dev = s.number, "adapter'"
    if n == 7:
        run = check_open_run(c, s, dev, run_ms=1000, start_bound_ms=SWITCH_START_MS)
        expected = 0x96
    else:
        run = check_open_run(c, s, dev, stop_marker=0x85, stop_bound=SIGNAL_FALL_MS,
                             start_bound_ms=SWITCH_START_MS)
        expected = 0x97
        t_signal = s.marker(0x85)
        dtr_off = [e.t for e in s.line_events(dev, "DTR") if not e.value and t_signal
                   and e.t >= t_signal]
        late = (dtr_off[0] - t_signal) / 1000 if dtr_off else None
        c.check(n, late is not None and late <= SIGNAL_FALL_MS,
                f"{dev}: DTR fell {fmt_ms(late)} after {EVENT_MARKERS[0x85]} "
                f"(at most {SIGNAL_FALL_MS:g} ms)")
        if run and t_signal is not None:
            c.figures["SIGINT fall"] = ((run[1] - t_signal) / 1000, late)
    if run:
        c.figures[f"switch start {n}"] = (run[0] - s.marker(0x81)) / 1000
        if n == 7:
            c.figures["switch"] = (run[1] - run[0]) / 1000
            c.figures["switch open"] = open_work(trace, dev, run)
        check_exit(c, s, dev)
    other = [e for e in s.events if e.dev == "other" and e.kind in ("open", "RTS", "DTR")]
    c.check(n, not other, f"the other adapter (ttyUSB0) untouched ({len(other)} events)")
    check_end_state(c, s, dev)
    ended = [v for v in (0x96, 0x97, 0x98) if s.marker(v) is not None]
    c.check(n, ended == [expected],
            f"exit status: {', '.join(EVENT_MARKERS[v] for v in ended) or 'none seen'} "
            f"(expected: {EVENT_MARKERS[expected]})")


def figures_lines(c):
    f = c.figures
    out = ["Figures:"]
    if "brenzolo" in f and "bare_hold" in f:
        mine, bare = f["brenzolo"] - 1000, f["bare_hold"] - 1000
        ratio = f"{mine / bare:.2f}" if bare > 0 else "n/a"
        out.append(f"    RTS on for a 1 s run: brenzolo {f['brenzolo']:.3f} ms, bare_hold "
                   f"{f['bare_hold']:.3f} ms; error {mine:+.3f} ms against {bare:+.3f} ms, "
                   f"ratio {ratio}")
    if "open after the raise" in f:
        out.append(f"    the program's open went on {fmt_ms(f['open after the raise'])} after the "
                   f"kernel raised RTS, before its run began")
    if "after re-plug" in f:
        out.append(f"    RTS on for the 1 s run after the re-plug: {f['after re-plug']:.3f} ms "
                   f"(the open went on {fmt_ms(f.get('open after the raise, again'))} after "
                   f"the raise)")
    if "loss noticed" in f:
        out.append(f"    after the unplug: the program knew {f['loss noticed']:.3f} ms, the run "
                   f"was over in the window {fmt_ms(f.get('run over'))}, its message on "
                   f"screen {fmt_ms(f.get('box shown'))}")
    if "switch" in f:
        out.append(f"    RTS on for the command's 1 s run: {f['switch']:.3f} ms (its open went on "
                   f"{fmt_ms(f.get('switch open'))} after the raise)")
    if "SIGINT fall" in f:
        rts, dtr = f["SIGINT fall"]
        out.append(f"    after SIGINT to the command: RTS fell {rts:.3f} ms after it, DTR "
                   f"{fmt_ms(dtr)}")
    starts = [fmt_ms(f.get(f"switch start {n}")) for n in (7, 8)]
    if any(k.startswith("switch start") for k in f):
        out.append(f"    the command's start to RTS on: {starts[0]} (1 s run), {starts[1]} "
                   f"(the run SIGINT ended)")
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    trace = read_trace(sys.argv[1])
    scenarios = split_scenarios(trace)
    c = Checks()
    values = [e.value for e in trace.events if e.kind == "marker"]
    c.check(0, GUEST_READY in values and GUEST_DONE in values,
            "the guest ran its scenarios to the end")
    c.check(0, sorted(s.number for s in scenarios) == sorted(SCENARIOS),
            f"every scenario ran ({len(scenarios)} of {len(SCENARIOS)})")
    for dev, name in DATA_FILES.items():
        path = os.path.join(sys.argv[3], name)
        size = os.path.getsize(path) if os.path.exists(path) else None
        c.check(0, size == 0, f"no data sent to the {dev} ({size} bytes received)")
    c.check(0, 0x8F in values, "the adapter came back as ttyUSB1, as the guest saw it")
    with open(sys.argv[2]) as qmp:
        hands = qmp.read().split("\n")
    c.check(0, sum(1 for h in hands if " done " in h) == 3,
            "the host's hands pulled the adapter out and plugged two in, as asked")

    out = ["brenzolo on an emulated FTDI adapter (ftdi_sio): what the lines did, from QEMU's trace",
           "(times in ms from each scenario's start marker; adapter is COM 1's, on root port 1;",
           " adapter' is the same adapter plugged back; other is the one plugged in meanwhile)",
           ""]
    for s in scenarios:
        check_scenario(c, s, trace)
        out.extend(timeline_lines(s))
        out.append("  checks:")
        for number, passed, text in c.results:
            if number == s.number:
                out.append(f"    {VERDICT[passed]}  {text}")
        out.append("")
    out.append("Overall:")
    for number, passed, text in c.results:
        if number == 0:
            out.append(f"    {VERDICT[passed]}  {text}")
    out.append("")
    out.extend(figures_lines(c))
    passed = sum(1 for r in c.results if r[1] is True)
    failed = sum(1 for r in c.results if r[1] is False)
    out.append("")
    out.append(f"usb: {passed} passed, {failed} failed")

    text = "\n".join(out) + "\n"
    with open(sys.argv[4], "w") as timeline:
        timeline.write(text)
    sys.stdout.write(text)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
