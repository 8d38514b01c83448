#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The QEMU decoders' own test, without a guest: the same made-up trace in the
form each QEMU writes must give the same events, for a decoder that read only
one form would find no scenario in the other's trace."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import qemu_trace  # noqa: E402
import qemu_uart  # noqa: E402
import qemu_usb  # noqa: E402
from line_model import GUEST, LineEvent  # noqa: E402

# 2026-12-26T02:11:48.780695Z, as seconds since the epoch.
SECONDS = 1798251108


def pid_form(seconds, micro, text):
    return f"16659@{seconds}.{micro:06d}:{text}\n"


def iso_form(seconds, micro, text):
    stamp = f"2026-12-26T02:11:{48 + seconds - SECONDS:02d}"
    return f"{stamp}{f'.{micro:06d}' if micro else ''}Z {text}\n"


def decoded(decode, lines, *args):
    with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as trace:
        trace.writelines(lines)
    try:
        return decode(trace.name, *args)
    finally:
        os.unlink(trace.name)


class TestQemuTrace(unittest.TestCase):
    def test_both_forms_give_the_same_microsecond(self):
        text = "serial_write write addr 0x07 val 0x81"
        for micro in (780695, 5, 0):
            with self.subTest(micro=micro):
                expected = (SECONDS * 1_000_000 + micro, text + "\n")
                self.assertEqual(qemu_trace.split(pid_form(SECONDS, micro, text)), expected)
                self.assertEqual(qemu_trace.split(iso_form(SECONDS, micro, text)), expected)

    def test_a_zone_other_than_utc_is_taken_back_to_utc(self):
        t, _ = qemu_trace.split("2026-12-26T03:11:48.000001+01:00 x\n")
        self.assertEqual(t, SECONDS * 1_000_000 + 1)
        t, _ = qemu_trace.split("2026-12-26T01:41:48.000001-0030 x\n")
        self.assertEqual(t, SECONDS * 1_000_000 + 1)

    def test_an_undated_line_is_no_event(self):
        self.assertIsNone(qemu_trace.split("qemu-system-x86_64: terminating on signal 15\n"))
        self.assertIsNone(qemu_trace.split("2026-12-26T02:11:48.7806"))

    def test_the_uart_decoder_reads_both_forms_alike(self):
        writes = [
            (0, "memory_region_ops_write cpu 0 mr 0x5 addr 0x3ff value 0x81 size 1 name 'serial'"),
            (10, "memory_region_ops_write cpu 0 mr 0x6 addr 0x2fc value 0xb size 1 name 'serial'"),
            (20, "memory_region_ops_write cpu 0 mr 0x6 addr 0x2fc value 0x0 size 1 name 'serial'"),
        ]
        by_form = [decoded(qemu_uart.decode, [form(SECONDS, 700 + d, text) for d, text in writes],
                           {0x2F8: "COM 1"}).events for form in (pid_form, iso_form)]
        self.assertEqual(by_form[0], by_form[1])
        self.assertIn(LineEvent(SECONDS * 1_000_000 + 700, GUEST, "marker", 0x81), by_form[0])
        self.assertIn(LineEvent(SECONDS * 1_000_000 + 710, "COM 1", "rts", True), by_form[0])
        self.assertIn(LineEvent(SECONDS * 1_000_000 + 720, "COM 1", "rts", False), by_form[0])

    def test_the_usb_decoder_reads_both_forms_alike(self):
        old = [pid_form(SECONDS, 100, "serial_write write addr 0x07 val 0x81"),
               pid_form(SECONDS, 200, "usb_port_detach bus 0, port 1"),
               pid_form(SECONDS + 1, 0, "serial_write write addr 0x07 val 0x40")]
        new = [iso_form(SECONDS, 100, "serial_write [0x07] <- 0x81"),
               iso_form(SECONDS, 200, "usb_port_detach bus 0, port 1"),
               iso_form(SECONDS + 1, 0, "serial_write [0x07] <- 0x40")]
        expected = [LineEvent(SECONDS * 1_000_000 + 100, GUEST, "marker", 0x81),
                    LineEvent(SECONDS * 1_000_000 + 200, "adapter", "detach"),
                    LineEvent((SECONDS + 1) * 1_000_000, GUEST, "marker", 0x40)]
        for lines in (old, new):
            self.assertEqual(decoded(qemu_usb.decode, lines, {"1": "adapter"}), expected)

    def test_a_plug_logged_twice_is_one_plug_however_far_apart(self):
        attach = "usb_port_attach bus 0, port 1, devspeed full, portspeed full+high+super"
        reset = "usb_serial_handle_control dev 0:1 got control 0x4000, value 0x0"
        for apart in (40, 1500, 250_000):
            with self.subTest(apart_us=apart):
                lines = [pid_form(SECONDS, 100, attach),
                         pid_form(SECONDS, 100 + apart, attach),
                         pid_form(SECONDS + 1, 0, "usb_xhci_slot_address slotid 1, port 1"),
                         pid_form(SECONDS + 1, 10, reset),
                         pid_form(SECONDS + 2, 0, "usb_port_detach bus 0, port 1"),
                         pid_form(SECONDS + 3, 0, attach),
                         pid_form(SECONDS + 3, 0 + apart, attach),
                         pid_form(SECONDS + 4, 0, "usb_xhci_slot_address slotid 1, port 1"),
                         pid_form(SECONDS + 4, 10, reset)]
                events = decoded(qemu_usb.decode, lines, {"1": "adapter"})
                self.assertEqual([(e.device, e.kind) for e in events if e.kind != "wire"],
                                 [("adapter", "attach"), ("adapter", "open"),
                                  ("adapter", "detach"), ("adapter'", "attach"),
                                  ("adapter'", "open")])


if __name__ == "__main__":
    unittest.main()
