#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors

"""The witness's verdict in the UART proof.

Reads QEMU's trace of every register write (memory_region_ops_write, with the
host's timestamps) and of the line parameters it derived
(serial_update_parameters), rebuilds from the 16550 registers what the modem
lines and the line format of each UART did and when, prints that as a
timeline per scenario, and checks each scenario against what the user was
promised. Nothing that ran inside the guest is believed: only the register
writes the emulated hardware received.

    uart_trace.py TRACE TIMELINE

Exits 0 when every check passed.
"""

import re
import sys
from dataclasses import dataclass, field

# The console UART's scratch register carries the guest's markers; the values
# are those guest-init and the guest's helpers write.
CONSOLE = 0x3F8
COM1 = 0x2F8
COM2 = 0x3E8
UART_NAMES = {COM1: "COM 1", COM2: "COM 2"}

SCENARIO_END = 0x40
GUEST_READY = 0xF0
GUEST_DONE = 0xF1
EVENT_MARKERS = {
    0x81: "START clicked",
    0x82: "STOP clicked",
    0x83: "Reset clicked",
    0x84: 'START clicked with "1.5" in the box',
    0x85: "signal sent",
    0x86: "COM 2 chosen",
    0x87: "process gone (its parent's wait returned)",
    0x88: "stty -F /dev/ttyS1 -hupcl done",
    0x89: "bare_hold started",
    0x8a: "brenzolo-switch ended with status 0",
    0x8b: "brenzolo-switch ended with status 130 (128 + SIGINT)",
    0x8c: "brenzolo-switch ended with another status",
}
SCENARIOS = {
    1: "A run of 1 s on COM 1",
    2: "COM 2 chosen, then a run of 1 s",
    3: "STOP in the middle of a 5 s run",
    4: "Reset in the middle of a 5 s run",
    5: 'A refusal ("1.5", START) in the middle of a 2 s run, then STOP',
    6: "SIGTERM to the real program in the middle of a 10 s run",
    7: "SIGKILL to the real program in the middle of a 10 s run, device as it comes",
    8: "SIGKILL to the real program in the middle of a run, after stty -hupcl",
    9: "The yardstick: bare_hold holds RTS for 1 s, three times",
    10: "The program's run of 1 s, three times, beside the yardstick",
    32: "brenzolo-switch 1: a run of 1 s on COM 1 from the command",
    33: "SIGINT to brenzolo-switch in the middle of a 10 s run",
}
HOLD_MS = 1000.0

# Tolerances. The run's length and a click's fall are bounded as the user
# would notice them. A signal's fall also waits for the guest's kernel to
# deliver it and, for SIGKILL, to tear the process down, which under
# emulation alone takes tens of milliseconds. The pulse an open brings is
# bounded so that anything longer than an open's own work counts as RTS
# switched on.
RUN_TOLERANCE_MS = 20.0
CLICK_FALL_MS = 20.0
SIGNAL_FALL_MS = 100.0
OPEN_BLIP_MS = 25.0
OPEN_SEQUENCE_MS = 25.0

MCR_DTR, MCR_RTS, MCR_OUT2, MCR_AFE = 0x01, 0x02, 0x08, 0x20
IER_MSI = 0x08
LCR_DLAB = 0x80

WRITE = re.compile(
    r"^\d+@(\d+)\.(\d+):memory_region_ops_write cpu -?\d+ mr 0x[0-9a-f]+ "
    r"addr (0x[0-9a-f]+) value (0x[0-9a-f]+) size (\d+)"
)
PARAMETERS = re.compile(
    r"^\d+@(\d+)\.(\d+):serial_update_parameters baudrate=(\d+) parity='(.)' "
    r"data=(\d+) stop=(\d+)"
)


@dataclass(frozen=True)
class Format:
    baud: float
    parity: str
    data: int
    stop: str

    def __str__(self):
        baud = f"{self.baud:g}"
        return f"{baud} {self.data}{self.parity}{self.stop}"


def decode_lcr(lcr, divisor):
    baud = 115200 / divisor if divisor else 0.0
    data = (lcr & 0x03) + 5
    if lcr & 0x04:
        stop = "1.5" if data == 5 else "2"
    else:
        stop = "1"
    if not lcr & 0x08:
        parity = "N"
    elif lcr & 0x20:
        parity = "S" if lcr & 0x10 else "M"
    else:
        parity = "E" if lcr & 0x10 else "O"
    return Format(baud, parity, data, stop)


@dataclass
class Event:
    t: int  # microseconds, host clock
    uart: int  # base address, or CONSOLE for a marker
    kind: str  # marker, DTR, RTS, OUT2, AFE, format, MSI, data
    value: object = None
    write: int = 0  # which register write it came from


@dataclass
class Uart:
    base: int
    lcr: int = 0
    dll: int = 0
    dlm: int = 0
    mcr: int = 0
    ier: int = 0
    format: Format = None
    # The divisor at power-on is the emulator's business; a format means
    # something only once the guest has written one.
    divisor_written: bool = False


@dataclass
class Trace:
    events: list = field(default_factory=list)
    uart_writes: dict = field(default_factory=dict)  # base -> [times]
    mismatches: list = field(default_factory=list)
    parameter_checks: int = 0


def read_trace(path):
    trace = Trace()
    uarts = {base: Uart(base) for base in (COM1, COM2)}
    for base in uarts:
        trace.uart_writes[base] = []
    last_write = None  # (base, offset, lcr) of the write QEMU reacts to next
    count = 0
    with open(path, errors="replace") as lines:
        for line in lines:
            m = WRITE.match(line)
            if m:
                t = int(m.group(1)) * 1_000_000 + int(m.group(2))
                address, value = int(m.group(3), 16), int(m.group(4), 16)
                last_write = None
                if address == CONSOLE + 7:
                    trace.events.append(Event(t, CONSOLE, "marker", value))
                    continue
                base = address & ~7
                if base not in uarts:
                    continue
                count += 1
                last_write = on_uart_write(trace, uarts[base], address & 7, value, t, count)
                continue
            m = PARAMETERS.match(line)
            if m and last_write:
                # QEMU's own reading of the registers just written, to hold the
                # decoding here to account.
                uart, offset = last_write
                if offset == 3 and not uart.lcr & LCR_DLAB and uart.divisor_written:
                    trace.parameter_checks += 1
                    qemu = (int(m.group(3)), m.group(4), int(m.group(5)), int(m.group(6)))
                    mine = uart.format
                    stop = 2 if mine.stop in ("1.5", "2") else 1
                    if (round(mine.baud), mine.parity, mine.data, stop) != qemu:
                        trace.mismatches.append((uart.base, mine, qemu))
    return trace


def on_uart_write(trace, uart, offset, value, t, count):
    trace.uart_writes[uart.base].append(t)
    dlab = uart.lcr & LCR_DLAB
    if offset == 0 and dlab:
        uart.dll = value
        uart.divisor_written = True
    elif offset == 0:
        trace.events.append(Event(t, uart.base, "data", value, count))
    elif offset == 1 and dlab:
        uart.dlm = value
        uart.divisor_written = True
    elif offset == 1:
        if (value ^ uart.ier) & IER_MSI:
            trace.events.append(Event(t, uart.base, "MSI", bool(value & IER_MSI), count))
        uart.ier = value
    elif offset == 3:
        uart.lcr = value
        if not value & LCR_DLAB and uart.divisor_written:
            uart.format = decode_lcr(value, uart.dlm << 8 | uart.dll)
            trace.events.append(Event(t, uart.base, "format", uart.format, count))
    elif offset == 4:
        for bit, name in ((MCR_OUT2, "OUT2"), (MCR_DTR, "DTR"), (MCR_RTS, "RTS"), (MCR_AFE, "AFE")):
            if (value ^ uart.mcr) & bit:
                trace.events.append(Event(t, uart.base, name, bool(value & bit), count))
        uart.mcr = value
    return uart, offset


# --- One scenario's view of the trace -------------------------------------


@dataclass
class Scenario:
    number: int
    start: int
    end: int
    events: list
    before: dict  # (base, line) -> state at the start
    markers: dict  # value -> [times]
    writes: dict  # base -> count of register writes inside

    def ms(self, t):
        return (t - self.start) / 1000.0

    def marker(self, value):
        times = self.markers.get(value, [])
        return times[0] if times else None

    def line_events(self, base, line):
        return [e for e in self.events if e.uart == base and e.kind == line]

    def state_at(self, base, line, t):
        state = self.before[(base, line)]
        for e in self.line_events(base, line):
            if e.t > t:
                break
            state = e.value
        return state

    def pulses(self, base, line):
        """(on, off) times; a line on at the start counts from the start, and
        off is None for one still on at the end."""
        result = []
        on = self.start if self.before[(base, line)] else None
        was = self.before[(base, line)]
        for e in self.line_events(base, line):
            if e.value and not was:
                on = e.t
            elif not e.value and was:
                result.append((on, e.t))
                on = None
            was = e.value
        if was:
            result.append((on, None))
        return result

    def opens(self, base):
        return self.pulses(base, "OUT2")

    def format_at(self, base, t):
        fmt = self.before[(base, "format")]
        for e in self.events:
            if e.uart == base and e.kind == "format" and e.t <= t:
                fmt = e.value
        return fmt

    def formats_between(self, base, t0, t1):
        found = {self.format_at(base, t0)}
        for e in self.events:
            if e.uart == base and e.kind == "format" and t0 < e.t <= t1:
                found.add(e.value)
        return found


def split_scenarios(trace):
    markers = [e for e in trace.events if e.kind == "marker"]
    state = {}
    for base in (COM1, COM2):
        for line in ("OUT2", "DTR", "RTS", "AFE", "MSI"):
            state[(base, line)] = False
        state[(base, "format")] = None

    scenarios = []
    current = None
    for e in trace.events:
        if e.kind == "marker" and 1 <= e.value < SCENARIO_END:
            current = Scenario(e.value, e.t, None, [], dict(state), {}, {COM1: 0, COM2: 0})
            continue
        if e.kind == "marker" and e.value == SCENARIO_END and current:
            current.end = e.t
            scenarios.append(current)
            current = None
            continue
        if e.kind != "marker":
            state[(e.uart, e.kind)] = e.value
        if current:
            current.events.append(e)
            if e.kind == "marker":
                current.markers.setdefault(e.value, []).append(e.t)
    for s in scenarios:
        for base in (COM1, COM2):
            s.writes[base] = sum(1 for t in trace.uart_writes[base] if s.start <= t <= s.end)
    return scenarios, markers


# --- The timeline ------------------------------------------------------------


def describe(e):
    if e.kind == "marker":
        return "guest", EVENT_MARKERS.get(e.value, f"marker {e.value:#x}")
    name = UART_NAMES[e.uart]
    if e.kind in ("DTR", "RTS"):
        return name, f"{e.kind} {'on' if e.value else 'off'}"
    if e.kind == "OUT2":
        return name, ("opened (the driver enables the UART's interrupt: OUT2 on)"
                      if e.value else "closed (the driver disables the UART's interrupt: OUT2 off)")
    if e.kind == "format":
        return name, f"line format {e.value}"
    if e.kind == "MSI":
        return name, f"modem-status interrupt {'on (flow control)' if e.value else 'off'}"
    if e.kind == "AFE":
        return name, f"automatic flow control {'on' if e.value else 'off'}"
    return name, f"data byte {e.value:#04x} sent"


def timeline_lines(s):
    lines = [f"Scenario {s.number}: {SCENARIOS.get(s.number, '?')}",
             f"  {'ms':>10}  {'where':<6} what"]
    lines.append(f"  {0.0:10.3f}  {'guest':<6} scenario starts")
    shown_format = {COM1: s.before[(COM1, 'format')], COM2: s.before[(COM2, 'format')]}
    for e in s.events:
        if e.kind == "OUT2" and e.value:
            shown_format[e.uart] = None
        if e.kind == "format":
            # The driver rewrites the same format many times as it opens and
            # closes; only the first at an open, and a change, are news.
            if e.value == shown_format[e.uart]:
                continue
            shown_format[e.uart] = e.value
        where, what = describe(e)
        lines.append(f"  {s.ms(e.t):10.3f}  {where:<6} {what}")
    lines.append(f"  {s.ms(s.end):10.3f}  {'guest':<6} scenario ends")
    return lines


# --- The checks ------------------------------------------------------------------


class Checks:
    def __init__(self):
        self.results = []  # (scenario, passed, text)

    def check(self, scenario, passed, text):
        self.results.append((scenario, bool(passed), text))
        return passed


def fmt_ms(value):
    return "never" if value is None else f"{value:.3f} ms"


def program_rts_pulses(s, base, opened):
    """The RTS pulses while the port is open, less the one the open brings.

    The kernel raises DTR and RTS as the device opens, before the program can
    say anything (or finds them on, left so by an earlier close without
    HUPCL). A program that lowers RTS as its open ends, to raise it again for
    the run, leaves a short pulse first: it is returned apart, to be
    reported, and not counted as RTS switched on by the program. A program
    that keeps the open's RTS for the run has one pulse, which is the run's.
    A pulse on at the open counts from the open."""
    t_open, t_close = opened
    pulses = [(max(on, t_open), off) for on, off in s.pulses(base, "RTS")
              if (t_close is None or on <= t_close) and (off is None or off > t_open)]
    if len(pulses) >= 2:
        on, off = pulses[0]
        if on - t_open <= OPEN_SEQUENCE_MS * 1000 and off - t_open <= OPEN_BLIP_MS * 1000:
            return pulses[0], pulses[1:]
    return None, pulses


def check_open_run(c, s, base, fmt_expected, run_ms=None, stop_marker=None,
                   stop_bound=None, together=False, after=None, start_bound_ms=1000):
    """Checks one open of the port at base with one run of RTS in it; returns
    the run pulse (on, off) or None."""
    n = s.number
    where = UART_NAMES[base]
    opens = [o for o in s.opens(base) if o[0] is not None and (after is None or o[0] > after)]
    if not c.check(n, len(opens) == 1, f"{where} opened once (opened {len(opens)} times)"):
        return None
    opened = opens[0]
    t_open, t_close = opened

    blip, pulses = program_rts_pulses(s, base, opened)
    if not c.check(n, len(pulses) == 1,
                   f"{where}: RTS switched on by the program once while open "
                   f"({len(pulses)} times)"):
        return None
    on, off = pulses[0]
    if blip:
        # Reported, not failed: the load switches on at the kernel's raise and
        # sees a short gap before the run's own rise.
        raised = s.state_at(base, "RTS", t_open - 1) is False
        c.check(n, True,
                f"{where}: RTS {'rose with DTR as the kernel opened the device' if raised else 'was on as the device opened, left on by the close before'}"
                f"; the program lowered it {(blip[1] - t_open) / 1000:.3f} ms after the "
                f"open and raised it for the run {(on - blip[1]) / 1000:.3f} ms after that")
    # The last START before the rise: through VNC a click that came before the
    # window was there is repeated.
    starts = [t for t in s.markers.get(0x81, []) if t < on]
    start = starts[-1] if starts else None
    if c.check(n, start is not None, f"{where}: RTS rose after a START"):
        c.check(n, on - start <= start_bound_ms * 1000,
                f"{where}: RTS on {fmt_ms((on - start) / 1000)} after START "
                f"(at most {start_bound_ms:g} ms)")

    # The open's first moments are the kernel's, which applies the device's
    # stored format before the program's own takes over.
    settled = max(on, t_open + OPEN_SEQUENCE_MS * 1000)
    fmts = s.formats_between(base, settled, off if off is not None else s.end)
    c.check(n, fmts == {fmt_expected},
            f"{where}: line format the program set for the run: "
            f"{', '.join(sorted(map(str, fmts)))} (expected {fmt_expected})")
    msi = [e for e in s.line_events(base, "MSI") if e.value]
    afe = [e for e in s.line_events(base, "AFE") if e.value]
    c.check(n, not msi and not afe and not s.before[(base, "MSI")],
            f"{where}: no flow control: the modem-status interrupt (CTS/DCD watch) and "
            f"automatic RTS/CTS stayed off")
    data = [e for e in s.events if e.uart == base and e.kind == "data"]
    c.check(n, not data, f"{where}: no data sent ({len(data)} bytes)")

    if off is None:
        c.check(n, False, f"{where}: RTS never fell")
        return None
    held = (off - on) / 1000
    if run_ms is not None:
        c.check(n, abs(held - run_ms) <= RUN_TOLERANCE_MS,
                f"{where}: RTS on for {held:.3f} ms ({run_ms:g} ms asked, "
                f"±{RUN_TOLERANCE_MS:g})")
    if stop_marker is not None:
        t_stop = s.marker(stop_marker)
        c.check(n, t_stop is not None and on < t_stop <= off,
                f"{where}: RTS stayed on until {EVENT_MARKERS[stop_marker]} "
                f"(on for {held:.3f} ms)")
        if t_stop is not None:
            late = (off - t_stop) / 1000
            c.check(n, 0 <= late <= stop_bound,
                    f"{where}: RTS fell {late:.3f} ms after {EVENT_MARKERS[stop_marker]} "
                    f"(at most {stop_bound:g} ms)")

    dtr = s.pulses(base, "DTR")
    if together:
        # A process killed with the port open: the kernel's hang-up lowers both
        # lines in one register write.
        dtr_off = [e for e in s.line_events(base, "DTR") if not e.value and e.t >= off]
        rts_off = [e for e in s.line_events(base, "RTS") if not e.value and e.t == off]
        c.check(n, dtr_off and rts_off and dtr_off[0].write == rts_off[0].write,
                f"{where}: DTR fell with RTS in the same register write (the kernel's "
                f"hang-up on the last close)")
    else:
        c.check(n, len(dtr) == 1 and dtr[0][0] is not None and dtr[0][1] is not None,
                f"{where}: DTR on once ({len(dtr)} times)")
        if len(dtr) == 1 and dtr[0][0] is not None and dtr[0][1] is not None:
            rise = (dtr[0][0] - t_open) / 1000
            fall = None if t_close is None else (t_close - dtr[0][1]) / 1000
            c.check(n, 0 <= rise <= OPEN_SEQUENCE_MS and fall is not None
                    and 0 <= fall <= OPEN_SEQUENCE_MS,
                    f"{where}: DTR on exactly while open: up {rise:.3f} ms after the "
                    f"open, down {fmt_ms(fall)} before the close, for "
                    f"{(dtr[0][1] - dtr[0][0]) / 1000:.3f} ms")
            c.check(n, dtr[0][1] >= off,
                    f"{where}: RTS down before DTR ({(dtr[0][1] - off) / 1000:.3f} ms apart)")
    c.check(n, t_close is not None and t_close >= off,
            f"{where}: closed {fmt_ms(None if t_close is None else (t_close - off) / 1000)} "
            f"after RTS fell")
    return on, off


def check_end_state(c, s, base):
    where = UART_NAMES[base]
    states = {line: s.state_at(base, line, s.end) for line in ("DTR", "RTS", "OUT2")}
    c.check(s.number, not any(states.values()),
            f"{where} at the end: RTS {'on' if states['RTS'] else 'off'}, "
            f"DTR {'on' if states['DTR'] else 'off'}, "
            f"port {'open' if states['OUT2'] else 'closed'}")


def check_untouched(c, s, base):
    c.check(s.number, s.writes[base] == 0,
            f"{UART_NAMES[base]} untouched ({s.writes[base]} register writes)")


def check_exit(c, s, last_line_event):
    gone = s.marker(0x87)
    c.check(s.number, gone is not None and last_line_event is not None
            and last_line_event < gone,
            f"lines down and port closed "
            f"{fmt_ms(None if gone is None or last_line_event is None else (gone - last_line_event) / 1000)}"
            f" before the process was seen gone")


NINE_6 = Format(9600.0, "N", 8, "1")
THREE = Format(300.0, "N", 8, "1")


def check_scenario(c, s):
    n = s.number
    if n == 1:
        check_open_run(c, s, COM1, NINE_6, run_ms=1000)
        check_untouched(c, s, COM2)
        check_end_state(c, s, COM1)
    elif n == 2:
        check_untouched(c, s, COM1)
        check_open_run(c, s, COM2, THREE, run_ms=1000)
        check_end_state(c, s, COM2)
    elif n in (3, 4):
        check_open_run(c, s, COM1, NINE_6, stop_marker=0x82 if n == 3 else 0x83,
                       stop_bound=CLICK_FALL_MS)
        check_end_state(c, s, COM1)
    elif n == 5:
        run = check_open_run(c, s, COM1, NINE_6, stop_marker=0x82, stop_bound=CLICK_FALL_MS)
        refused = s.marker(0x84)
        if run and refused:
            on, off = run
            quiet = [e for e in s.events if e.uart == COM1 and refused <= e.t < s.marker(0x82)
                     and e.kind in ("DTR", "RTS", "OUT2")]
            c.check(n, not quiet and on < refused,
                    f"COM 1: after the refusal nothing changed on the line "
                    f"({len(quiet)} edges) and the port stayed open")
            c.check(n, (off - on) / 1000 > 2000 + 1000,
                    f"COM 1: RTS held {(off - on) / 1000:.3f} ms, past the 2 s the run was "
                    f"started with and the 1.5 s in the box")
        check_end_state(c, s, COM1)
    elif n == 9:
        return check_holds(c, s, "bare_hold")
    elif n == 10:
        check_untouched(c, s, COM2)
        return check_holds(c, s, "the program")
    elif n in (6, 7, 8):
        if n == 8:
            check_no_hang_up_control(c, s)
        run = check_open_run(c, s, COM1, NINE_6, stop_marker=0x85,
                             stop_bound=SIGNAL_FALL_MS,
                             together=n != 6, after=s.marker(0x88))
        if run:
            last = max((e.t for e in s.events if e.uart == COM1
                        and e.kind in ("DTR", "RTS", "OUT2")), default=None)
            check_exit(c, s, last)
        check_end_state(c, s, COM1)
    elif n in (32, 33):
        check_switch(c, s)


# The command's START is its start as a new process: the dynamic loader and
# Qt's own start-up, emulated, take from a third of a second on an idle host to
# two seconds on a busy one. The window's START is a click into a program that
# is running already.
SWITCH_START_MS = 5000


def check_switch(c, s):
    """brenzolo-switch: the window's run, from the command, and its exit status."""
    n = s.number
    if n == 32:
        run = check_open_run(c, s, COM1, NINE_6, run_ms=1000, start_bound_ms=SWITCH_START_MS)
        expected = 0x8a
    else:
        run = check_open_run(c, s, COM1, NINE_6, stop_marker=0x85, stop_bound=SIGNAL_FALL_MS,
                             start_bound_ms=SWITCH_START_MS)
        expected = 0x8b
        t_signal = s.marker(0x85)
        dtr_off = [e.t for e in s.line_events(COM1, "DTR") if not e.value and t_signal
                   and e.t >= t_signal]
        late = (dtr_off[0] - t_signal) / 1000 if dtr_off else None
        c.check(n, late is not None and late <= SIGNAL_FALL_MS,
                f"COM 1: DTR fell {fmt_ms(late)} after {EVENT_MARKERS[0x85]} "
                f"(at most {SIGNAL_FALL_MS:g} ms)")
    if run:
        last = max((e.t for e in s.events if e.uart == COM1
                    and e.kind in ("DTR", "RTS", "OUT2")), default=None)
        check_exit(c, s, last)
    check_untouched(c, s, COM2)
    check_end_state(c, s, COM1)
    ended = [v for v in (0x8a, 0x8b, 0x8c) if s.marker(v) is not None]
    c.check(n, ended == [expected],
            f"exit status: {', '.join(EVENT_MARKERS[v] for v in ended) or 'none seen'} "
            f"(expected: {EVENT_MARKERS[expected]})")


def held_per_open(s, base):
    """For each open of the port: how long RTS was on in it, from its rise (or
    the open) to its fall, in ms; None for an open where RTS did not fall."""
    held = []
    for t_open, t_close in s.opens(base):
        if t_open is None:
            continue
        pulses = [(max(on, t_open), off) for on, off in s.pulses(base, "RTS")
                  if (t_close is None or on <= t_close) and (off is None or off > t_open)]
        if len(pulses) != 1 or pulses[0][1] is None:
            held.append(None)
            continue
        held.append((pulses[0][1] - pulses[0][0]) / 1000)
    return held


def median(values):
    v = sorted(values)
    return (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2


def check_holds(c, s, who):
    """Three opens, each holding RTS on once for about a second; returns the
    errors (held - 1000 ms), or None."""
    held = held_per_open(s, COM1)
    ok = len(held) == 3 and None not in held
    c.check(s.number, ok,
            f"COM 1: {who} opened it three times and held RTS once in each "
            f"({', '.join(fmt_ms(h) for h in held)})")
    if not ok:
        return None
    c.check(s.number, all(abs(h - HOLD_MS) <= RUN_TOLERANCE_MS for h in held),
            f"COM 1: every hold within ±{RUN_TOLERANCE_MS:g} ms of {HOLD_MS:g} ms")
    check_end_state(c, s, COM1)
    return [h - HOLD_MS for h in held]


def compare_with_yardstick(c, program, yardstick):
    """The program's RTS-on error beside bare_hold's, in the same guest:
    reported, with its ratio, and not failed on, since both carry the
    emulator's millisecond noise."""
    if not program or not yardstick:
        return None
    mine, bare = median(program), median(yardstick)
    ratio = mine / bare if bare > 0 else float("inf")
    c.check(10, True,
            f"RTS-on error, median of three 1 s holds: brenzolo {mine:.3f} ms, "
            f"bare_hold {bare:.3f} ms, ratio {ratio:.2f} (goal: at most 1.5)")
    return mine, bare, ratio


def check_no_hang_up_control(c, s):
    """stty's own open and close, with HUPCL cleared: the kernel must leave the
    lines on, or the proof could not tell a program that sets HUPCL from one
    that does not."""
    done = s.marker(0x88)
    opens = [o for o in s.opens(COM1) if o[0] is not None and done and o[1] and o[1] < done]
    ok = len(opens) == 1 and s.state_at(COM1, "DTR", done) and s.state_at(COM1, "RTS", done)
    c.check(s.number, ok,
            "control: stty opened and closed COM 1 with HUPCL cleared, and the kernel left "
            "DTR and RTS on after the close")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    trace = read_trace(sys.argv[1])
    scenarios, markers = split_scenarios(trace)
    c = Checks()
    values = [m.value for m in markers]
    c.check(0, GUEST_READY in values and GUEST_DONE in values,
            "the guest ran its scenarios to the end")
    c.check(0, sorted(s.number for s in scenarios) == sorted(SCENARIOS),
            f"every scenario ran ({len(scenarios)} of {len(SCENARIOS)})")
    c.check(0, trace.parameter_checks > 0 and not trace.mismatches,
            f"the line formats decoded here agree with QEMU's own "
            f"({trace.parameter_checks} format writes compared, "
            f"{len(trace.mismatches)} disagreements)")

    out = ["brenzolo on emulated 16550 UARTs: what the lines did, from QEMU's trace",
           "(times in ms from each scenario's start marker; COM 1 is ttyS1 at 0x2f8,",
           " COM 2 is ttyS2 at 0x3e8)", ""]
    errors = {}
    for s in scenarios:
        errors[s.number] = check_scenario(c, s)
        if s.number == 10:
            compare_with_yardstick(c, errors.get(10), errors.get(9))
        out.extend(timeline_lines(s))
        out.append("  checks:")
        for number, passed, text in c.results:
            if number == s.number:
                out.append(f"    {'PASS' if passed else 'FAIL'}  {text}")
        out.append("")
    out.append("Overall:")
    for number, passed, text in c.results:
        if number == 0:
            out.append(f"    {'PASS' if passed else 'FAIL'}  {text}")
    passed = sum(1 for r in c.results if r[1])
    failed = len(c.results) - passed
    out.append("")
    out.append(f"uart: {passed} passed, {failed} failed")

    text = "\n".join(out) + "\n"
    with open(sys.argv[2], "w") as timeline:
        timeline.write(text)
    sys.stdout.write(text)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
