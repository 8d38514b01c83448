# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The one model of what a device's lines did, on which every proof is judged.

A witness (QEMU's trace of a 16550's registers, QEMU's trace of a USB
adapter's requests, usbmon) is turned by its decoder into a list of
LineEvents, each dated in microseconds on the witness's own clock. From those
alone this module cuts the scenarios at the guest's markers, rebuilds each
device's opens, line levels and formats, prints a timeline, and holds the
checks a scenario is judged by. Nothing here knows which driver or which
witness it is judging: what differs between drivers is said by a Driver.

A proof is then a decoder plus a list of Cases (number, title, judge); see
run_proof.
"""

from dataclasses import dataclass

# --- The record every decoder gives --------------------------------------------

# The kinds of LineEvent, and what value each carries.
KINDS = {
    "marker": "int: the guest's marker (device GUEST)",
    "open": "None, or int: the driver opened the device; an int is when its open was "
            "seen done, where the witness tells that apart from its start",
    "close": "None: the driver closed it",
    "format": "Format: the line format the device was given",
    "rts": "bool: RTS's new level",
    "dtr": "bool: DTR's new level",
    "flow": "str: the flow control now in effect, FLOW_NONE for none",
    "data": "int: a byte the device was given to send",
    "attach": "None: the device was plugged in",
    "detach": "None: the device was pulled out",
    "request": "str: another request worth showing on the timeline, as shown",
    "wire": "str: any write or request the device received at all (not shown)",
}
GUEST = "guest"
FLOW_NONE = "none"
# The value of a "wire" event that set the modem lines, whether or not a level
# changed: the program's own line requests, as the witness received them.
MODEM_LINES = "modem lines"


@dataclass(frozen=True)
class Format:
    baud: float
    parity: str  # N, E, O, M, S
    data: int
    stop: str  # "1", "1.5", "2"

    def __str__(self):
        return f"{self.baud:g} {self.data}{self.parity}{self.stop}"


@dataclass
class LineEvent:
    t_us: int  # microseconds, on the witness's clock
    device: str  # the device's name in the proof, or GUEST for a marker
    kind: str  # one of KINDS
    value: object = None


# --- The guest's markers, one vocabulary for every proof ------------------------

# Written to the console UART's scratch register by the guest's scripts,
# uart_poke and guest_driver; values below SCENARIO_END open a scenario.
SCENARIO_END = 0x40
GUEST_READY = 0xF0
GUEST_DONE = 0xF1
START, STOP, RESET, REFUSED_START, SIGNAL, COM2_CHOSEN, PROCESS_GONE = range(0x81, 0x88)
MESSAGE_BEGUN, MESSAGE_SHOWN, LOST_SHOWN_RIGHT, LOST_SHOWN_WRONG = range(0x88, 0x8C)
COMMANDS_OK, COMMANDS_FAILED, BARE_HOLD, BY_ID_MOVED, LOSS_NOTICED = range(0x8C, 0x91)
NO_HANG_UP_SET, PULLED_OUT, WINDOW_HOLD, SWITCH_HOLD = range(0x91, 0x95)
SWITCH_OK, SWITCH_INTERRUPTED, SWITCH_OTHER, SWITCH_LOST = 0x96, 0x97, 0x98, 0x99
MARKERS = {
    START: "START clicked",
    STOP: "STOP clicked",
    RESET: "Reset clicked",
    REFUSED_START: 'START clicked with "1.5" in the box',
    SIGNAL: "signal sent",
    COM2_CHOSEN: "COM 2 chosen",
    PROCESS_GONE: "process gone (its parent's wait returned)",
    MESSAGE_BEGUN: "the window began its message box: the run is over",
    MESSAGE_SHOWN: "message box shown",
    LOST_SHOWN_RIGHT: "the window showed the loss rightly (one message, lamp closed, timer "
                      "stopped)",
    LOST_SHOWN_WRONG: "the window showed the loss WRONGLY",
    COMMANDS_OK: "the scenario's commands ended with status 0",
    COMMANDS_FAILED: "the scenario's commands ended with a failure",
    BARE_HOLD: "bare_hold started",
    BY_ID_MOVED: "the guest saw COM 1's by-id link point at ttyUSB1",
    LOSS_NOTICED: "the engine told the program its adapter is gone",
    NO_HANG_UP_SET: "stty -F /dev/ttyS1 -hupcl done",
    PULLED_OUT: "the adapter pulled out (its gadget killed)",
    WINDOW_HOLD: "the window's turn to hold RTS for 1 s",
    SWITCH_HOLD: "brenzolo-switch's turn to hold RTS for 1 s",
    SWITCH_OK: "brenzolo-switch ended with status 0",
    SWITCH_INTERRUPTED: "brenzolo-switch ended with status 130 (128 + SIGINT)",
    SWITCH_OTHER: "brenzolo-switch ended with another status",
    SWITCH_LOST: "brenzolo-switch ended with status 3 (its adapter gone)",
}
SWITCH_ENDS = (SWITCH_OK, SWITCH_INTERRUPTED, SWITCH_OTHER, SWITCH_LOST)


# --- What differs between drivers ---------------------------------------------


@dataclass
class Driver:
    """What a proof must know of the driver and its witness to judge it."""
    title: str  # the timeline's heading
    legend: list  # the lines under it: what the devices are
    describe: dict  # kind -> (text when on/None, text when off) for the timeline
    # How far a run may be off the seconds asked: the open's own work after the
    # kernel's raise is inside the run, and it costs more on some drivers.
    run_tolerance_ms: float
    # Whether the witness sees the bytes sent (kind "data").
    sees_data: bool
    # Whether the decoder reads the flow control out of the driver's requests
    # (kind "flow"); where it does not, the run's flow control is not judged.
    sees_flow: bool = True
    # On a driver whose close reaches the wire late after close() begins
    # (pl2303 drains first, about 256 ms): (least, most) ms. RTS must have
    # fallen at the program's own request at least the least before the
    # close, never left to the hang-up; DTR's fall may precede the close by
    # up to the most.
    late_close_ms: tuple = None
    # Whether the witness sees a line request that changes no level (ftdi_sio
    # sends every one; the 8250 writes the MCR only on a change): the open's
    # work after the raise is dated by the last such request, or not at all.
    every_line_request: bool = True
    # What a DTR-with-RTS fall at a hang-up is called on this witness.
    one_request: str = "request"
    where_width: int = 6


# The bounds. A click's fall as the user would notice it. A signal's fall also
# waits for the guest's kernel to deliver it and, for SIGKILL, to tear the
# process down, which under emulation alone takes tens of milliseconds. The
# open's first moments are the kernel's (it applies the device's stored
# format); a pulse the program makes inside them is reported, not counted as
# RTS switched on.
CLICK_FALL_MS = 20.0
SIGNAL_FALL_MS = 100.0
LOSS_NOTICED_MS = 100.0
OPEN_BLIP_MS = 25.0
OPEN_SEQUENCE_MS = 25.0
# The window's START is a click into a program that is running already; the
# command's is its start as a new process, the dynamic loader and Qt's own
# start-up emulated, from a third of a second on an idle host to two seconds
# on a busy one.
WINDOW_START_MS = 1000.0
SWITCH_START_MS = 5000.0
HOLD_MS = 1000.0
NINE_6 = Format(9600.0, "N", 8, "1")


# --- One scenario's view of the events ----------------------------------------


@dataclass
class Scenario:
    number: int
    title: str
    start: int
    end: int
    events: list
    before: dict  # (device, kind) -> state at the start; kind "open" for open
    markers: dict  # value -> [times]

    def ms(self, t):
        return (t - self.start) / 1000.0

    def marker(self, value, after=None):
        times = [t for t in self.markers.get(value, []) if after is None or t > after]
        return times[0] if times else None

    def of(self, device, kind):
        return [e for e in self.events if e.device == device and e.kind == kind]

    def state_at(self, device, kind, t):
        state = self.before.get((device, kind), False)
        for e in self.of(device, kind):
            if e.t_us > t:
                break
            state = e.value
        return state

    def pulses(self, device, kind):
        """(on, off) times of a line; one on at the start counts from the
        start, and off is None for one still on at the end."""
        result = []
        was = self.before.get((device, kind), False)
        on = self.start if was else None
        for e in self.of(device, kind):
            if e.value and not was:
                on = e.t_us
            elif not e.value and was:
                result.append((on, e.t_us))
            was = e.value
        if was:
            result.append((on, None))
        return result

    def open_done(self, device, t_open):
        """When the driver's open at t_open was seen done: the kernel raises
        the lines as its open ends, and under emulation its open can stall
        halfway, the program still waiting inside it. t_open where the
        witness sees only the start."""
        for e in self.of(device, "open"):
            if e.t_us == t_open and e.value is not None:
                return e.value
        return t_open

    def opens(self, device):
        """(open, close) times of the device; a pull-out closes it."""
        result = []
        opened = self.start if self.before.get((device, "open"), False) else None
        for e in self.events:
            if e.device != device:
                continue
            if e.kind == "open" and opened is None:
                opened = e.t_us
            elif e.kind in ("close", "detach") and opened is not None:
                result.append((opened, e.t_us))
                opened = None
        if opened is not None:
            result.append((opened, None))
        return result

    def last(self, device, kind, t):
        value = self.before.get((device, kind))
        for e in self.of(device, kind):
            if e.t_us <= t:
                value = e.value
        return value

    def values_between(self, device, kind, t0, t1):
        found = {self.last(device, kind, t0)}
        found.update(e.value for e in self.of(device, kind) if t0 < e.t_us <= t1)
        return found

    def wire(self, device, after=None):
        return [e for e in self.of(device, "wire") if after is None or e.t_us > after]


def follow(state, e):
    """A device's state, as Scenario.before keeps it, after the event e."""
    if e.kind in ("rts", "dtr", "format", "flow"):
        state[(e.device, e.kind)] = e.value
    elif e.kind in ("open", "close", "detach"):
        state[(e.device, "open")] = e.kind == "open"


def take(scenario, e):
    scenario.events.append(e)
    if e.kind == "marker":
        scenario.markers.setdefault(e.value, []).append(e.t_us)


def split_scenarios(events, titles):
    """The scenarios between the guest's markers, with each device's state as
    the scenario began."""
    state = {}
    scenarios = []
    current = None
    for e in events:
        if e.kind == "marker" and 1 <= e.value < SCENARIO_END:
            current = Scenario(e.value, titles.get(e.value, "?"), e.t_us, None, [], dict(state),
                               {})
            continue
        if e.kind == "marker" and e.value == SCENARIO_END and current:
            current.end = e.t_us
            scenarios.append(current)
            current = None
            continue
        follow(state, e)
        if current:
            take(current, e)
    return scenarios


def split_turns(s, values):
    """A scenario cut at each of its markers in values: [(marker, part)], each
    part a Scenario of the same number from that marker to the next one of
    them (the last to the scenario's end), with each device's state as it
    began, so that a judge of a whole scenario judges one turn of it. What
    comes before the first such marker is in no part."""
    state = dict(s.before)
    turns = []
    for e in s.events:
        if e.kind == "marker" and e.value in values:
            if turns:
                turns[-1][1].end = e.t_us
            turns.append((e.value, Scenario(s.number, s.title, e.t_us, None, [], dict(state), {})))
            continue
        follow(state, e)
        if turns:
            take(turns[-1][1], e)
    if turns:
        turns[-1][1].end = s.end
    return turns


# --- The timeline ------------------------------------------------------------


def describe(driver, e):
    if e.kind == "marker":
        return GUEST, MARKERS.get(e.value, f"marker {e.value:#x}")
    if e.kind in driver.describe:
        on, off = driver.describe[e.kind]
        return e.device, on if e.value or e.value is None else off
    if e.kind in ("rts", "dtr"):
        return e.device, f"{e.kind.upper()} {'on' if e.value else 'off'}"
    if e.kind == "format":
        return e.device, f"line format {e.value}"
    if e.kind == "flow":
        return e.device, f"flow control {e.value}"
    if e.kind == "data":
        return e.device, f"data byte {e.value:#04x} sent"
    return e.device, e.value


def timeline_lines(driver, s):
    width = driver.where_width
    lines = [f"Scenario {s.number}: {s.title}",
             f"  {'ms':>10}  {'where':<{width}} what",
             f"  {0.0:10.3f}  {GUEST:<{width}} scenario starts"]
    shown = {}
    for e in s.events:
        if e.kind == "wire":
            continue
        # The driver sends the same format and flow control again at every
        # termios change of an open; only the first at an open, and a change,
        # are news.
        if e.kind == "open":
            shown.pop((e.device, "format"), None)
            shown.pop((e.device, "flow"), None)
        elif e.kind in ("format", "flow"):
            key = (e.device, e.kind)
            if key in shown and shown[key] == e.value:
                continue
            shown[key] = e.value
        where, what = describe(driver, e)
        lines.append(f"  {s.ms(e.t_us):10.3f}  {where:<{width}} {what}")
    lines.append(f"  {s.ms(s.end):10.3f}  {GUEST:<{width}} scenario ends")
    return lines


# --- The checks ------------------------------------------------------------------


class Checks:
    def __init__(self, driver):
        self.driver = driver
        self.results = []  # (scenario, passed or None for a note, text)
        self.figures = {}

    def check(self, scenario, passed, text):
        self.results.append((scenario, bool(passed), text))
        return passed

    def note(self, scenario, text):
        self.results.append((scenario, None, text))


VERDICT = {True: "PASS", False: "FAIL", None: "    "}


def fmt_ms(value):
    return "never" if value is None else f"{value:.3f} ms"


def rts_pulses_while_open(s, dev, opened):
    """The RTS pulses while the device is open, less the one the open brings.

    The kernel raises DTR and RTS as the device opens, before the program can
    say anything (or finds them on, left so by an earlier close without
    HUPCL). A program that lowers RTS as its open ends, to raise it again for
    the run, leaves a short pulse first: it is returned apart, to be
    reported, and not counted as RTS switched on by the program. A program
    that keeps the open's RTS for the run has one pulse, which is the run's.
    A pulse on at the open counts from the open."""
    t_open, t_close = opened
    pulses = [(max(on, t_open), off) for on, off in s.pulses(dev, "rts")
              if (t_close is None or on <= t_close) and (off is None or off > t_open)]
    if len(pulses) >= 2:
        on, off = pulses[0]
        done = s.open_done(dev, t_open)
        if on - done <= OPEN_SEQUENCE_MS * 1000 and off - done <= OPEN_BLIP_MS * 1000:
            return pulses[0], pulses[1:]
    return None, pulses


def check_open_run(c, s, dev, fmt_expected=NINE_6, run_ms=None, stop_marker=None,
                   stop_bound=None, together=False, after=None, lost=False, bare=False,
                   start_bound_ms=WINDOW_START_MS):
    """Checks one open of dev with one run of RTS in it; returns the run's
    pulse (on, off), off being the pull-out for a lost device, or None.

    bare: the run is bare_hold's, which sets no format and clicks no START.
    lost: the device is pulled out mid-run, with RTS on."""
    n = s.number
    opens = [o for o in s.opens(dev) if o[0] is not None and (after is None or o[0] > after)]
    if not c.check(n, len(opens) == 1, f"{dev}: opened once (opened {len(opens)} times)"):
        return None
    t_open, t_close = opens[0]
    done = s.open_done(dev, t_open)

    blip, pulses = rts_pulses_while_open(s, dev, opens[0])
    if not c.check(n, len(pulses) == 1,
                   f"{dev}: RTS switched on once while open ({len(pulses)} times)"):
        return None
    on, off = pulses[0]
    if blip:
        # Reported, not failed: the load switches on at the kernel's raise and
        # sees a short gap before the run's own rise.
        raised = s.state_at(dev, "rts", t_open - 1) is False
        c.note(n, f"{dev}: RTS {'rose with DTR as the kernel opened the device' if raised else 'was on as the device opened, left on by the close before'}"
                  f"; the program lowered it {(blip[1] - t_open) / 1000:.3f} ms after the "
                  f"open and raised it for the run {(on - blip[1]) / 1000:.3f} ms after that")
    # The last START before the rise: through VNC a click that came before the
    # window was there is repeated.
    starts = [t for t in s.markers.get(START, []) if t < on and (after is None or t > after)]
    if not bare and c.check(n, bool(starts), f"{dev}: RTS rose after a START"):
        c.check(n, on - starts[-1] <= start_bound_ms * 1000,
                f"{dev}: RTS on {fmt_ms((on - starts[-1]) / 1000)} after START "
                f"(at most {start_bound_ms:g} ms)")

    # The open's first moments are the kernel's, which applies the device's
    # stored format before the program's own takes over; on a busy host that
    # can go on past OPEN_SEQUENCE_MS, but the program's format is in place
    # before it sets a line of its own.
    end = off if off is not None else (t_close if t_close is not None else s.end)
    own_sets = [e.t_us for e in s.wire(dev) if e.value == MODEM_LINES and on < e.t_us < end]
    settled = max(on, done + OPEN_SEQUENCE_MS * 1000, min(own_sets, default=on))
    fmts = ", ".join(sorted(map(str, s.values_between(dev, "format", settled, end))))
    flows = ", ".join(sorted(map(str, s.values_between(dev, "flow", settled, end))))
    if bare or fmt_expected is None:
        # bare_hold sets no format: the tty's own stands (its IXON may even
        # turn a chip's XON/XOFF on), which is the kernel's business. Nor is
        # it judged where the witness cannot see it whole.
        c.note(n, f"{dev}: the device's own format, {fmts}, flow control {flows}")
    else:
        c.check(n, fmts == str(fmt_expected),
                f"{dev}: line format during the run: {fmts} (expected {fmt_expected})")
        if c.driver.sees_flow:
            c.check(n, flows == FLOW_NONE,
                    f"{dev}: flow control during the run: {flows} (expected {FLOW_NONE})")
        if c.driver.sees_data:
            data = s.of(dev, "data")
            c.check(n, not data, f"{dev}: no data sent ({len(data)} bytes)")

    if lost:
        detach = [e.t_us for e in s.of(dev, "detach") if e.t_us > on]
        c.check(n, off is None and detach,
                f"{dev}: RTS still on when the adapter was pulled out, "
                f"{fmt_ms((detach[0] - on) / 1000 if detach else None)} into the run")
        return (on, detach[0] if detach else None)
    if off is None:
        c.check(n, False, f"{dev}: RTS never fell")
        return None
    held = (off - on) / 1000
    if run_ms is not None:
        tolerance = c.driver.run_tolerance_ms
        c.check(n, abs(held - run_ms) <= tolerance,
                f"{dev}: RTS on for {held:.3f} ms ({run_ms:g} ms asked, ±{tolerance:g})")
    if stop_marker is not None:
        t_stop = s.marker(stop_marker)
        c.check(n, t_stop is not None and on < t_stop <= off,
                f"{dev}: RTS stayed on until {MARKERS[stop_marker]} (on for {held:.3f} ms)")
        if t_stop is not None:
            late = (off - t_stop) / 1000
            c.check(n, 0 <= late <= stop_bound,
                    f"{dev}: RTS fell {late:.3f} ms after {MARKERS[stop_marker]} "
                    f"(at most {stop_bound:g} ms)")

    dtr = [p for p in s.pulses(dev, "dtr") if p[0] is not None and p[0] >= t_open]
    if together:
        # A process killed with the port open: the kernel's hang-up lowers both
        # lines at once, dated alike.
        fall = [e for e in s.of(dev, "dtr") if not e.value and e.t_us >= off]
        rts_fall = [e for e in s.of(dev, "rts") if not e.value and e.t_us == off]
        c.check(n, fall and rts_fall and fall[0].t_us == rts_fall[0].t_us,
                f"{dev}: DTR fell with RTS in the same {c.driver.one_request} (the kernel's "
                f"hang-up on the last close)")
    else:
        c.check(n, len(dtr) == 1 and dtr[0][1] is not None, f"{dev}: DTR on once ({len(dtr)})")
        if len(dtr) == 1 and dtr[0][1] is not None:
            rise = (dtr[0][0] - t_open) / 1000
            rise_after_done = (dtr[0][0] - done) / 1000
            # The kernel raises the lines as the driver's open ends, and the
            # program can ask nothing before its open returns: a rise that is
            # the first request after the open's end is the open's own, however
            # long the guest's kernel took to send it.
            kernels = done != t_open and rise_after_done >= 0 and not [
                e for e in s.wire(dev, after=done) if e.t_us < dtr[0][0]]
            after_done = "" if done == t_open else (
                f" ({rise_after_done:.3f} ms after the driver's open was done"
                f"{', its first request after it' if kernels else ''})")
            fall = None if t_close is None else (t_close - dtr[0][1]) / 1000
            fall_bound = OPEN_SEQUENCE_MS + (c.driver.late_close_ms or (0, 0))[1]
            c.check(n, (kernels or 0 <= rise_after_done <= OPEN_SEQUENCE_MS)
                    and fall is not None and 0 <= fall <= fall_bound,
                    f"{dev}: DTR on while open: up {rise:.3f} ms after the open{after_done}, down "
                    f"{fmt_ms(fall)} before the close, for "
                    f"{(dtr[0][1] - dtr[0][0]) / 1000:.3f} ms")
            c.check(n, dtr[0][1] >= off,
                    f"{dev}: RTS down before DTR ({(dtr[0][1] - off) / 1000:.3f} ms apart)")
    c.check(n, t_close is not None and t_close >= off,
            f"{dev}: closed {fmt_ms(None if t_close is None else (t_close - off) / 1000)} "
            f"after RTS fell")
    if c.driver.late_close_ms is not None and not together:
        least = c.driver.late_close_ms[0]
        c.check(n, t_close is not None and t_close - off >= least * 1000,
                f"{dev}: RTS fell at the program's request, at least {least:g} ms before "
                f"the driver's late close")
    return on, off


def check_end_state(c, s, dev):
    states = {k: s.state_at(dev, k, s.end) for k in ("dtr", "rts")}
    opens = s.opens(dev)
    opened = bool(opens) and opens[-1][1] is None
    c.check(s.number, not any(states.values()) and not opened,
            f"{dev} at the end: RTS {'on' if states['rts'] else 'off'}, "
            f"DTR {'on' if states['dtr'] else 'off'}, port {'open' if opened else 'closed'}")


def check_untouched(c, s, dev):
    """Nothing at all reached dev: no write, no request."""
    wire = s.wire(dev)
    c.check(s.number, not wire, f"{dev} untouched ({len(wire)} writes or requests)")


def check_never_driven(c, s, dev, why):
    """dev may answer its driver (it is plugged in), but the program never
    opened it nor drove its lines."""
    driven = [e for e in s.events if e.device == dev and e.kind in ("open", "rts", "dtr")]
    c.check(s.number, not driven,
            f"{dev} ({why}) never opened nor its lines driven ({len(driven)} events)")


def check_no_flow_anywhere(c, s, dev):
    """No flow control in the whole scenario, the open's first moments too:
    where the driver never brings one in, the run's window is not enough."""
    flows = {e.value for e in s.of(dev, "flow")} | {s.before.get((dev, "flow"), FLOW_NONE)}
    c.check(s.number, flows <= {FLOW_NONE, None},
            f"{dev}: no flow control anywhere in the scenario "
            f"({', '.join(sorted(map(str, flows - {None})))})")


def last_line_change(s, dev):
    return max((e.t_us for e in s.events if e.device == dev
                and e.kind in ("dtr", "rts", "close")), default=None)


def check_exit(c, s, dev):
    gone = s.marker(PROCESS_GONE)
    last = last_line_change(s, dev)
    c.check(s.number, gone is not None and last is not None and last < gone,
            f"{dev}: lines down and port closed "
            f"{fmt_ms(None if gone is None or last is None else (gone - last) / 1000)} "
            f"before the process was seen gone")


def open_work(c, s, dev, run):
    """How long after the kernel raised RTS at the open the program's own
    open went on: up to its last line request before the run; None where
    the witness does not see every line request."""
    if not c.driver.every_line_request:
        return None
    on, off = run
    sets = [e.t_us for e in s.wire(dev) if e.value == MODEM_LINES and on < e.t_us < off]
    return (max(sets) - on) / 1000 if sets else None


# --- The scenarios every driver runs -----------------------------------------------


def judge_run(c, s, dev, fmt=NINE_6, figure=None):
    """A 1 s run from the window."""
    run = check_open_run(c, s, dev, fmt, run_ms=1000)
    if run and figure:
        c.figures[figure] = (run[1] - run[0]) / 1000
        c.figures[figure + " open"] = open_work(c, s, dev, run)
    check_end_state(c, s, dev)
    return run


def judge_bare(c, s, dev):
    """bare_hold, the least a program can do: RTS held 1 s."""
    run = check_open_run(c, s, dev, run_ms=1000, bare=True)
    if run:
        c.figures["bare_hold"] = (run[1] - run[0]) / 1000
    check_end_state(c, s, dev)


def judge_click(c, s, dev, marker):
    """STOP (or Reset) clicked mid-run."""
    run = check_open_run(c, s, dev, stop_marker=marker, stop_bound=CLICK_FALL_MS)
    if run:
        c.figures.setdefault(f"fall after {MARKERS[marker]}", (run[1] - s.marker(marker)) / 1000)
    check_end_state(c, s, dev)
    return run


def check_dtr_fall(c, s, dev):
    """DTR down within the signal's bound too; returns how late, in ms."""
    t_signal = s.marker(SIGNAL)
    dtr_off = [e.t_us for e in s.of(dev, "dtr") if not e.value and t_signal
               and e.t_us >= t_signal]
    late = (dtr_off[0] - t_signal) / 1000 if dtr_off else None
    c.check(s.number, late is not None and late <= SIGNAL_FALL_MS,
            f"{dev}: DTR fell {fmt_ms(late)} after {MARKERS[SIGNAL]} "
            f"(at most {SIGNAL_FALL_MS:g} ms)")
    return late


def judge_signal(c, s, dev, killed, after=None, start_bound_ms=WINDOW_START_MS):
    """SIGTERM (killed False) or SIGKILL to the window (or, with the
    command's start bound, to brenzolo-switch) mid-run."""
    run = check_open_run(c, s, dev, stop_marker=SIGNAL, stop_bound=SIGNAL_FALL_MS,
                         together=killed, after=after, start_bound_ms=start_bound_ms)
    if run:
        c.figures.setdefault(f"fall after {'SIGKILL' if killed else 'SIGTERM'}",
                             (run[1] - s.marker(SIGNAL)) / 1000)
        check_dtr_fall(c, s, dev)
        check_exit(c, s, dev)
    check_end_state(c, s, dev)


def judge_switch(c, s, dev, interrupted, others=()):
    """brenzolo-switch: a 1 s run from the command, or SIGINT to a 10 s one;
    its exit status."""
    n = s.number
    if not interrupted:
        run = check_open_run(c, s, dev, run_ms=1000, start_bound_ms=SWITCH_START_MS)
        expected = SWITCH_OK
    else:
        run = check_open_run(c, s, dev, stop_marker=SIGNAL, stop_bound=SIGNAL_FALL_MS,
                             start_bound_ms=SWITCH_START_MS)
        expected = SWITCH_INTERRUPTED
        t_signal = s.marker(SIGNAL)
        late = check_dtr_fall(c, s, dev)
        if run and t_signal is not None:
            c.figures["SIGINT fall"] = ((run[1] - t_signal) / 1000, late)
    if run:
        c.figures[f"switch start {'SIGINT' if interrupted else 'run'}"] = \
            (run[0] - s.marker(START)) / 1000
        if not interrupted:
            c.figures["switch"] = (run[1] - run[0]) / 1000
            c.figures["switch open"] = open_work(c, s, dev, run)
        check_exit(c, s, dev)
    for other, how in others:
        how(c, s, other)
    check_end_state(c, s, dev)
    ended = [v for v in SWITCH_ENDS if s.marker(v) is not None]
    c.check(n, ended == [expected],
            f"exit status: {', '.join(MARKERS[v] for v in ended) or 'none seen'} "
            f"(expected: {MARKERS[expected]})")


# How soon after the pull the bus has seen the device go (a request failed
# for it), and how soon after the pull the command has ended: it says its
# one message and closes first.
DETACH_MS = 100.0
LOST_EXIT_MS = 500.0


def judge_switch_lost(c, s, dev):
    """The adapter pulled out mid-way through a 10 s run of brenzolo-switch:
    RTS on until then, nothing asked of the gone device, the command ended
    soon with status 3."""
    n = s.number
    run = check_open_run(c, s, dev, lost=True, start_bound_ms=SWITCH_START_MS)
    pulled = s.marker(PULLED_OUT)
    detach = run[1] if run else None
    if not c.check(n, pulled is not None and detach is not None and pulled <= detach,
                   f"{dev}: pulled out, then seen gone"):
        return
    c.figures["pull to detach"] = (detach - pulled) / 1000
    c.check(n, detach - pulled <= DETACH_MS * 1000,
            f"{dev}: the bus saw it go {fmt_ms((detach - pulled) / 1000)} after the pull "
            f"(at most {DETACH_MS:g} ms)")
    gone_requests = s.wire(dev, after=detach)
    c.check(n, not gone_requests,
            f"no request reached the adapter after it was pulled out ({len(gone_requests)})")
    gone = s.marker(PROCESS_GONE, after=pulled)
    late = None if gone is None else (gone - pulled) / 1000
    c.figures["pull to exit"] = late
    c.check(n, late is not None and late <= LOST_EXIT_MS,
            f"the command ended {fmt_ms(late)} after the pull (at most {LOST_EXIT_MS:g} ms)")
    ended = [v for v in SWITCH_ENDS if s.marker(v) is not None]
    c.check(n, ended == [SWITCH_LOST],
            f"exit status: {', '.join(MARKERS[v] for v in ended) or 'none seen'} "
            f"(expected: {MARKERS[SWITCH_LOST]})")


def check_raised_only_open(c, number, events, dev, until=None):
    """Over the whole of a witness's events: dev's RTS or DTR never rose but
    while dev was open (a line on by accident, or another device's run seen
    on it)."""
    opened, bad = False, []
    for e in events:
        if e.device != dev or (until is not None and e.t_us > until):
            continue
        if e.kind == "open":
            opened = True
        elif e.kind in ("close", "detach"):
            opened = False
        elif e.kind in ("rts", "dtr") and e.value and not opened:
            bad.append(f"{e.kind.upper()} at {e.t_us} us")
    c.check(number, not bad, f"{dev}: RTS and DTR raised only while it was open"
            + (f" ({'; '.join(bad)})" if bad else ""))


def judge_together(c, s, runs):
    """Several brenzolo-switch runs started together, one on each device:
    runs is [(device, seconds asked, format expected, or None where the
    witness cannot see it whole)]. Each holds RTS for its own seconds and no
    line rises on a device but in its own open."""
    held = {}
    for dev, seconds, fmt in runs:
        run = check_open_run(c, s, dev, fmt, run_ms=seconds * 1000,
                             start_bound_ms=SWITCH_START_MS)
        if run:
            held[dev] = (seconds, (run[1] - run[0]) / 1000, (run[0] - s.marker(START)) / 1000)
        check_end_state(c, s, dev)
        check_raised_only_open(c, s.number, s.events, dev)
    c.figures["together"] = held


def judge_pulled_out(c, s, dev, back=None, other=None):
    """The adapter dev pulled out mid-run; other plugged in meanwhile; dev
    plugged back as back, and a 1 s run on it from the same window. Without
    back and other, the window's part alone: the loss shown, nothing asked of
    the gone device, the window lived through it."""
    n = s.number
    run = check_open_run(c, s, dev, lost=True)
    detach = run[1] if run else None
    if detach is None:
        return
    noticed = s.marker(LOSS_NOTICED, after=detach)
    ended = s.marker(MESSAGE_BEGUN, after=detach)
    shown = s.marker(MESSAGE_SHOWN, after=detach)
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
    c.check(n, s.marker(LOST_SHOWN_RIGHT, after=detach) is not None
            and s.marker(LOST_SHOWN_WRONG) is None,
            "the window: one message with one line, the lamp closed, the timer stopped")
    messages = s.markers.get(MESSAGE_SHOWN, [])
    c.check(n, len(messages) == 1, f"one message box in the whole scenario ({len(messages)})")

    gone_requests = s.wire(dev, after=detach)
    c.check(n, not gone_requests,
            f"no request reached the adapter after it was pulled out ({len(gone_requests)})")
    c.check(n, s.marker(COMMANDS_OK) is not None and s.marker(COMMANDS_FAILED) is None,
            "the window's process lived through it and ended with status 0")
    if back is None:
        return
    back_at = [e.t_us for e in s.of(back, "attach")]
    other_at = [e.t_us for e in s.of(other, "attach")]
    c.check(n, other_at and back_at and detach < other_at[0] < back_at[0],
            "another adapter was plugged in while the first was out, then the first came back")
    check_never_driven(c, s, other, "plugged in meanwhile, now ttyUSB0")
    if back_at:
        second = check_open_run(c, s, back, run_ms=1000, after=back_at[0])
        if second:
            c.figures["after re-plug"] = (second[1] - second[0]) / 1000
            c.figures["after re-plug open"] = open_work(c, s, back, second)
        check_end_state(c, s, back)


def median(values):
    v = sorted(values)
    return (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2


# The three sides of the holds taken in turns: the marker that gives each its
# turn, the figure its judge of a single 1 s run files, what it is called.
SIDES = {BARE_HOLD: ("bare_hold", "bare_hold"), WINDOW_HOLD: ("brenzolo", "the window"),
         SWITCH_HOLD: ("switch", "the command")}
# Five holds of each, so that a hold or two the host slowed or sped do not
# make the median: a single run was seen at 1.63 times bare_hold's where
# quieter runs of the same came to 1.03-1.16, and a median of three at 1.58
# where the same guest's next runs gave 0.72-1.24 (docs/proof.md).
ROUNDS = 5
ROUNDS_TEXT = ("one", "two", "three", "four", "five", "six", "seven")[ROUNDS - 1]


def judge_turns(c, s, judges):
    """bare_hold, the window and brenzolo-switch holding RTS for 1 s in
    turns, ROUNDS rounds of one hold each, so that each side's holds are
    spread over the same stretch of the host's load as the others'. Each
    hold begins at its side's marker (SIDES) and is judged, as its own part
    of the scenario, by judges[marker](c, part): the judge of a single 1 s
    run of that side. Each side's RTS-on errors go to the figures as
    "FIGURE holds", for check_error_ratios; any other figure a hold's judge
    files, as the median of its holds."""
    n = s.number
    turns = split_turns(s, judges)
    order = [value for value, _ in turns]
    size = len(judges)
    rounds = [set(order[i:i + size]) for i in range(0, len(order), size)]
    c.check(n, len(order) == ROUNDS * size and all(r == set(judges) for r in rounds),
            f"{ROUNDS} rounds, one hold of each in every round: "
            f"{', '.join(SIDES[v][1] for v in order) or 'none'}")
    filed = {value: {} for value in judges}
    taken = {value: 0 for value in judges}
    for value, part in turns:
        # Each hold's checks say whose hold they judged, and which.
        taken[value] += 1
        first = len(c.results)
        own, c.figures = c.figures, {}
        try:
            judges[value](c, part)
        finally:
            theirs, c.figures = c.figures, own
        c.results[first:] = [(number, passed, f"{SIDES[value][1]}, turn {taken[value]}: {text}")
                             for number, passed, text in c.results[first:]]
        for key, figure in theirs.items():
            filed[value].setdefault(key, []).append(figure)
    for value, figures in filed.items():
        figure = SIDES[value][0]
        held = figures.pop(figure, [])
        if held:
            c.figures[f"{figure} holds"] = [h - HOLD_MS for h in held]
        for key, values in figures.items():
            numbers = [v for v in values if isinstance(v, (int, float))]
            c.figures[key] = median(numbers) if numbers else None


# --- A proof ---------------------------------------------------------------------


@dataclass
class Case:
    """One scenario a proof runs on its driver: its number (the guest's
    marker), its title, and how it is judged: judge(checks, scenario)."""
    number: int
    title: str
    judge: object


def figures_lines(c):
    f = c.figures
    out = ["Figures:"]
    if "brenzolo" in f and "bare_hold" in f:
        mine, bare = f["brenzolo"] - 1000, f["bare_hold"] - 1000
        ratio = f"{mine / bare:.2f}" if bare > 0 else "n/a"
        out.append(f"    RTS on for a 1 s run: brenzolo {f['brenzolo']:.3f} ms, bare_hold "
                   f"{f['bare_hold']:.3f} ms; error {mine:+.3f} ms against {bare:+.3f} ms, "
                   f"ratio {ratio}")
    elif "brenzolo" in f:
        out.append(f"    RTS on for a 1 s run: brenzolo {f['brenzolo']:.3f} ms")
    bare, _ = hold_error(f, "bare_hold")
    for figure, side in SIDES.values():
        holds = f.get(f"{figure} holds")
        if not holds:
            continue
        mine = median(holds)
        ratio = "" if figure == "bare_hold" else f", {ratio_text(mine, bare)} times bare_hold's"
        out.append(f"    RTS-on error of {side}'s 1 s holds in turns: {mine:+.3f} ms at the "
                   f"median ({', '.join(f'{h:+.3f}' for h in holds)}){ratio}")
    if f.get("brenzolo open") is not None:
        out.append(f"    the program's open went on {fmt_ms(f['brenzolo open'])} after the "
                   f"kernel raised RTS, before its run began"
                   + (" (the median of its holds)" if "brenzolo holds" in f else ""))
    for name in sorted(k for k in f if k.startswith("fall after")):
        out.append(f"    RTS {name}: {fmt_ms(f[name])}")
    if "after re-plug" in f:
        out.append(f"    RTS on for the 1 s run after the re-plug: {f['after re-plug']:.3f} ms "
                   f"(the open went on {fmt_ms(f.get('after re-plug open'))} after "
                   f"the raise)")
    if "loss noticed" in f:
        out.append(f"    after the unplug: the program knew {f['loss noticed']:.3f} ms, the run "
                   f"was over in the window {fmt_ms(f.get('run over'))}, its message on "
                   f"screen {fmt_ms(f.get('box shown'))}")
    if "switch" in f:
        opened = f.get("switch open")
        out.append(f"    RTS on for the command's 1 s run: {f['switch']:.3f} ms"
                   + (f" (its open went on {fmt_ms(opened)} after the raise)" if opened else ""))
    if "switch" in f and "bare_hold" in f:
        mine, bare = f["switch"] - 1000, f["bare_hold"] - 1000
        ratio = f"{mine / bare:.2f}" if bare > 0 else "n/a"
        out.append(f"    RTS-on error of the command's 1 s run: {mine:+.3f} ms against bare_hold's "
                   f"{bare:+.3f} ms, ratio {ratio}")
    if "pull to detach" in f:
        out.append(f"    the adapter pulled out: the bus saw it go {fmt_ms(f['pull to detach'])} "
                   f"after, the command ended {fmt_ms(f.get('pull to exit'))} after")
    for dev, (seconds, held, start) in sorted(f.get("together", {}).items(),
                                              key=lambda item: item[1][0]):
        out.append(f"    together: {dev} RTS on {held:.3f} ms for {seconds} s asked "
                   f"(error {held - seconds * 1000:+.3f} ms), on {start:.3f} ms after the start")
    if "SIGINT fall" in f:
        rts, dtr = f["SIGINT fall"]
        out.append(f"    after SIGINT to the command: RTS fell {rts:.3f} ms after it, DTR "
                   f"{fmt_ms(dtr)}")
    if any(k.startswith("switch start") for k in f):
        out.append(f"    the command's start to RTS on: {fmt_ms(f.get('switch start run'))} "
                   f"(1 s run), {fmt_ms(f.get('switch start SIGINT'))} (the run SIGINT ended)")
    return out


# The program's RTS-on error in a 1 s run, at most this many times bare_hold's
# in the same guest: the line is on from the moment the open raised it, so
# what the program does after that must not show in the time it is on.
ERROR_RATIO = 1.5


def hold_error(f, figure):
    """A side's RTS-on error in its 1 s runs, in ms, and what it was taken
    from: "all", the median of its ROUNDS holds; "fewer", the median of
    the holds that were measured, where some were not; "one", its one run
    (a proof that ran it once); None where it ran none."""
    holds = f.get(f"{figure} holds")
    if holds:
        return median(holds), "all" if len(holds) == ROUNDS else "fewer"
    if f.get(figure) is not None:
        return f[figure] - HOLD_MS, "one"
    return None, None


def ratio_text(mine, bare):
    return f"{abs(mine) / abs(bare):.2f}" if bare else "n/a"


def check_error_ratios(c):
    """The window's and the command's 1 s runs against bare_hold's. Judged
    where bare_hold's error is the median of its ROUNDS holds, taken in turns
    with the others' (judge_turns), against the window's and the command's
    medians of theirs, or the one run of a side that ran once. A single run
    of bare_hold, or fewer holds than ROUNDS, is set beside them as a note:
    on a loaded host one such run came to 1.63 times bare_hold's on the ACM
    gadget where quieter runs of the same gave 1.16 (docs/proof.md), too
    close to the bound to judge on one run. An error of bare_hold's of zero
    leaves no room: the program's must be zero too."""
    f = c.figures
    bare, bare_from = hold_error(f, "bare_hold")
    if bare is None:
        return
    taken = {"all": f"holds, median of {ROUNDS_TEXT}", "fewer": "holds measured, their median",
             "one": "run"}
    bare_taken = {"all": f"the median of {ROUNDS_TEXT}", "fewer": "the median of those measured",
                  "one": "one run"}
    for figure, side in (SIDES[WINDOW_HOLD], SIDES[SWITCH_HOLD]):
        mine, mine_from = hold_error(f, figure)
        if mine is None:
            continue
        text = (f"{side}'s 1 s {taken[mine_from]}: RTS-on error {mine:+.3f} ms, "
                f"{ratio_text(mine, bare)} times bare_hold's {bare:+.3f} ms "
                f"({bare_taken[bare_from]})")
        if bare_from == "all" and mine_from in ("all", "one"):
            c.check(0, abs(mine) <= ERROR_RATIO * abs(bare),
                    f"{text}, at most {ERROR_RATIO:g} times")
        else:
            c.note(0, f"{text} (goal: at most {ERROR_RATIO:g})")


def run_proof(label, driver, events, cases, overall, timeline_path, c=None):
    """Judges every scenario of a proof on the events its decoder gave, writes
    the timeline and the verdict to timeline_path and stdout; overall(checks,
    markers) adds the proof's own checks on the whole run. Returns the exit
    status: 0 when every check passed. c, when given, is the Checks to fill,
    for a caller that wants the figures."""
    titles = {case.number: case.title for case in cases}
    judges = {case.number: case.judge for case in cases}
    c = c or Checks(driver)
    values = [e.value for e in events if e.kind == "marker"]
    c.check(0, GUEST_READY in values and GUEST_DONE in values,
            "the guest ran its scenarios to the end")
    ran = split_scenarios(events, titles)
    c.check(0, sorted(s.number for s in ran) == sorted(titles),
            f"every scenario ran ({len(ran)} of {len(titles)})")
    overall(c, values)

    out = [driver.title, *driver.legend, ""]
    for s in ran:
        if s.number in judges:
            judges[s.number](c, s)
        out.extend(timeline_lines(driver, s))
        out.append("  checks:")
        out.extend(f"    {VERDICT[passed]}  {text}" for number, passed, text in c.results
                   if number == s.number)
        out.append("")
    check_error_ratios(c)
    out.append("Overall:")
    out.extend(f"    {VERDICT[passed]}  {text}" for number, passed, text in c.results
               if number == 0)
    out.append("")
    out.extend(figures_lines(c))
    passed = sum(1 for r in c.results if r[1] is True)
    failed = sum(1 for r in c.results if r[1] is False)
    out.append("")
    out.append(f"{label}: {passed} passed, {failed} failed")

    text = "\n".join(out) + "\n"
    with open(timeline_path, "w") as timeline:
        timeline.write(text)
    print(text, end="")
    return 0 if failed == 0 else 1
