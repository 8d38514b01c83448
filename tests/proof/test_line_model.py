#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The line model's own test, without a guest: a made-up witness's events for
each way a run can go wrong, and the verdict the model must give on them.
Each proof's checks are the model's, so a check here that could not fail
would not fail in any proof either."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import line_model as m  # noqa: E402

DEV = "dev"
DRIVER = m.Driver(title="test", legend=[], describe={}, run_tolerance_ms=20.0, sees_data=True)


def run(rts_on_ms=1000.0, dtr_falls_first=False, hang_up=False, format=m.NINE_6,
        flow=m.FLOW_NONE, data=False, left_open=False, stop_late_ms=None, close_late_ms=0.2,
        stalled_open_ms=None, raised_late_ms=0.0, asked_before_raise=False):
    """The events of one scenario (number 1): START, the open, a run of
    rts_on_ms, the close; in µs from 0.

    stalled_open_ms: the driver's open is seen done that long after it began,
    the kernel's raise after that; raised_late_ms: the lines rise that long
    after the open is done; asked_before_raise: the device was asked
    something between the open's end and the rise."""
    done = 110_000 + int((stalled_open_ms or 0) * 1000)
    on = done + 20 + int(raised_late_ms * 1000)
    e = [m.LineEvent(0, m.GUEST, "marker", 1),
         m.LineEvent(100_000, m.GUEST, "marker", m.START),
         m.LineEvent(110_000, DEV, "open", None if stalled_open_ms is None else done),
         m.LineEvent(done + 10, DEV, "format", format),
         m.LineEvent(done + 10, DEV, "flow", flow),
         m.LineEvent(on, DEV, "wire", m.MODEM_LINES),
         m.LineEvent(on, DEV, "dtr", True),
         m.LineEvent(on, DEV, "rts", True)]
    if asked_before_raise:
        e.insert(3, m.LineEvent(done + 10, DEV, "wire", "SET_LINE_CODING"))
    off = on + int(rts_on_ms * 1000)
    if data:
        e.append(m.LineEvent(500_000, DEV, "data", 0x41))
    if stop_late_ms is not None:
        e.append(m.LineEvent(off - int(stop_late_ms * 1000), m.GUEST, "marker", m.STOP))
    if hang_up:
        e += [m.LineEvent(off, DEV, "rts", False), m.LineEvent(off, DEV, "dtr", False)]
    elif dtr_falls_first:
        e += [m.LineEvent(off - 100, DEV, "dtr", False), m.LineEvent(off, DEV, "rts", False)]
    else:
        e += [m.LineEvent(off, DEV, "rts", False), m.LineEvent(off + 100, DEV, "dtr", False)]
    if not left_open:
        e.append(m.LineEvent(off + int(close_late_ms * 1000), DEV, "close"))
    e.append(m.LineEvent(off + 300_000, m.GUEST, "marker", m.SCENARIO_END))
    return m.split_scenarios(e, {1: "a run"})[0]


def failed(scenario, judge, driver=DRIVER):
    c = m.Checks(driver)
    judge(c, scenario)
    return [text for _, passed, text in c.results if passed is False]


class TestLineModel(unittest.TestCase):
    def test_a_run_as_asked_passes_every_check(self):
        self.assertEqual(failed(run(), lambda c, s: m.judge_run(c, s, DEV)), [])

    def test_each_fault_fails_its_check(self):
        judge = lambda c, s: m.judge_run(c, s, DEV)  # noqa: E731
        rows = [
            ("RTS on for", run(rts_on_ms=1030)),
            ("RTS down before DTR", run(dtr_falls_first=True)),
            ("line format during the run", run(format=m.Format(300.0, "N", 8, "1"))),
            ("flow control during the run", run(flow="RTS/CTS")),
            ("no data sent", run(data=True)),
            ("closed", run(left_open=True)),
            ("DTR on while open", run(raised_late_ms=m.OPEN_SEQUENCE_MS + 5)),
            # Late after the open's end and not the kernel's raise: the device
            # was asked something first.
            ("DTR on while open", run(stalled_open_ms=2, raised_late_ms=m.OPEN_SEQUENCE_MS + 5,
                                      asked_before_raise=True)),
        ]
        for row, (check, scenario) in enumerate(rows):
            with self.subTest(check, row=row):
                self.assertTrue(any(check in text for text in failed(scenario, judge)),
                                failed(scenario, judge))

    def test_an_open_stalled_in_the_kernel_is_not_the_programs(self):
        # Under emulation the guest's kernel can stall halfway through its
        # open, or after it and before its raise, the first request after it.
        judge = lambda c, s: m.judge_run(c, s, DEV)  # noqa: E731
        late = m.OPEN_SEQUENCE_MS + 5
        for stalled, raised_late in ((late, 0.0), (2, late)):
            with self.subTest(stalled=stalled, raised_late=raised_late):
                self.assertEqual(
                    failed(run(stalled_open_ms=stalled, raised_late_ms=raised_late), judge), [])

    def test_a_fall_after_a_click_is_bounded(self):
        judge = lambda c, s: m.judge_click(c, s, DEV, m.STOP)  # noqa: E731
        self.assertEqual(failed(run(rts_on_ms=3000, stop_late_ms=5), judge), [])
        self.assertTrue(failed(run(rts_on_ms=3000, stop_late_ms=m.CLICK_FALL_MS + 5), judge))

    def test_a_kill_must_drop_both_lines_at_once(self):
        s = run(hang_up=True)
        c = m.Checks(DRIVER)
        m.check_open_run(c, s, DEV, together=True)
        self.assertTrue(all(passed for _, passed, _ in c.results if passed is not None))
        c = m.Checks(DRIVER)
        m.check_open_run(c, run(), DEV, together=True)
        self.assertFalse(all(passed for _, passed, _ in c.results if passed is not None))

    def test_a_device_written_to_is_not_untouched(self):
        s = run()
        s.events.append(m.LineEvent(200_000, "other", "wire", "LCR"))
        c = m.Checks(DRIVER)
        m.check_untouched(c, s, "other")
        self.assertEqual([p for _, p, _ in c.results], [False])

    def test_a_late_close_must_find_rts_down_already(self):
        # pl2303 drains before its close: RTS must have fallen at the
        # program's request, long before; the close's own hang-up is too late.
        late = m.Driver(title="test", legend=[], describe={}, run_tolerance_ms=20.0,
                        sees_data=True, late_close_ms=(200.0, 300.0))
        judge = lambda c, s: m.judge_run(c, s, DEV)  # noqa: E731
        self.assertEqual(failed(run(close_late_ms=270), judge, late), [])
        self.assertTrue(any("before the driver's late close" in text
                            for text in failed(run(), judge, late)))
        self.assertTrue(failed(run(close_late_ms=270), judge))

    def test_a_line_raised_while_closed_is_seen(self):
        s = run()
        c = m.Checks(DRIVER)
        m.check_raised_only_open(c, 1, s.events, DEV)
        self.assertEqual([p for _, p, _ in c.results], [True])
        s.events.insert(1, m.LineEvent(50_000, DEV, "rts", True))
        c = m.Checks(DRIVER)
        m.check_raised_only_open(c, 1, s.events, DEV)
        self.assertEqual([p for _, p, _ in c.results], [False])

    def test_a_pulled_out_command_asks_nothing_of_the_gone_device(self):
        def lost(request_after):
            e = [m.LineEvent(0, m.GUEST, "marker", 1),
                 m.LineEvent(100_000, m.GUEST, "marker", m.START),
                 m.LineEvent(110_000, DEV, "open"),
                 m.LineEvent(110_010, DEV, "format", m.NINE_6),
                 m.LineEvent(110_010, DEV, "flow", m.FLOW_NONE),
                 m.LineEvent(110_020, DEV, "dtr", True),
                 m.LineEvent(110_020, DEV, "rts", True),
                 m.LineEvent(1_100_000, m.GUEST, "marker", m.PULLED_OUT),
                 m.LineEvent(1_103_000, DEV, "detach"),
                 m.LineEvent(1_160_000, m.GUEST, "marker", m.PROCESS_GONE),
                 m.LineEvent(1_160_000, m.GUEST, "marker", m.SWITCH_LOST),
                 m.LineEvent(1_200_000, m.GUEST, "marker", m.SCENARIO_END)]
            if request_after:
                e.insert(9, m.LineEvent(1_120_000, DEV, "wire", m.MODEM_LINES))
            return m.split_scenarios(e, {1: "pulled"})[0]
        judge = lambda c, s: m.judge_switch_lost(c, s, DEV)  # noqa: E731
        self.assertEqual(failed(lost(False), judge), [])
        self.assertTrue(any("no request reached" in text for text in failed(lost(True), judge)))

    def test_together_each_run_its_own_seconds(self):
        s = run()
        judge = lambda secs: lambda c, s: m.judge_together(  # noqa: E731
            c, s, [(DEV, secs, m.NINE_6)])
        self.assertEqual(failed(s, judge(1)), [])
        self.assertTrue(any("RTS on for" in text for text in failed(s, judge(2))))

    def test_the_error_is_bounded_by_bare_holds(self):
        def verdicts(figures):
            c = m.Checks(DRIVER)
            c.figures.update(figures)
            m.check_error_ratios(c)
            return [(passed, text) for _, passed, text in c.results]
        bare = [1.3, 1.3, 1.2, 1.3, 1.3]
        cases = [
            # Five holds of each side by side: judged on their medians, one
            # slow hold no matter.
            ({"switch": 1000.7, "bare_hold holds": bare}, [True]),
            ({"switch": 1002.1, "bare_hold holds": bare}, [False]),
            ({"brenzolo holds": [1.2, 1.1, 9.0, 1.2, 1.2], "bare_hold holds": bare}, [True]),
            ({"brenzolo holds": [2.1, 2.2, 2.0, 2.1, 2.1], "bare_hold holds": bare}, [False]),
            # The command's holds too, each side on its own median, and the
            # holds before a single run of the same side.
            ({"switch holds": [1.9, 0.4, 1.8, 1.8, 1.8], "bare_hold holds": bare}, [True]),
            ({"switch holds": [2.0, 1.7, 9.9, 2.0, 2.0], "bare_hold holds": bare}, [False]),
            # Two quick holds of bare_hold's among five do not make its
            # median: the first three alone came to 1.58 times.
            ({"switch holds": [3.4, 2.9, 3.2, 3.5, 3.1],
              "bare_hold holds": [1.7, 2.0, 3.8, 3.3, 3.4]}, [True]),
            ({"brenzolo holds": [1.0, 1.1, 1.2, 1.1, 1.1],
              "switch holds": [2.0, 2.1, 0.3, 2.0, 2.0], "bare_hold holds": bare}, [True, False]),
            ({"brenzolo holds": [2.0, 2.1, 0.3, 2.0, 2.0],
              "switch holds": [1.0, 1.1, 1.2, 1.1, 1.1], "bare_hold holds": bare}, [False, True]),
            ({"switch holds": [1.0, 1.1, 1.2, 1.1, 1.1], "switch": 1009.0,
              "bare_hold holds": bare},
             [True]),
            # An error below bare_hold's, or early, is as far off as its size.
            ({"switch holds": [-1.9, -1.8, -2.0, -1.9, -1.9], "bare_hold holds": bare}, [True]),
            ({"switch holds": [-2.1, -2.2, -2.0, -2.1, -2.1], "bare_hold holds": bare}, [False]),
            # A single run of each: a note, whatever its size.
            ({"brenzolo": 1008.6, "switch": 1001.2, "bare_hold": 1001.7}, [None, None]),
            ({"brenzolo": 1009.0, "switch": 1009.0}, []),  # no yardstick, nothing to judge
            # The program's holds against one run of bare_hold, or three
            # holds of it (the rest not measured): noted, not judged.
            ({"brenzolo holds": [9.0, 9.0, 9.0, 9.0, 9.0], "bare_hold": 1001.2}, [None]),
            ({"switch holds": [9.0, 9.0, 9.0, 9.0, 9.0],
              "bare_hold holds": [1.3, 1.2, 1.3]}, [None]),
        ]
        for figures, expected in cases:
            with self.subTest(figures=figures):
                got = verdicts(figures)
                self.assertEqual([passed for passed, _ in got], expected, got)

    def test_a_bare_error_of_zero_leaves_no_room(self):
        # No ratio to take: judged, the program's error must be none either;
        # noted, the ratio is said to be none.
        cases = [
            ({"switch holds": [0.0] * 5, "bare_hold holds": [0.0] * 5}, True),
            ({"switch holds": [0.2, 0.1, 0.3, 0.2, 0.2], "bare_hold holds": [0.0] * 5}, False),
            ({"switch": 1000.4, "bare_hold": 1000.0}, None),
        ]
        for figures, expected in cases:
            with self.subTest(figures=figures):
                c = m.Checks(DRIVER)
                c.figures.update(figures)
                m.check_error_ratios(c)
                self.assertEqual([(p, "n/a" in text) for _, p, text in c.results],
                                 [(expected, True)], c.results)


def turns(held, order=None):
    """A scenario (number 1) of holds taken in turns: held maps each side's
    marker to the RTS-on ms of its holds, taken in the order given (by
    default in rounds, each in SIDES's order); each hold's events as its
    side's program makes them, 2 s apart."""
    order = order or list(m.SIDES) * len(held[m.BARE_HOLD])
    taken = {value: list(times) for value, times in held.items()}
    e = [m.LineEvent(0, m.GUEST, "marker", 1)]
    t = 100_000
    for value in order:
        e.append(m.LineEvent(t, m.GUEST, "marker", value))
        if value != m.BARE_HOLD:
            e.append(m.LineEvent(t + 1_000, m.GUEST, "marker", m.START))
        on = t + 10_020
        off = on + int(taken[value].pop(0) * 1000)
        e += [m.LineEvent(t + 10_000, DEV, "open")]
        if value != m.BARE_HOLD:
            e += [m.LineEvent(t + 10_010, DEV, "format", m.NINE_6),
                  m.LineEvent(t + 10_010, DEV, "flow", m.FLOW_NONE)]
        e += [m.LineEvent(on, DEV, "dtr", True), m.LineEvent(on, DEV, "rts", True),
              m.LineEvent(off, DEV, "rts", False), m.LineEvent(off + 100, DEV, "dtr", False),
              m.LineEvent(off + 200, DEV, "close")]
        if value == m.SWITCH_HOLD:
            e += [m.LineEvent(off + 50_000, m.GUEST, "marker", m.PROCESS_GONE),
                  m.LineEvent(off + 50_000, m.GUEST, "marker", m.SWITCH_OK)]
        t += 2_000_000
    e.append(m.LineEvent(t, m.GUEST, "marker", m.SCENARIO_END))
    return m.split_scenarios(e, {1: "holds"})[0]


JUDGES = {m.BARE_HOLD: lambda c, s: m.judge_bare(c, s, DEV),
          m.WINDOW_HOLD: lambda c, s: m.judge_run(c, s, DEV, figure="brenzolo"),
          m.SWITCH_HOLD: lambda c, s: m.judge_switch(c, s, DEV, False)}


class TestHoldsInTurns(unittest.TestCase):
    def judged(self, scenario):
        c = m.Checks(DRIVER)
        m.judge_turns(c, scenario, JUDGES)
        m.check_error_ratios(c)
        return c

    def test_each_side_judged_on_its_median(self):
        c = self.judged(turns({m.BARE_HOLD: [1001.3, 1001.2, 1001.4, 1001.3, 1001.3],
                               m.WINDOW_HOLD: [1001.0, 1009.0, 1000.9, 1001.0, 1001.0],
                               m.SWITCH_HOLD: [1001.9, 1001.6, 1001.7, 1001.7, 1001.7]}))
        self.assertEqual([t for _, p, t in c.results if p is False], [])
        for key, errors in (("bare_hold holds", [1.3, 1.2, 1.4, 1.3, 1.3]),
                            ("brenzolo holds", [1.0, 9.0, 0.9, 1.0, 1.0]),
                            ("switch holds", [1.9, 1.6, 1.7, 1.7, 1.7])):
            self.assertEqual([round(h, 3) for h in c.figures[key]], errors)
        ratios = [(p, t) for n, p, t in c.results if n == 0]
        self.assertEqual([p for p, _ in ratios], [True, True], ratios)
        # A single run's figure is not left among them as if one had run.
        self.assertNotIn("switch", c.figures)
        self.assertNotIn("bare_hold", c.figures)

    def test_a_side_over_the_ratio_fails(self):
        c = self.judged(turns({m.BARE_HOLD: [1001.3, 1001.2, 1001.4, 1001.3, 1001.3],
                               m.WINDOW_HOLD: [1001.0, 1001.1, 1000.9, 1001.0, 1001.0],
                               m.SWITCH_HOLD: [1002.1, 1002.0, 1009.0, 1002.1, 1002.1]}))
        failed = [t for _, p, t in c.results if p is False]
        self.assertEqual(len(failed), 1, failed)
        self.assertIn("the command's 1 s holds, median of five", failed[0])

    def test_each_hold_is_judged_as_a_run(self):
        c = self.judged(turns({m.BARE_HOLD: [1001.3, 1001.2, 1001.4, 1001.3, 1001.3],
                               m.WINDOW_HOLD: [1001.0, 1031.0, 1000.9, 1001.0, 1001.0],
                               m.SWITCH_HOLD: [1001.9, 1001.6, 1001.7, 1001.7, 1001.7]}))
        self.assertEqual([t for _, p, t in c.results if p is False],
                         ["the window, turn 2: dev: RTS on for 1031.000 ms (1000 ms asked, ±20)"])

    def test_the_turns_must_be_taken_in_rounds(self):
        rows = {
            "one side after another": [m.BARE_HOLD] * m.ROUNDS + [m.WINDOW_HOLD] * m.ROUNDS
                                      + [m.SWITCH_HOLD] * m.ROUNDS,
            "a hold short": [m.BARE_HOLD, m.WINDOW_HOLD, m.SWITCH_HOLD] * (m.ROUNDS - 1)
                            + [m.BARE_HOLD, m.WINDOW_HOLD],
        }
        for name, order in rows.items():
            with self.subTest(name):
                held = {value: [1001.0] * order.count(value) for value in m.SIDES}
                c = self.judged(turns(held, order))
                self.assertTrue(any("rounds, one hold of each" in t for _, p, t in c.results
                                    if p is False), c.results)

    def test_a_side_with_fewer_holds_is_noted_not_judged(self):
        order = ([m.BARE_HOLD, m.WINDOW_HOLD, m.SWITCH_HOLD] * (m.ROUNDS - 1)
                 + [m.BARE_HOLD, m.WINDOW_HOLD])
        held = {value: [1001.0] * order.count(value) for value in m.SIDES}
        c = self.judged(turns(held, order))
        ratios = [(p, t) for n, p, t in c.results if n == 0]
        self.assertEqual([p for p, _ in ratios], [True, None], ratios)


if __name__ == "__main__":
    unittest.main()
