#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The real window as a screen reader reaches it: through at-spi2-core's
accessibility bus and registry, on a real display server (Xvfb, or sway
headless for Wayland), every piece started and ended here (desktop.py).

    test_window_bus.py x11|wayland DESKTOP_CHILD [unittest arguments]

Each case starts its own window: Form1 over the recording engine and a
clock the case moves (tests/support/desktop_child.cpp).
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import WAIT, pump, until  # noqa: E402

PLATFORM = CHILD = None

# What every control says of itself before anything is done: design name,
# role, name, description, states it has, states it has not, actions. Roles
# by at-spi's number: their names change between versions ("push button" in
# Debian 12's, "button" in 13's).
ALWAYS = {"enabled", "sensitive", "showing", "visible"}
CONTROLS = [
    ("Label2", "LABEL", "Quanti secondi vuoi temporizzare? Scrivili nel riquadro!", "",
     ALWAYS | {"read only"}, {"focusable"}, []),
    ("Text1", "TEXT", "Secondi da temporizzare", "",
     ALWAYS | {"editable", "focusable"}, {"read only"}, ["SetFocus"]),
    ("Shape1", "FILLER", "Spia della porta", "porta chiusa", ALWAYS, {"focusable"}, []),
    ("Label4", "LABEL", "Secondi trascorsi", "", ALWAYS | {"read only"}, {"focusable"}, []),
    ("Label1", "LABEL", "Secondi trascorsi", "", ALWAYS, {"editable", "focusable"}, []),
    ("Command1", "PUSH_BUTTON", "START", "", ALWAYS | {"focusable"}, set(), ["Press", "SetFocus"]),
    ("Command2", "PUSH_BUTTON", "STOP", "", ALWAYS | {"focusable"}, set(), ["Press", "SetFocus"]),
    ("Command4", "PUSH_BUTTON", "Reset", "", ALWAYS | {"focusable"}, set(), ["Press", "SetFocus"]),
    ("Command3", "PUSH_BUTTON", "Quit", "", ALWAYS | {"focusable"}, set(), ["Press", "SetFocus"]),
    ("Label3", "LABEL", "Porta seriale del PC", "", ALWAYS | {"read only"}, {"focusable"}, []),
    ("Option1", "RADIO_BUTTON", "COM 1",
     "/dev/fake1\nnon collegato",
     ALWAYS | {"focusable", "checked"}, set(), ["Toggle", "SetFocus"]),
    ("Option2", "RADIO_BUTTON", "COM 2",
     "/dev/fake2\nnon collegato",
     ALWAYS | {"focusable"}, {"checked"}, ["Toggle", "SetFocus"]),
]


def role_of(name):
    return getattr(desktop.pyatspi, "ROLE_" + name)


def below(node):
    """Every node under node, depth first."""
    for child in node:
        yield child
        yield from below(child)


def states(node):
    return {desktop.pyatspi.stateToString(s) for s in node.getState().getStates()}


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press(node, name):
    action = node.queryAction()
    action.doAction(actions(node).index(name))


def text(node):
    return node.queryText().getText(0, -1)


class Announcements:
    """The events the tree sends, as a screen reader hears them: (type, the
    source's name, what the event carries)."""

    KINDS = ["object:text-changed", "object:state-changed", "focus:",
             "object:property-change:accessible-description",
             "object:property-change:accessible-name",
             "object:property-change:accessible-value", "window:create"]

    def __init__(self):
        self.heard = []
        self.sources = []
        for kind in self.KINDS:
            desktop.pyatspi.Registry.registerEventListener(self._hear, kind)

    def _hear(self, event):
        source = event.source
        carried = event.any_data if isinstance(event.any_data, (str, int)) else ""
        if event.type.startswith("object:property-change:accessible-description"):
            carried = source.description
        self.heard.append((event.type, source.name if source else "", carried))
        self.sources.append((event.type, source))

    def of(self, name, kind):
        return [carried for (what, who, carried) in self.heard if who == name and
                what.startswith(kind)]

    def shown(self, role):
        """The nodes of this role that were said to show."""
        return [source for (what, source) in self.sources
                if what == "object:state-changed:showing" and source.getRole() == role]

    def end(self):
        for kind in self.KINDS:
            desktop.pyatspi.Registry.deregisterEventListener(self._hear, kind)


def keys(*names):
    """Presses keys as the user's keyboard does, through the display server."""
    if PLATFORM == "x11":
        subprocess.run(["xdotool", "key", "--delay", "50"] + list(names),
                       env=DESKTOP.env, check=True, timeout=WAIT)
        return
    argv = ["wtype"]
    for name in names:
        *modifiers, key = name.split("+")
        argv += ["-s", "200"]
        for modifier in modifiers:
            argv += ["-M", modifier]
        argv += ["-k", key]
        for modifier in modifiers:
            argv += ["-m", modifier]
    subprocess.run(argv, env=DESKTOP.env, check=True, timeout=WAIT)


def plug_in_a_keyboard():
    """A keyboard that stays, as a desktop has one: each wtype is a keyboard
    of its own, plugged in for its keys and pulled out after them, and with
    the last one out the window would lose the keyboard's focus. It goes
    with the desktop."""
    if PLATFORM != "wayland":
        return
    DESKTOP.services.append(desktop.Service(["wtype", "-s", "600000"], DESKTOP.env,
                                            os.path.join(DESKTOP.logs, "keyboard")))
    until(lambda: [i for i in DESKTOP.sway(kind="get_inputs") if i["type"] == "keyboard"],
          "the keyboard plugged in")


DESKTOP = None


class WindowThroughTheBus(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        global DESKTOP
        DESKTOP = desktop.Desktop(PLATFORM)
        plug_in_a_keyboard()

    @classmethod
    def tearDownClass(cls):
        DESKTOP.end()

    def setUp(self):
        del DESKTOP.notifications.notices[:]
        self.window = desktop.Window(DESKTOP, CHILD)
        self.heard = Announcements()
        self.addCleanup(self.window.end)
        self.addCleanup(self.heard.end)

    def control(self, name):
        return self.window.control(name)

    def start(self, seconds):
        self.control("Text1").queryEditableText().setTextContents(seconds)
        until(lambda: text(self.control("Text1")) == seconds, "the box")
        press(self.control("Command1"), "Press")

    def engine(self, *expected):
        """The engine's calls since the last look, once they are all there."""
        seen = []

        def arrived():
            seen.extend(self.window.ask("events"))
            return seen[:len(expected)] == list(expected) and seen

        return until(arrived, f"the engine's {expected}")

    def test_every_control_says_what_it_is(self):
        self.assertEqual(self.window.form.getRole(), role_of("FILLER"))
        self.assertEqual(self.window.form.name, "Brenzolo ")
        for name, role, label, description, has, lacks, acts in CONTROLS:
            with self.subTest(name):
                node = self.control(name)
                self.assertEqual(node.getRole(), role_of(role))
                self.assertEqual(node.name, label)
                self.assertEqual(node.description, description)
                self.assertEqual(has - states(node), set())
                self.assertEqual(lacks & states(node), set())
                self.assertEqual(actions(node), acts)
        self.assertEqual(text(self.control("Label1")), "0")

    def test_a_run_pressed_by_its_action_is_read_from_the_tree(self):
        lamp, shown = self.control("Shape1"), self.control("Label1")
        self.start("2")
        self.engine("open /dev/fake1 9600,N,8,1", "rts on", "dtr on")
        until(lambda: lamp.description == "porta aperta", "the lamp open")
        self.assertEqual(text(shown), "0")

        self.window.ask("advance 1")
        until(lambda: text(shown) == "1", "one second shown")
        self.assertEqual(lamp.description, "porta aperta")
        self.assertEqual(self.window.ask("events"), [])

        self.window.ask("advance 1")
        until(lambda: lamp.description == "porta chiusa", "the lamp closed")
        self.assertEqual(text(shown), "2")
        self.assertEqual(self.engine("rts off")[-2:], ["dtr off", "close"])

        # What the end tells a user who is not looking: the notification...
        until(lambda: DESKTOP.notifications.notices, "the notification")
        pump(0.3)
        [notice] = DESKTOP.notifications.notices
        self.assertEqual((notice["app"], notice["summary"], notice["body"]),
                         ("brenzolo", "Tempo scaduto",
                          "COM 1 (/dev/fake1): RTS acceso per 2 s e poi spento."))
        self.assertEqual(notice["hints"].get("desktop-entry"), "brenzolo")
        # ...and, in the tree, the lamp's description alone: the seconds
        # change without a word, as a clock's should.
        until(lambda: self.heard.of("Spia della porta", "object:property-change"),
              "the lamp's announcements")
        self.assertEqual(self.heard.of("Spia della porta", "object:property-change"),
                         ["porta aperta", "porta chiusa"])
        self.assertEqual(self.heard.of("Secondi trascorsi", "object:text-changed"), [])

    def test_stop_and_reset_end_a_run_in_silence(self):
        for name, button, shown_after in [("STOP", "Command2", "10"),
                                          ("Reset", "Command4", "0")]:
            with self.subTest(name):
                self.start("600")
                self.engine("open /dev/fake1 9600,N,8,1", "rts on")
                self.window.ask("events")
                self.window.ask("advance 10")
                until(lambda: text(self.control("Label1")) == "10", "ten seconds")
                press(self.control(button), "Press")
                self.engine("rts off")
                until(lambda: self.control("Shape1").description == "porta chiusa",
                      "the lamp closed")
                until(lambda: text(self.control("Label1")) == shown_after, "the display")
                pump(0.5)
                self.assertEqual(DESKTOP.notifications.notices, [])

    def test_a_refusal_is_an_alert_dismissed_by_its_ok(self):
        for typed, message in [("0", "Non puoi temporizzare zero!"),
                               ("", "Hai dimenticato di scrivere i secondi nel riquadro in alto!!"),
                               ("2.5", "Puoi scrivere soltanto numeri interi!")]:
            with self.subTest(typed):
                self.start(typed)
                alert = until(lambda: [w for w in self.window.app
                                       if w.getRole() == role_of("ALERT")], "the alert")[0]
                self.assertEqual(alert.name, "BrenzoloNew")
                labels = [n.name for n in below(alert)
                          if n.getRole() == role_of("LABEL") and n.name]
                self.assertEqual(labels, [message])
                [ok] = [n for n in below(alert) if n.getRole() == role_of("PUSH_BUTTON")]
                self.assertEqual(ok.name, "OK")
                self.assertIn("is default", states(ok))
                press(ok, "Press")
                until(lambda: all(w.getRole() != role_of("ALERT") for w in self.window.app),
                      "the alert gone")
                self.assertEqual(self.control("Shape1").description, "porta chiusa")
                self.assertEqual(self.window.ask("events"), [])
        self.assertEqual(DESKTOP.notifications.notices, [])

    def test_com1s_device_menu_from_the_keyboard(self):
        if PLATFORM == "x11":
            # No window manager gives the window the keyboard: it takes it.
            subprocess.run(["xdotool", "search", "--sync", "--name", "^Brenzolo $",
                            "windowfocus", "--sync"], env=DESKTOP.env, check=True,
                           timeout=WAIT, capture_output=True)
        until(lambda: "focused" in states(self.control("Text1")), "the box focused")
        keys("Tab")
        until(lambda: "focused" in states(self.control("Option1")), "COM 1 focused")
        keys("shift+F10")
        # A popup is no child of the application in Qt's tree: a screen reader
        # learns of it by the event that it shows.
        menu = until(lambda: self.heard.shown(role_of("POPUP_MENU")), "the device menu")[0]
        items = [(n.getRole(), n.name) for n in menu]
        self.assertEqual(items, [
            (role_of("SEPARATOR"), "Dispositivo per COM 1"),
            (role_of("MENU_ITEM"), "/dev/ttyUSB0: FT232R USB UART, FTDI, A50285BI"),
            (role_of("MENU_ITEM"), "/dev/ttyACM0: Arduino Uno, Arduino, 85734323"),
            (role_of("MENU_ITEM"), "Predefinito (/dev/ttyS0)"),
            (role_of("MENU_ITEM"), "Altro dispositivo…")])
        keys("Down", "Return")
        until(lambda: self.window.ask("binding 1") == ["/dev/ttyUSB0"], "the adapter chosen")
        until(lambda: self.control("Option1").description.startswith("/dev/ttyUSB0"),
              "COM 1's tooltip")
        self.assertIn("checked", states(self.control("Option1")))


def main():
    global PLATFORM, CHILD
    if len(sys.argv) < 3 or sys.argv[1] not in ("x11", "wayland"):
        sys.exit("usage: test_window_bus.py x11|wayland DESKTOP_CHILD [unittest arguments]")
    PLATFORM, CHILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
