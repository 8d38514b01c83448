#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The gadget proof's verdict: brenzolo-switch and bare_hold on the ch341,
cp210x, pl2303 (TA and HXN) and cdc-acm drivers, and eight adapters at once,
judged on the model.

Decodes usbmon's records (usbmon_decode.py) into the line model
(tests/proof/line_model.py), turns the guest's marker log into the model's
markers, and judges each chip's scenarios with the model's judges, one
Driver a chip; then the run of eight. What is usbmon's own (it lost no
record, the gadget's log agrees with it) is checked beside its decoder.

    gadget_cases.py LOGS_DIR OUT_DIR

writes OUT_DIR/gadget-CHIP-timeline.txt for each chip, -eight- for the
eight, and OUT_DIR/gadget-timeline.txt, all of them with the table of
figures. Exits 0 when every check passed.
"""

import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "proof")]

import line_model as m  # noqa: E402
import usbmon_decode  # noqa: E402

# The chips guest-init runs, in its order, and their Linux drivers.
CHIPS = {"ch340": "ch341", "cp2102": "cp210x", "pl2303ta": "pl2303", "pl2303hxn": "pl2303",
         "acm": "cdc-acm"}
# The scenarios on each chip, in guest-init's order: the name its markers
# give, the title, the exit status expected of the program.
SCENARIOS = [
    ("turns", "In turns, five rounds: bare_hold TTY 1000 (the least a program can do), a run "
              "of 1 s from the window on COM 1 (the guest driver's clicks, one process for the "
              "five) and brenzolo-switch --port TTY 1, each a new process", 0),
    ("stop", "STOP in the middle of a 5 s run from the window", 0),
    # SIGTERM quits the window as Quit does.
    ("wsigterm", "SIGTERM to the window a second into a 10 s run", 0),
    ("wsigkill", "SIGKILL to the window a second into a 10 s run", 137),
    ("sigterm", "SIGTERM to brenzolo-switch a second into a 10 s run", 143),
    ("sigkill", "SIGKILL to brenzolo-switch a second into a 10 s run", 137),
    ("sigint", "SIGINT to brenzolo-switch, in the foreground, a second into a 10 s run", 130),
    ("pulled", "The adapter pulled out (the gadget killed) a second into a 10 s run", 3),
    ("back", "The adapter plugged back (the gadget started again) and brenzolo-switch --port "
             "/dev/serial/by-id/LINK 1 on it", 0),
    ("wpulled", "The adapter plugged back pulled out again a second into a 10 s run from the "
                "window on its by-id link", 0),
]
WINDOW = ("stop", "wsigterm", "wsigkill", "wpulled")
# In the scenario of turns, whose turn a "hold" mark gives, and whether the
# exit status after it is the command's (or bare_hold's, or the window's).
HOLDS = {"bare": (m.BARE_HOLD, False), "window": (m.WINDOW_HOLD, False),
         "switch": (m.SWITCH_HOLD, True)}
# A chip's scenario numbers: one for each scenario, so that every chip's fit
# below the model's SCENARIO_END; the run of eight is the last number.
EIGHT = m.SCENARIO_END - 1
LOST_MESSAGE = "non è più disponibile"
# On a PL2303 the driver drains for about 256 ms before its close reaches the
# wire: 268-317 ms after the program's last line request in seventeen runs
# on this guest. RTS must have fallen at least 200 ms before the close; DTR's
# fall may come up to 350 ms before it, room for a busy host as elsewhere.
PL2303_CLOSE_MS = (200.0, 350.0)


def number(chip, name):
    return list(CHIPS).index(chip) * len(SCENARIOS) + [n for n, _, _ in SCENARIOS].index(name) + 1


def back(chip):
    """The chip plugged back: a device of its own in the model, as the FTDI
    proof's adapter'."""
    return chip + "'"


def driver(title, legend, late_close_ms=None):
    return m.Driver(
        title=title, legend=legend,
        describe={"open": ("opened (the driver's reads on bulk-in begin)", None),
                  "close": ("closed (the driver kills its reads)", None),
                  "attach": ("plugged in", None), "detach": ("pulled out (seen gone)", None)},
        # As on ftdi_sio: the open's work after the kernel's raise is inside
        # the run, a few emulated control requests.
        run_tolerance_ms=50.0,
        # usbmon sees the bulk-out data, but it is not decoded; nor is each
        # driver's own encoding of flow control.
        sees_data=False, sees_flow=False,
        late_close_ms=late_close_ms, where_width=10)


def chip_driver(chip):
    return driver(f"brenzolo and brenzolo-switch on an emulated {chip} ({CHIPS[chip]}): what the lines did, "
                  "from usbmon",
                  ["(times in ms from each scenario's start marker; the chip made by the gadget "
                   "program on dummy_hcd and gadgetfs)"],
                  PL2303_CLOSE_MS if CHIPS[chip] == "pl2303" else None)


def markers(marks):
    """The guest's marker log in the model's markers; the exit status of each
    scenario (by number; in the scenario of turns, a list of each hold's
    side and status, the window's after its last) and of each of the eight
    (by tty); the eight's ports: tty -> (bus, address, seconds)."""
    events, statuses, ports = [], {}, {}
    current, window, side = None, False, None
    for mark in marks:
        words, t = mark.value.split(), mark.t_us

        def put(value):
            events.append(m.LineEvent(t, m.GUEST, "marker", value))
        if words[0] == "ready":
            put(m.GUEST_READY)
        elif words[0] == "done":
            put(m.GUEST_DONE)
        elif words[0] == "scenario":
            current, window, side = number(words[1], words[2]), words[2] in WINDOW, None
            put(current)
        elif words[0] == "hold":
            side = words[1]
            value, switch = HOLDS[side]
            window = not switch
            put(value)
        elif words[0] == "marker":
            # The guest driver's own, in the model's values.
            put(int(words[1], 0))
        elif words[0] == "eight":
            current = EIGHT
            put(EIGHT)
        elif words[0] == "port":
            ports[words[1]] = (int(words[2]), int(words[3]), int(words[4]))
        elif words[0] == "start":
            put(m.START)
        elif words[0] == "signal":
            put(m.SIGNAL)
        elif words[0] == "pull":
            put(m.PULLED_OUT)
        elif words[0] == "status" and len(words) == 3:
            statuses[words[1]] = int(words[2])
        elif words[0] == "status":
            status = int(words[1])
            if side is None:
                statuses[current] = status
            else:
                statuses.setdefault(current, []).append((side, status))
            put(m.PROCESS_GONE)
            if window:
                put(m.COMMANDS_OK if status == 0 else m.COMMANDS_FAILED)
            else:
                put({0: m.SWITCH_OK, 130: m.SWITCH_INTERRUPTED, 3: m.SWITCH_LOST}.get(
                    status, m.SWITCH_OTHER))
        elif words[0] == "end":
            put(m.SCENARIO_END)
    return events, statuses, ports


def cases(chip, statuses, logs):
    def status(name, expected):
        def check(c, s):
            got = statuses.get(s.number)
            c.check(s.number, got == expected, f"exit status {got} (expected {expected})")
        return check

    def in_turns(c, s):
        def switch(c, part):
            m.judge_switch(c, part, chip, False)
            c.figures["switch open to raise"], c.figures["switch fall to close"] = \
                fall_close(part)

        m.judge_turns(c, s, {m.BARE_HOLD: lambda c, part: m.judge_bare(c, part, chip),
                             m.WINDOW_HOLD: lambda c, part: m.judge_run(c, part, chip,
                                                                        figure="brenzolo"),
                             m.SWITCH_HOLD: switch})
        got = {}
        for side, status in statuses.get(s.number, []):
            got.setdefault(side, []).append(status)
        expected = {"bare": [0] * m.ROUNDS, "window": [0], "switch": [0] * m.ROUNDS}
        c.check(s.number, got == expected,
                "exit statuses: " + "; ".join(f"{side} {' '.join(map(str, got.get(side, [])))}"
                                              for side in expected)
                + " (expected 0 from each of bare_hold's and the command's holds, and from "
                  "the window at its end)")

    def signalled(killed, expected, window=False):
        def judged(c, s):
            m.judge_signal(c, s, chip, killed,
                           start_bound_ms=m.WINDOW_START_MS if window else m.SWITCH_START_MS)
            status("", expected)(c, s)
            if window:
                # The window's fall, apart from the command's after it.
                key = f"fall after {'SIGKILL' if killed else 'SIGTERM'}"
                c.figures["window " + key] = c.figures.pop(key, None)
        return judged

    def told(name):
        text = ""
        for suffix in (".out", ".err"):
            path = os.path.join(logs, f"{chip}-{name}{suffix}")
            if os.path.exists(path):
                text += open(path, encoding="utf-8", errors="replace").read()
        return text

    def pulled(c, s):
        m.judge_switch_lost(c, s, chip)
        text = told("pulled")
        c.check(s.number, text.count(LOST_MESSAGE) == 1 and text.count("\n") <= 1,
                f'one message "{LOST_MESSAGE}": {text.strip()!r}')

    def window_pulled(c, s):
        m.judge_pulled_out(c, s, back(chip))
        status("wpulled", 0)(c, s)
        text = told("wpulled")
        c.check(s.number, text.count(LOST_MESSAGE) == 1,
                f'the window\'s one message "{LOST_MESSAGE}": {text.strip()!r}')

    def fall_close(s):
        opens = s.opens(chip)
        rises = [e.t_us for e in s.of(chip, "rts") if e.value]
        falls = [e.t_us for e in s.of(chip, "rts") if not e.value]
        if len(opens) != 1 or not rises or not falls or opens[0][1] is None:
            return None, None
        return (rises[0] - opens[0][0]) / 1000, (opens[0][1] - falls[-1]) / 1000

    def stop(c, s):
        m.judge_click(c, s, chip, m.STOP)
        status("stop", 0)(c, s)

    def plugged_back(c, s):
        # judge_switch files its figures as the command's run; these are the
        # run's after the re-plug, and the first run's stay.
        first = {key: c.figures.pop(key) for key in ("switch", "switch open", "switch start run")
                 if key in c.figures}
        c.check(s.number, s.of(back(chip), "attach"), f"{back(chip)}: plugged back")
        m.judge_switch(c, s, back(chip), False)
        c.figures["after re-plug"] = c.figures.pop("switch", None)
        c.figures.update(first)

    judges = {"turns": in_turns, "stop": stop,
              "wsigterm": signalled(False, 0, window=True),
              "wsigkill": signalled(True, 137, window=True),
              "sigterm": signalled(False, 143),
              "sigkill": signalled(True, 137),
              "sigint": lambda c, s: m.judge_switch(c, s, chip, True), "pulled": pulled,
              "back": plugged_back, "wpulled": window_pulled}
    return [m.Case(number(chip, name), f"{chip} {name}: {title}", judges[name])
            for name, title, _ in SCENARIOS]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    logs, out = sys.argv[1], sys.argv[2]

    def lines(name):
        path = os.path.join(logs, name)
        return open(path, encoding="utf-8", errors="replace").readlines() \
            if os.path.exists(path) else []

    events, devices = usbmon_decode.decode(lines("usbmon.txt"))
    marks = usbmon_decode.read_marks(lines("marks.log"))
    guest, statuses, ports = markers(marks)
    eight_at = next((e.t_us for e in guest if e.value == EIGHT), None)
    stats = "".join(lines("usbmon-stats.txt")).strip()
    ends = [e for e in guest if e.value in (m.GUEST_READY, m.GUEST_DONE)]

    def own(number):
        """The guest's markers of one scenario, and its start and end."""
        inside, result = False, list(ends)
        for e in guest:
            if e.value == number:
                inside = True
            if inside and e not in ends:
                result.append(e)
            if inside and e.value == m.SCENARIO_END:
                break
        return result

    status, texts, figures = 0, [], {}
    for chip in CHIPS:
        mine = [d for d in devices if d.name == chip
                and (eight_at is None or d.attached < eight_at)]
        chip_events = []
        for d, name in zip(mine, (chip, back(chip))):
            chip_events += [m.LineEvent(e.t_us, name, e.kind, e.value)
                            for e in usbmon_decode.device_events(d)]
        numbers = [number(chip, name) for name, _, _ in SCENARIOS]
        chip_events = sorted(chip_events + [e for n in numbers for e in own(n)
                                            if e not in ends] + ends, key=lambda e: e.t_us)

        def overall(c, _markers, chip=chip, mine=mine):
            if chip == list(CHIPS)[0]:
                c.check(0, "text_lost 0" in stats, f"usbmon lost no record ({stats})")
            c.check(0, len(mine) == 2,
                    f"{chip}: plugged in, then plugged back ({len(mine)} devices)")
            late, unseen = [], 0
            for d, name, log in zip(mine, (chip, back(chip)), ("", "-back")):
                agreement = usbmon_decode.cross_check(
                    d, usbmon_decode.read_gadget_log(lines(f"gadget-{chip}{log}.log")))
                c.check(0, not agreement.problems,
                        f"{name}: usbmon and the gadget's own log agree ({len(agreement.pairs)} "
                        f"requests in both, {len(agreement.unseen)} OUT requests gadgetfs "
                        f"dropped before the gadget read them)"
                        + "".join(f"; {p}" for p in agreement.problems[:3]))
                late += [t - x.t_done for x, t in agreement.pairs if not x.setup[0] & 0x80]
                unseen += len(agreement.unseen)
                m.check_raised_only_open(c, 0, chip_events, name)
            c.figures["gadget late"] = max(late, default=0) / 1000
            c.figures["gadget unseen"] = unseen

        c = m.Checks(chip_driver(chip))
        path = os.path.join(out, f"gadget-{chip}-timeline.txt")
        status |= m.run_proof(f"gadget {chip}", c.driver, chip_events,
                              cases(chip, statuses, logs), overall, path, c)
        figures[chip] = c.figures
        texts.append(path)

    # The run of eight: each port's device by its bus and address, the
    # devices plugged in for it.
    named = {}
    for tty, (bus, address, _) in ports.items():
        found = [d for d in devices if (d.bus, d.dev) == (bus, address)
                 and eight_at is not None and d.attached is not None]
        if found:
            named[tty] = found[-1]
    eight_events = sorted(
        [m.LineEvent(e.t_us, tty.removeprefix("/dev/"), e.kind, e.value)
         for tty, d in named.items() for e in usbmon_decode.device_events(d)]
        + [e for e in own(EIGHT) if e not in ends] + ends, key=lambda e: e.t_us)
    # ftdi_sio sends no baud rate when the tty's is the one it had, so usbmon
    # never sees an FTDI's format whole; on the others it is judged.
    runs = [(tty.removeprefix("/dev/"), seconds,
             None if tty in named and named[tty].driver == "ftdi_sio" else m.NINE_6)
            for tty, (_, _, seconds) in ports.items()]

    def eight_overall(c, _markers):
        c.check(0, len(ports) == 8 and len(named) == 8,
                f"eight ports, each with its device in the records ({len(ports)}, {len(named)})")
        for tty in ports:
            c.check(0, statuses.get(tty) == 0,
                    f"{tty}: exit status {statuses.get(tty)} (expected 0)")
        ch340 = [d for d in devices if d.name == "ch340" and eight_at is not None
                 and d.attached > eight_at]
        if c.check(0, ch340, "the eight's CH340 in the records"):
            agreement = usbmon_decode.cross_check(
                ch340[0], usbmon_decode.read_gadget_log(lines("gadget-eight-ch340.log")))
            c.check(0, not agreement.problems,
                    f"the eight's CH340: usbmon and the gadget's own log agree "
                    f"({len(agreement.pairs)} requests in both, {len(agreement.unseen)} OUT "
                    f"requests unseen)" + "".join(f"; {p}" for p in agreement.problems[:3]))

    eight_driver = driver("Eight adapters at once: eight brenzolo-switch runs started together, "
                          "1 to 8 s, from usbmon",
                          [f"  {tty}: {d.label}" for tty, d in named.items()])
    c = m.Checks(eight_driver)
    path = os.path.join(out, "gadget-eight-timeline.txt")
    status |= m.run_proof(
        "gadget eight", eight_driver, eight_events,
        [m.Case(EIGHT, "eight brenzolo-switch runs started together, 1 to 8 s",
                lambda c, s: m.judge_together(c, s, runs))], eight_overall, path, c)
    texts.append(path)

    table = ["Figures (ms)"]
    # The 1 s runs' figures are their medians of five, in turns; each ratio
    # is of the RTS-on errors, the window's or the command's over bare_hold's.
    columns = [("window RTS on", "brenzolo"), ("STOP→fall", "fall after STOP clicked"),
               ("w SIGTERM→fall", "window fall after SIGTERM"),
               ("w SIGKILL→fall", "window fall after SIGKILL"),
               ("switch RTS on", "switch"), ("bare RTS on", "bare_hold"),
               ("window ratio", ("brenzolo", "bare_hold")),
               ("switch ratio", ("switch", "bare_hold")),
               ("open→raise", "switch open to raise"), ("fall→close", "switch fall to close"),
               ("SIGTERM→fall", "fall after SIGTERM"), ("SIGKILL→fall", "fall after SIGKILL"),
               ("SIGINT→fall", "SIGINT fall"), ("pull→detach", "pull to detach"),
               ("pull→exit", "pull to exit"), ("re-plug RTS on", "after re-plug"),
               ("w pull→knew", "loss noticed"),
               ("gadget late", "gadget late"),
               ("unseen", "gadget unseen")]
    table.append("  " + f"{'chip (driver)':<22}" + "".join(f"{name:>16}" for name, _ in columns))
    for chip, f in figures.items():
        cells = []
        for _, key in columns:
            value = f.get(key)
            if isinstance(key, tuple):
                mine, bare = (m.hold_error(f, figure)[0] for figure in key)
                cells.append("-" if mine is None or bare is None else m.ratio_text(mine, bare))
            elif key in ("brenzolo", "switch", "bare_hold"):
                error = m.hold_error(f, key)[0]
                cells.append("-" if error is None else f"{m.HOLD_MS + error:.1f}")
            elif isinstance(value, tuple):
                cells.append(f"{value[0]:.1f}")
            else:
                cells.append("-" if value is None else f"{value:.1f}")
        table.append("  " + f"{chip + ' (' + CHIPS[chip] + ')':<22}"
                     + "".join(f"{cell:>16}" for cell in cells))
    table.append("")
    table.append("Figures of the eight (ms)")
    table.append(f"  {'port':<10}{'device':<12}{'asked':>8}{'RTS on':>10}{'error':>8}"
                 f"{'start→raise':>13}")
    for tty, (seconds, held, start) in sorted(c.figures.get("together", {}).items(),
                                              key=lambda item: item[1][0]):
        label = named[f"/dev/{tty}"].label if f"/dev/{tty}" in named else "?"
        table.append(f"  {tty:<10}{label:<12}{seconds * 1000:>8}{held:>10.1f}"
                     f"{held - seconds * 1000:>8.1f}{start:>13.1f}")
    table.append("")
    table.append(f"gadget: {'every check passed' if status == 0 else 'FAILED'}")
    text = "\n".join(table) + "\n"
    with open(os.path.join(out, "gadget-timeline.txt"), "w", encoding="utf-8") as summary:
        summary.write("The gadget proof's timelines: "
                      + ", ".join(os.path.basename(p) for p in texts) + "\n\n" + text)
    print(text, end="")
    return status


if __name__ == "__main__":
    sys.exit(main())
