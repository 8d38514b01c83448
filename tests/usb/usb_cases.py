#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The USB proof's verdict: the ftdi_sio driver's scenarios, judged on the
model.

Decodes QEMU's trace of the emulated FTDI adapters (tests/proof/qemu_usb.py)
into the line model (tests/proof/line_model.py), and judges each scenario
that guest-init runs on it. The guest's markers date what the guest did;
beyond that, only what the adapters received is believed.

    usb_cases.py TRACE QMP_LOG DATA_DIR TIMELINE

DATA_DIR holds the files QEMU wrote each adapter's received data to. Exits 0
when every check passed.
"""

import os
import sys

# The model is read from the source tree, which stays as it was checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "proof"))

import line_model as m  # noqa: E402
import qemu_usb  # noqa: E402

# Which adapter sits on which root port, as run-usb-proof and usb_hands.py
# plug them; adapter' is the first plugged back.
ADAPTER, BACK, OTHER = "adapter", "adapter'", "other"
PORTS = {"1": ADAPTER, "2": OTHER}
DATA_FILES = {ADAPTER: "adapter-data.bin", OTHER: "other-data.bin"}

DRIVER = m.Driver(
    title="brenzolo on an emulated FTDI adapter (ftdi_sio): what the lines did, from QEMU's "
          "trace",
    legend=["(times in ms from each scenario's start marker; adapter is COM 1's, on root port 1;",
            " adapter' is the same adapter plugged back; other is the one plugged in meanwhile)"],
    describe={
        "open": ("opened (the driver's open resets the chip)", None),
        "close": ("closed (the driver stops its reads on the bulk-in endpoint)", None),
        "attach": ("plugged in", None),
        "detach": ("pulled out", None),
    },
    # The kernel raises RTS as the device opens, and everything the open does
    # after that is inside the run, which on this driver is QSerialPort's
    # termios writes, three or four USB control requests each, all emulated:
    # 6-10 ms on a quiet host, 18-26 ms at times on a busy one (reported as
    # the open's work after the raise). The bound says the run ended at its
    # time, not a tick or a second away from it; how exact it is, is the
    # figures' and the bench's to say.
    run_tolerance_ms=50.0,
    # What the adapters were given to send goes to files, not to the trace.
    sees_data=False,
    where_width=9,
)


def switch(interrupted):
    def judged(c, s):
        m.judge_switch(c, s, BACK, interrupted,
                       others=[(OTHER, lambda c, s, d: m.check_never_driven(c, s, d, "ttyUSB0"))])
    return judged


def in_turns(c, s):
    """bare_hold, the window (one process for its five) and the command,
    each holding RTS for 1 s on COM 1 (ttyUSB0) in turns, five rounds."""
    m.judge_turns(c, s, {m.BARE_HOLD: lambda c, s: m.judge_bare(c, s, ADAPTER),
                         m.WINDOW_HOLD: lambda c, s: m.judge_run(c, s, ADAPTER, figure="brenzolo"),
                         m.SWITCH_HOLD: lambda c, s: m.judge_switch(c, s, ADAPTER, False)})
    c.check(s.number, s.marker(m.COMMANDS_OK) is not None and s.marker(m.COMMANDS_FAILED) is None,
            "the window's process ended with status 0")


CASES = [
    m.Case(1, "In turns on COM 1 (/dev/ttyUSB0): bare_hold, the window's run of 1 s and "
              "brenzolo-switch 1, five rounds", in_turns),
    m.Case(3, "STOP in the middle of a 5 s run", lambda c, s: m.judge_click(c, s, ADAPTER, m.STOP)),
    m.Case(4, "SIGTERM to the real program in the middle of a 10 s run",
           lambda c, s: m.judge_signal(c, s, ADAPTER, False)),
    m.Case(5, "SIGKILL to the real program in the middle of a 10 s run",
           lambda c, s: m.judge_signal(c, s, ADAPTER, True)),
    m.Case(6, "The adapter pulled out mid-run, another plugged in, the adapter plugged back "
              "(as ttyUSB1) and a 1 s run on the same COM 1, bound by its by-id link",
           lambda c, s: m.judge_pulled_out(c, s, ADAPTER, BACK, OTHER)),
    m.Case(7, "brenzolo-switch 1: a run of 1 s from the command on COM 1, bound by its by-id link",
           switch(False)),
    m.Case(8, "SIGINT to brenzolo-switch in the middle of a 10 s run on the same COM 1",
           switch(True)),
]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    events = qemu_usb.decode(sys.argv[1], PORTS)

    def overall(c, markers):
        for dev, name in DATA_FILES.items():
            path = os.path.join(sys.argv[3], name)
            size = os.path.getsize(path) if os.path.exists(path) else None
            c.check(0, size == 0, f"no data sent to the {dev} ({size} bytes received)")
        c.check(0, m.BY_ID_MOVED in markers, "the adapter came back as ttyUSB1, as the guest saw it")
        with open(sys.argv[2]) as qmp:
            hands = qmp.read().split("\n")
        c.check(0, sum(1 for h in hands if " done " in h) == 3,
                "the host's hands pulled the adapter out and plugged two in, as asked")

    return m.run_proof("usb", DRIVER, events, CASES, overall, sys.argv[4])


if __name__ == "__main__":
    sys.exit(main())
