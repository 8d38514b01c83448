#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The taskbar's request for attention at a run's end, as a Wayland
compositor takes it: sway, headless, marks a window that asked through
xdg-activation-v1 as urgent, and that is read from its tree.

    test_window_attention.py wayland DESKTOP_CHILD [unittest arguments]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import pump, until  # noqa: E402

PLATFORM = CHILD = None
DESKTOP = None


def view():
    """sway's node of the window."""
    return DESKTOP.sway_window()


class AttentionAtTheEnd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        global DESKTOP
        DESKTOP = desktop.Desktop(PLATFORM)

    @classmethod
    def tearDownClass(cls):
        DESKTOP.end()

    def run_to_its_end(self, window):
        window.control("Text1").queryEditableText().setTextContents("1")
        until(lambda: window.control("Text1").queryText().getText(0, -1) == "1", "the box")
        action = window.control("Command1").queryAction()
        action.doAction([action.getName(i) for i in range(action.nActions)].index("Press"))
        until(lambda: window.control("Shape1").description == "porta aperta", "the run")
        window.ask("advance 1")
        until(lambda: window.control("Shape1").description == "porta chiusa", "the end")
        until(lambda: DESKTOP.notifications.notices, "the notification")

    def test_only_a_window_not_in_front_asks(self):
        for case, elsewhere, urgent in [("behind", True, True), ("in front", False, False)]:
            with self.subTest(case):
                del DESKTOP.notifications.notices[:]
                DESKTOP.sway("workspace 1")
                window = desktop.Window(DESKTOP, CHILD)
                self.addCleanup(window.end)
                until(lambda: view() and view()["focused"], "the window in front")
                self.assertEqual(window.ask("active"), ["yes"])
                if elsewhere:
                    # The user has gone to another workspace, as to other work.
                    DESKTOP.sway("workspace 2")
                    until(lambda: window.ask("active") == ["no"], "the window behind")
                self.run_to_its_end(window)
                if urgent:
                    until(lambda: view()["urgent"], "the window urgent")
                    # Until the user comes back to it.
                    DESKTOP.sway("workspace 1")
                    until(lambda: not view()["urgent"], "the window no longer urgent")
                else:
                    pump(0.5)
                    self.assertFalse(view()["urgent"])
                window.end()


def main():
    global PLATFORM, CHILD
    if len(sys.argv) < 3 or sys.argv[1] != "wayland":
        sys.exit("usage: test_window_attention.py wayland DESKTOP_CHILD [unittest arguments]")
    PLATFORM, CHILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
