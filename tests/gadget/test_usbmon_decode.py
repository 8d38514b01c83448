#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The usbmon decoder's own test, without a guest: records in usbmon's text
form, cut down from a gadget run, and the line events they must give."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "proof"))

import usbmon_decode  # noqa: E402

# An emulated ACM adapter at address 10 of bus 1: its device descriptor.
ENUMERATED = [
    "ffff88801faae480 1000000 S Ci:1:010:0 s 80 06 0100 0000 0012 18 <",
    "ffff88801faae480 1000600 C Ci:1:010:0 0 18 = 12010002 02000040 83044057 00020102 0301",
]


def read(tag, t, event="S", status=None):
    rest = "-115 1024 <" if event == "S" else f"{status} 0"
    return f"{tag} {t} {event} Bi:1:010:1 {rest}"


def raise_lines(t_submit, t_done, value="0003"):
    return [f"ffff88801fade9c0 {t_submit} S Co:1:010:0 s 21 22 {value} 0000 0000 0",
            f"ffff88801fade9c0 {t_done} C Co:1:010:0 0 0"]


def opened(stall_us, raise_after_us=112):
    """An open: the driver's first four reads, a stall in the guest's kernel,
    twelve more reads, its raise, one read back with data and resubmitted;
    the close kills what is still out."""
    t = 2_000_000
    lines = [read(f"r{i:02}", t + 10 * i) for i in range(4)]
    after = t + 30 + stall_us
    lines += [read(f"r{i:02}", after + 5 * (i - 4)) for i in range(4, 16)]
    last = after + 5 * 11
    lines += raise_lines(last + raise_after_us, last + raise_after_us + 830)
    lines += [read("r00", 3_000_000, "C", 0), read("r00", 3_000_010)]
    lines += [read(f"r{i:02}", 4_000_000 + i, "C", -2) for i in range(16)]
    return lines, t, last


def events(lines, *kinds):
    found, _ = usbmon_decode.decode(ENUMERATED + lines)
    return [(e.t_us, e.kind, e.value) for e in found if e.kind in kinds]


class TestUsbmonDecode(unittest.TestCase):
    def test_an_open_is_done_with_its_first_reads(self):
        for stall_us in (0, 25_000):
            with self.subTest(stall_us=stall_us):
                lines, t, last = opened(stall_us)
                # The resubmitted read after the first completion is not the
                # open's, nor does a read killed at the close reopen it.
                self.assertEqual(events(lines, "open", "close"),
                                 [(t, "open", last), (4_000_000, "close", None)])


if __name__ == "__main__":
    unittest.main()
