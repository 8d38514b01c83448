#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The UART proof's verdict: the 8250 driver's scenarios, judged on the model.

Decodes QEMU's trace of the 16550 registers (tests/proof/qemu_uart.py) into
the line model (tests/proof/line_model.py), and judges each scenario that
guest-init runs on it. Nothing that ran inside the guest is believed: only
the register writes the emulated hardware received, and the guest's markers
that date what it did.

    uart_cases.py TRACE TIMELINE

Exits 0 when every check passed.
"""

import os
import sys

# The model is read from the source tree, which stays as it was checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "proof"))

import line_model as m  # noqa: E402
import qemu_uart  # noqa: E402

COM1, COM2 = "COM 1", "COM 2"
UARTS = {0x2F8: COM1, 0x3E8: COM2}
THREE = m.Format(300.0, "N", 8, "1")

DRIVER = m.Driver(
    title="brenzolo on emulated 16550 UARTs (8250): what the lines did, from QEMU's trace",
    legend=["(times in ms from each scenario's start marker; COM 1 is ttyS1 at 0x2f8,",
            " COM 2 is ttyS2 at 0x3e8)"],
    describe={
        "open": ("opened (the driver enables the UART's interrupt: OUT2 on)", None),
        "close": ("closed (the driver disables the UART's interrupt: OUT2 off)", None),
    },
    # A register write costs next to nothing: the run is what the program
    # makes of it.
    run_tolerance_ms=20.0,
    sees_data=True,
    every_line_request=False,
    one_request="register write",
)


def on(dev, judge, *args, **kwargs):
    """A scenario judged by judge on dev, where no flow control may show at
    all: the 8250 brings none in at the open."""
    def judged(c, s):
        judge(c, s, dev, *args, **kwargs)
        m.check_no_flow_anywhere(c, s, dev)
    return judged


def com2_chosen(c, s):
    m.check_untouched(c, s, COM1)
    on(COM2, m.judge_run, THREE)(c, s)


def refused_mid_run(c, s):
    """A refusal in the middle of a run changes nothing on the line."""
    n = s.number
    run = m.check_open_run(c, s, COM1, stop_marker=m.STOP, stop_bound=m.CLICK_FALL_MS)
    refused = s.marker(m.REFUSED_START)
    if run and refused:
        start, end = run
        quiet = [e for e in s.events if e.device == COM1 and refused <= e.t_us < s.marker(m.STOP)
                 and e.kind in ("dtr", "rts", "open", "close")]
        c.check(n, not quiet and start < refused,
                f"{COM1}: after the refusal nothing changed on the line "
                f"({len(quiet)} edges) and the port stayed open")
        c.check(n, (end - start) / 1000 > 2000 + 1000,
                f"{COM1}: RTS held {(end - start) / 1000:.3f} ms, past the 2 s the run was "
                f"started with and the 1.5 s in the box")
    m.check_no_flow_anywhere(c, s, COM1)
    m.check_end_state(c, s, COM1)


def no_hang_up_then_killed(c, s):
    """stty's own open and close, with HUPCL cleared: the kernel must leave the
    lines on, or the proof could not tell a program that sets HUPCL from one
    that does not. Then SIGKILL to the program."""
    done = s.marker(m.NO_HANG_UP_SET)
    opens = [o for o in s.opens(COM1) if done and o[1] and o[1] < done]
    ok = len(opens) == 1 and s.state_at(COM1, "dtr", done) and s.state_at(COM1, "rts", done)
    c.check(s.number, ok,
            "control: stty opened and closed COM 1 with HUPCL cleared, and the kernel left "
            "DTR and RTS on after the close")
    on(COM1, m.judge_signal, True, after=done)(c, s)


def switch(interrupted):
    return on(COM1, m.judge_switch, interrupted, others=[(COM2, m.check_untouched)])


def in_turns(c, s):
    """bare_hold, the window (one process for its five) and the command,
    each holding RTS for 1 s on COM 1 in turns, five rounds."""
    m.judge_turns(c, s, {m.BARE_HOLD: on(COM1, m.judge_bare),
                         m.WINDOW_HOLD: on(COM1, m.judge_run, figure="brenzolo"),
                         m.SWITCH_HOLD: switch(False)})
    m.check_untouched(c, s, COM2)


def run_alone(c, s):
    on(COM1, m.judge_run, figure="brenzolo")(c, s)
    m.check_untouched(c, s, COM2)


CASES = [
    m.Case(1, "A run of 1 s on COM 1", run_alone),
    m.Case(2, "COM 2 chosen, then a run of 1 s", com2_chosen),
    m.Case(3, "STOP in the middle of a 5 s run", on(COM1, m.judge_click, m.STOP)),
    m.Case(4, "Reset in the middle of a 5 s run", on(COM1, m.judge_click, m.RESET)),
    m.Case(5, 'A refusal ("1.5", START) in the middle of a 2 s run, then STOP',
           refused_mid_run),
    m.Case(6, "SIGTERM to the real program in the middle of a 10 s run",
           on(COM1, m.judge_signal, False)),
    m.Case(7, "SIGKILL to the real program in the middle of a 10 s run, device as it comes",
           on(COM1, m.judge_signal, True)),
    m.Case(8, "SIGKILL to the real program in the middle of a run, after stty -hupcl",
           no_hang_up_then_killed),
    m.Case(9, "The yardstick and the program in turns: bare_hold, the window's run of 1 s and "
              "brenzolo-switch 1, five rounds", in_turns),
    m.Case(33, "SIGINT to brenzolo-switch in the middle of a 10 s run", switch(True)),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    decoded = qemu_uart.decode(sys.argv[1], UARTS)

    def overall(c, markers):
        c.check(0, decoded.format_checks > 0 and not decoded.mismatches,
                f"the line formats decoded here agree with QEMU's own "
                f"({decoded.format_checks} format writes compared, "
                f"{len(decoded.mismatches)} disagreements)")

    return m.run_proof("uart", DRIVER, decoded.events, CASES, overall, sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
