#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The verdict of the gadget proof (docs/gadget.md).

Reads what came out of the guest: usbmon's records, the gadget program's log
of each chip, the guest's marker log and the command's output of each run;
turns usbmon's records into line events (usbmon_decode.py), checks them
against the gadget's own log, prints a timeline per scenario with its checks,
and a table of figures per driver.

    gadget_verdict.py LOGS_DIR TIMELINE

Exits 0 when every check passed, and every chip ran every scenario.
"""

import os
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import usbmon_decode  # noqa: E402
from line_model import NINE_6  # noqa: E402

# The chips guest-init runs, in its order, and the scenarios on each.
CHIPS = ("ch340", "cp2102", "pl2303ta", "pl2303hxn", "acm")
DRIVERS = {"ch340": "ch341", "cp2102": "cp210x", "pl2303ta": "pl2303", "pl2303hxn": "pl2303",
           "acm": "cdc-acm"}
SCENARIOS = {
    "switch": "brenzolo-switch --port TTY 1, started as a new process",
    "bare": "bare_hold TTY 1000: the least a program can do, RTS held 1 s",
    "sigterm": "SIGTERM to brenzolo-switch a second into a 10 s run",
    "sigkill": "SIGKILL to brenzolo-switch a second into a 10 s run",
    "sigint": "SIGINT to brenzolo-switch, in the foreground, a second into a 10 s run",
    "pulled": "The adapter pulled out (the gadget killed) a second into a 10 s run",
}
EXIT_STATUS = {"switch": 0, "bare": 0, "sigterm": 143, "sigkill": 137, "sigint": 130,
               "pulled": 3}

# The USB proof's bounds: a run's length, and a signal's fall, which waits for
# the guest's kernel. A pulled-out adapter's news: the USB proof bounds the
# program's knowing at 100 ms; here the command's end is what shows, and it
# comes after the message and the closing.
RUN_TOLERANCE_MS = 50.0
SIGNAL_FALL_MS = 100.0
DETACH_MS = 100.0
LOST_EXIT_MS = 500.0
# On a PL2303 the driver drains for about 256 ms before its hang-up: RTS must
# have fallen at the program's own request, well before the close.
PL2303_DRAIN_MS = 200.0
LOST_MESSAGE = "non è più disponibile"


@dataclass
class Scenario:
    """One run and what was judged of it: a scenario on one chip, or one
    port of the run of eight (chip its tty, name "eight")."""
    chip: str
    name: str
    start: int = None
    end: int = None
    status: int = None
    signal: int = None
    pull: int = None
    events: list = field(default_factory=list)
    checks: list = field(default_factory=list)
    figures: dict = field(default_factory=dict)
    # A port of the run of eight: its USB bus and address, its seconds.
    bus: int = None
    dev: int = None
    seconds: int = None
    device: object = None

    @property
    def tty(self):
        return self.chip

    def check(self, what, ok, detail=""):
        self.checks.append((what, bool(ok), detail))


def scenarios_of(marks):
    found, chip, current = [], None, None
    for m in marks:
        words = m.value.split()
        if words[0] == "eight":
            break
        if words[0] == "chip":
            chip = words[1]
        elif words[0] == "scenario":
            current = Scenario(words[1], words[2])
            found.append(current)
        elif current is None:
            continue
        elif words[0] == "start":
            current.start = m.t_us
        elif words[0] == "signal":
            current.signal = m.t_us
        elif words[0] == "pull":
            current.pull = m.t_us
        elif words[0] == "status":
            current.status = int(words[1])
        elif words[0] == "end":
            current.end = m.t_us
    return found, chip


def ms(a, b):
    return (b - a) / 1000.0


def level_at(events, kind, t):
    """A line's level just after time t, from the events before it; off
    before the first."""
    level = False
    for e in events:
        if e.kind == kind and e.t_us <= t:
            level = e.value
    return level


def edges(events, kind):
    """The line's changes: (t, level), repeats dropped."""
    out, level = [], False
    for e in events:
        if e.kind == kind and e.value != level:
            level = e.value
            out.append((e.t_us, level))
    return out


def judge_run(s, device_events):
    """A run of the command or the bare program: opened once, RTS on once for
    the second asked, off before DTR, both off at the close."""
    ev = s.events
    opens = [e for e in ev if e.kind == "open"]
    closes = [e for e in ev if e.kind == "close"]
    s.check("opened once and closed once", len(opens) == 1 and len(closes) == 1,
            f"{len(opens)} opens, {len(closes)} closes")
    rts = edges(ev, "rts")
    rises = [t for t, v in rts if v]
    falls = [t for t, v in rts if not v]
    s.check("RTS on once", len(rises) == 1 and len(falls) == 1, f"edges {rts}")
    if not (rises and falls and opens and closes):
        return
    on = ms(rises[0], falls[0])
    s.figures["rts_on_ms"] = on
    s.figures["open_to_raise_ms"] = ms(opens[0].t_us, rises[0])
    s.check(f"RTS on for 1000 ms ±{RUN_TOLERANCE_MS:.0f}", abs(on - 1000) <= RUN_TOLERANCE_MS,
            f"{on:.1f} ms")
    s.check("DTR on while RTS is on",
            level_at(ev, "dtr", rises[0]) and all(
                level_at(ev, "dtr", t) for t, _ in edges(ev, "dtr") if rises[0] < t < falls[0]),
            "")
    dtr_falls = [t for t, v in edges(ev, "dtr") if not v]
    s.check("RTS down before DTR", dtr_falls and falls[0] <= dtr_falls[0],
            f"RTS {ms(s.start, falls[0]):.1f} ms, DTR "
            f"{ms(s.start, dtr_falls[0]) if dtr_falls else float('nan'):.1f} ms")
    close = closes[0].t_us
    s.check("RTS and DTR off at the close",
            not level_at(ev, "rts", close) and not level_at(ev, "dtr", close), "")
    s.figures["fall_to_close_ms"] = ms(falls[0], close)
    if DRIVERS[s.chip] == "pl2303":
        s.check(f"RTS fell at the program's request, {PL2303_DRAIN_MS:.0f} ms or more before "
                "the driver's hang-up at the close", ms(falls[0], close) >= PL2303_DRAIN_MS,
                f"{ms(falls[0], close):.1f} ms before the close")
    if s.name == "switch":
        formats = [e for e in device_events if e.kind == "format" and e.t_us <= falls[0]]
        s.check("9600 8N1 in force during the run",
                formats and formats[-1].value == NINE_6,
                f"{formats[-1].value if formats else None}")


def judge_signal(s):
    """SIGTERM or SIGKILL mid-run: RTS on until the signal, then both lines
    down within the bound and the port closed before the process is gone."""
    ev = s.events
    rts = edges(ev, "rts")
    rises = [t for t, v in rts if v]
    if s.signal is None or not rises:
        s.check("RTS on, then the signal", False, f"signal {s.signal}, edges {rts}")
        return
    s.check("RTS on from the open until the signal",
            len(rises) == 1 and not [t for t, v in rts if not v and t < s.signal], f"{rts}")
    falls = [t for t, v in rts if not v and t >= s.signal]
    dtr_falls = [t for t, v in edges(ev, "dtr") if not v and t >= s.signal]
    if not falls or not dtr_falls:
        s.check("RTS and DTR fell after the signal", False, f"{rts}")
        return
    s.figures["signal_to_rts_fall_ms"] = ms(s.signal, falls[0])
    s.figures["signal_to_dtr_fall_ms"] = ms(s.signal, dtr_falls[0])
    s.check(f"RTS fell within {SIGNAL_FALL_MS:.0f} ms of the signal",
            ms(s.signal, falls[0]) <= SIGNAL_FALL_MS, f"{ms(s.signal, falls[0]):.1f} ms")
    s.check(f"DTR fell within {SIGNAL_FALL_MS:.0f} ms of the signal",
            ms(s.signal, dtr_falls[0]) <= SIGNAL_FALL_MS, f"{ms(s.signal, dtr_falls[0]):.1f} ms")
    closes = [e.t_us for e in ev if e.kind == "close" and e.t_us >= s.signal]
    s.check("closed, with both lines off, before the process was gone",
            closes and closes[0] <= s.end and not level_at(ev, "rts", closes[0])
            and not level_at(ev, "dtr", closes[0]), "")
    if s.name == "sigkill":
        s.check("both lines fell in one request (the kernel's hang-up)", falls[0] == dtr_falls[0],
                f"RTS {ms(s.signal, falls[0]):.1f} ms, DTR {ms(s.signal, dtr_falls[0]):.1f} ms")


def judge_pulled(s, logs):
    ev = s.events
    if s.pull is None:
        s.check("the adapter pulled out mid-run", False, "no pull marker")
        return
    s.check("RTS on when the adapter was pulled out", level_at(ev, "rts", s.pull), "")
    detach = [e.t_us for e in ev if e.kind == "detach"]
    s.check(f"the bus saw it go within {DETACH_MS:.0f} ms",
            detach and ms(s.pull, detach[0]) <= DETACH_MS,
            f"{ms(s.pull, detach[0]) if detach else float('nan'):.1f} ms")
    after = [e for e in ev if e.kind == "request" and str(e.value).startswith("after the unplug")]
    s.check("no request to the gone device", not after, "; ".join(str(e.value) for e in after))
    if detach:
        s.figures["pull_to_detach_ms"] = ms(s.pull, detach[0])
    if s.end is not None:
        s.figures["pull_to_exit_ms"] = ms(s.pull, s.end)
        s.check(f"the command ended within {LOST_EXIT_MS:.0f} ms of the unplug",
                ms(s.pull, s.end) <= LOST_EXIT_MS, f"{ms(s.pull, s.end):.1f} ms")
    text = ""
    for suffix in (".out", ".err"):
        path = os.path.join(logs, f"{s.chip}-pulled{suffix}")
        if os.path.exists(path):
            text += open(path, encoding="utf-8", errors="replace").read()
    s.figures["message"] = text.strip()
    s.check(f'one message "{LOST_MESSAGE}"', text.count(LOST_MESSAGE) == 1 and text.count(
        "\n") <= 1, repr(text.strip()))


def eight_of(marks):
    """The run of eight: its ports, each with its bus, device and seconds,
    and its start and end."""
    ports, start, end, inside = {}, None, None, False
    for m in marks:
        words = m.value.split()
        if words[0] == "eight":
            inside = True
        elif not inside:
            continue
        elif words[0] == "port":
            ports[words[1]] = Scenario(words[1], "eight", bus=int(words[2]), dev=int(words[3]),
                                       seconds=int(words[4]))
        elif words[0] == "start":
            start = m.t_us
        elif words[0] == "status" and words[1] in ports:
            ports[words[1]].status = int(words[2])
        elif words[0] == "end":
            end = m.t_us
    return list(ports.values()), start, end


def judge_port(p, start, end, device_events):
    """One of the eight: its own run and nothing else on its lines."""
    p.events = [e for e in device_events if start <= e.t_us <= end]
    p.check("exit status 0", p.status == 0, f"{p.status}")
    opens = [e for e in p.events if e.kind == "open"]
    closes = [e for e in p.events if e.kind == "close"]
    p.check("opened once and closed once", len(opens) == 1 and len(closes) == 1,
            f"{len(opens)} opens, {len(closes)} closes")
    rts = edges(p.events, "rts")
    rises = [t for t, v in rts if v]
    falls = [t for t, v in rts if not v]
    p.check("RTS on once", len(rises) == 1 and len(falls) == 1, f"edges {rts}")
    if rises and falls and opens and closes:
        on = ms(rises[0], falls[0])
        p.figures.update(rts_on_ms=on, start_to_raise_ms=ms(start, rises[0]))
        p.check(f"RTS on for {p.seconds * 1000} ms ±{RUN_TOLERANCE_MS:.0f}",
                abs(on - p.seconds * 1000) <= RUN_TOLERANCE_MS, f"{on:.1f} ms")
        p.check("RTS and DTR off at the close", not level_at(p.events, "rts", closes[0].t_us)
                and not level_at(p.events, "dtr", closes[0].t_us), "")
    # Nothing on the lines but its own run: no line set outside its open and
    # close, from its plugging in to the end.
    outside = [e for e in device_events if e.kind in ("rts", "dtr") and e.t_us <= end
               and not any(o.t_us <= e.t_us <= c.t_us for o, c in zip(opens, closes))
               and e.value]
    p.check("no line raised but by its own run", not outside,
            "; ".join(f"{e.kind} at {e.t_us}" for e in outside))


def main(argv):
    if len(argv) != 3:
        print("usage: gadget_verdict.py LOGS_DIR TIMELINE", file=sys.stderr)
        return 2
    logs, timeline_path = argv[1], argv[2]

    def lines(name):
        path = os.path.join(logs, name)
        return open(path, encoding="utf-8", errors="replace").readlines() \
            if os.path.exists(path) else []

    events, devices = usbmon_decode.decode(lines("usbmon.txt"))
    marks = usbmon_decode.read_marks(lines("marks.log"))
    scenarios, _ = scenarios_of(marks)
    out, failures, passes = [], 0, 0

    def say(text=""):
        out.append(text)

    stats = "".join(lines("usbmon-stats.txt")).strip()
    say(f"usbmon: {stats}")
    general = []
    general.append(("usbmon lost no record", "text_lost 0" in stats, stats))
    figures = {}
    eight = next((m.t_us for m in marks if m.value == "eight"), None)
    for chip in CHIPS:
        mine = [d for d in devices if d.name == chip and (eight is None or d.attached < eight)]
        general.append((f"{chip}: attached once", len(mine) == 1, f"{len(mine)} devices"))
        if not mine:
            continue
        device = mine[0]
        answered = usbmon_decode.read_gadget_log(lines(f"gadget-{chip}.log"))
        agreement = usbmon_decode.cross_check(device, answered)
        general.append((f"{chip}: usbmon and the gadget's own log agree ({len(agreement.pairs)} "
                        f"requests in both, {len(agreement.unseen)} OUT requests gadgetfs "
                        "dropped before the gadget read them)",
                        not agreement.problems, "; ".join(agreement.problems[:3])))
        late = [t - x.t_done for x, t in agreement.pairs if not x.setup[0] & 0x80]
        figures.setdefault(chip, {})["gadget_late_max_ms"] = max(late, default=0) / 1000.0
        figures[chip]["gadget_unseen"] = len(agreement.unseen)
        # Never on by accident: RTS is on only while a run holds the port.
        dev_events = [e for e in events if e.device == device.label]
        held, bad = False, []
        for e in dev_events:
            if e.kind == "open":
                held = True
            elif e.kind == "close":
                held = False
            elif e.kind in ("rts", "dtr") and e.value and not held:
                bad.append(f"{e.kind} on at {e.t_us}")
        general.append((f"{chip}: RTS and DTR on only while the port is open", not bad,
                        "; ".join(bad)))
        for s in (s for s in scenarios if s.chip == chip):
            s.events = [e for e in dev_events if s.start <= e.t_us <= (s.end or s.start)]
            s.check(f"exit status {EXIT_STATUS[s.name]}", s.status == EXIT_STATUS[s.name],
                    f"{s.status}")
            if s.name in ("switch", "bare"):
                judge_run(s, dev_events)
            elif s.name in ("sigterm", "sigkill", "sigint"):
                judge_signal(s)
            elif s.name == "pulled":
                judge_pulled(s, logs)
            for k, v in s.figures.items():
                figures[chip][f"{s.name}.{k}"] = v
        ran = {s.name for s in scenarios if s.chip == chip and s.end is not None}
        general.append((f"{chip}: every scenario ran", ran == set(SCENARIOS),
                        f"missing {sorted(set(SCENARIOS) - ran)}"))

    for what, ok, detail in general:
        say(f"  [{'ok' if ok else 'FAILED'}] {what}" + (f": {detail}" if detail and not ok else ""))
        passes, failures = passes + ok, failures + (not ok)
    for s in scenarios:
        say()
        say(f"== {s.chip} ({DRIVERS.get(s.chip, '?')}) {s.name}: {SCENARIOS.get(s.name, '')}")
        for e in sorted([e for e in s.events if e.kind != "wire"]
                        + [m for m in marks if s.start <= m.t_us <= (s.end or 0)],
                        key=lambda e: e.t_us):
            value = "" if e.value is None else e.value
            say(f"  {ms(s.start, e.t_us):9.1f} ms  {e.kind:<8} {value}")
        for what, ok, detail in s.checks:
            say(f"  [{'ok' if ok else 'FAILED'}] {what}" + (f": {detail}" if detail else ""))
            passes, failures = passes + ok, failures + (not ok)

    ports, start, end = eight_of(marks)
    general8 = [("the run of eight ran", len(ports) == 8 and start is not None and end is not None,
                 f"{len(ports)} ports, start {start}, end {end}")]
    for p in ports:
        candidates = [d for d in devices if (d.bus, d.dev) == (p.bus, p.dev)
                      and eight is not None and d.attached is not None]
        p.device = candidates[-1] if candidates else None
        if p.device is None or start is None or end is None:
            p.check("its device found in the records", False, f"bus {p.bus} device {p.dev}")
            continue
        judge_port(p, start, end, [e for e in events if e.device == p.device.label])
    gadget8 = [d for d in devices if d.name == "ch340" and eight is not None
               and d.attached > eight]
    if gadget8:
        agreement = usbmon_decode.cross_check(
            gadget8[0], usbmon_decode.read_gadget_log(lines("gadget-eight-ch340.log")))
        general8.append(("the eight's CH340: usbmon and the gadget's own log agree "
                         f"({len(agreement.pairs)} requests in both, {len(agreement.unseen)} "
                         "OUT requests unseen)",
                         not agreement.problems, "; ".join(agreement.problems[:3])))
    say()
    say("== Eight adapters at once: eight brenzolo-switch runs started together, 1 to 8 s")
    for what, ok, detail in general8:
        say(f"  [{'ok' if ok else 'FAILED'}] {what}" + (f": {detail}" if detail and not ok else ""))
        passes, failures = passes + ok, failures + (not ok)
    for p in ports:
        name = p.device.label if p.device else "?"
        say(f"  -- {p.tty} ({name}), {p.seconds} s")
        for e in p.events:
            if e.kind in ("open", "close") or (e.kind == "rts"):
                say(f"  {ms(start, e.t_us):9.1f} ms  {e.kind:<8} {'' if e.value is None else e.value}")
        for what, ok, detail in p.checks:
            say(f"  [{'ok' if ok else 'FAILED'}] {what}" + (f": {detail}" if detail else ""))
            passes, failures = passes + ok, failures + (not ok)
    say()
    say("== Figures of the eight (ms)")
    say(f"  {'port':<14}{'device':<16}{'asked':>8}{'RTS on':>10}{'error':>8}{'start→raise':>13}")
    for p in ports:
        f = p.figures
        say(f"  {p.tty:<14}{p.device.label if p.device else '?':<16}{p.seconds * 1000:>8}"
            + (f"{f['rts_on_ms']:>10.1f}{f['rts_on_ms'] - p.seconds * 1000:>8.1f}"
               f"{f['start_to_raise_ms']:>13.1f}" if f else ""))

    say()
    say("== Figures (ms)")
    columns = [("switch RTS on", "switch.rts_on_ms"), ("bare RTS on", "bare.rts_on_ms"),
               ("error ratio", None), ("open→raise", "switch.open_to_raise_ms"),
               ("fall→close", "switch.fall_to_close_ms"),
               ("SIGTERM→fall", "sigterm.signal_to_rts_fall_ms"),
               ("SIGKILL→fall", "sigkill.signal_to_rts_fall_ms"),
               ("SIGINT→fall", "sigint.signal_to_rts_fall_ms"),
               ("pull→detach", "pulled.pull_to_detach_ms"), ("pull→exit", "pulled.pull_to_exit_ms"),
               ("gadget late", "gadget_late_max_ms"), ("unseen", "gadget_unseen")]
    say("  " + f"{'chip (driver)':<22}" + "".join(f"{c:>14}" for c, _ in columns))
    for chip in CHIPS:
        f = figures.get(chip, {})
        cells = []
        for _, key in columns:
            if key is None:
                a, b = f.get("switch.rts_on_ms"), f.get("bare.rts_on_ms")
                cells.append(f"{(a - 1000) / (b - 1000):.2f}" if a and b and b != 1000 else "-")
            else:
                cells.append(f"{f[key]:.1f}" if key in f else "-")
        say("  " + f"{chip + ' (' + DRIVERS[chip] + ')':<22}" + "".join(f"{c:>14}" for c in cells))
    say()
    say(f"gadget: {passes} passed, {failures} failed")
    text = "\n".join(out) + "\n"
    with open(timeline_path, "w", encoding="utf-8") as f:
        f.write(text)
    print(text, end="")
    return 0 if failures == 0 and scenarios else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
