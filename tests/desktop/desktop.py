# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""A desktop of the test's own, for reaching the real window from outside.

Desktop starts, and ends again, every piece a screen reader's user has under
the window: a session bus (dbus-daemon), a notification server on it (this
process), at-spi2-core's bus launcher with the accessibility bus it starts
and the registry that bus starts, and a display server: Xvfb for X, or sway
with its headless backend for Wayland. Nothing of the machine's own desktop
is reached. Window starts tests/support/desktop_child (the real Form1 over
the recording engine and a clock the test moves) on that display and finds
it in the accessibility tree.

The accessibility library connects to the bus it finds at its first use, so
a process holds one Desktop; pyatspi is imported once the bus is up.
"""

import json
import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
FORM1_UI = os.path.join(HERE, "..", "..", "window", "form1.ui")
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Long enough for a round trip through two buses many times over, short
# enough for a failure to show soon.
WAIT = 10.0

pyatspi = None


def design():
    """Every control of form1.ui and its rectangle: {name: (x, y, w, h)}."""
    root = ElementTree.parse(FORM1_UI).getroot()
    form = root.find("widget")
    rect = form.find("property[@name='geometry']/rect")
    controls = {"Form1": tuple(int(rect.find(k).text) for k in ("x", "y", "width", "height"))}
    for widget in form.findall("widget"):
        rect = widget.find("property[@name='geometry']/rect")
        controls[widget.get("name")] = tuple(
            int(rect.find(k).text) for k in ("x", "y", "width", "height"))
    return controls


def pump(seconds=0.0):
    """Runs the main loop that brings accessibility events and bus calls."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.01)


def until(check, what, seen=None, timeout=WAIT):
    """check()'s first true answer, within timeout; AssertionError otherwise."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        pump()
        try:
            last = check()
        except Exception as error:  # a node may go while it is read
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() >= deadline:
            if seen:
                last = seen()
            raise AssertionError(f"{what}: not within {timeout} s (last: {last!r})")
        time.sleep(0.02)


def holds_its_abstract_socket(pid, number):
    """Whether the X server pid holds @/tmp/.X11-unix/X<number>: a server of
    another mount namespace may hold that name while ours got only the path,
    and a client of ours tries the abstract name first."""
    inodes = set()
    with open("/proc/net/unix") as sockets:
        for line in sockets:
            fields = line.split()
            if fields[-1] == f"@/tmp/.X11-unix/X{number}":
                inodes.add(fields[6])
    try:
        mine = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    return any(f"socket:[{inode}]" in mine for inode in inodes)


def free_displays():
    """X display numbers that no server holds, here or in another mount
    namespace: a server in a chroot has its lock in its own /tmp but its
    abstract socket in the one namespace of names, where a client of ours
    would find it first."""
    with open("/proc/net/unix") as sockets:
        taken = {line.split()[-1] for line in sockets if "/.X11-unix/X" in line}
    for number in range(random.randrange(200, 900), 1000):
        if (f"@/tmp/.X11-unix/X{number}" not in taken and
                not os.path.exists(f"/tmp/.X{number}-lock")):
            yield number


class Service:
    """A process of the desktop's, in a process group of its own, so that
    ending it ends whatever it started."""

    def __init__(self, argv, env, log, **options):
        self.name = os.path.basename(argv[0])
        self.log = log
        with open(log, "wb") as out:
            self.process = subprocess.Popen(
                argv, env=env, stdout=options.pop("stdout", out), stderr=out,
                stdin=subprocess.DEVNULL, start_new_session=True, **options)

    def end(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
        if self.process.stdout:
            self.process.stdout.close()
        # What it started and left behind goes too.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Notifications:
    """org.freedesktop.Notifications on the session bus: records each Notify
    and answers with an id, as a desktop's server does."""

    def __init__(self, address):
        import dbus
        import dbus.service
        from dbus.mainloop.glib import DBusGMainLoop

        DBusGMainLoop(set_as_default=True)
        self.notices = []
        bus = dbus.bus.BusConnection(address)
        bus.request_name("org.freedesktop.Notifications")
        notices = self.notices

        class Server(dbus.service.Object):
            next_id = 41

            @dbus.service.method("org.freedesktop.Notifications",
                                 in_signature="susssasa{sv}i", out_signature="u")
            def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
                notices.append({"app": str(app), "replaces": int(replaces), "icon": str(icon),
                                "summary": str(summary), "body": str(body),
                                "hints": {str(k): str(v) for k, v in hints.items()}})
                if replaces:
                    return replaces
                Server.next_id += 1
                return Server.next_id - 1

            @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
            def GetCapabilities(self):
                return ["body"]

            @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
            def GetServerInformation(self):
                return ("brenzolo-tests", "brenzolo", "1", "1.2")

        self._server = Server(bus, "/org/freedesktop/Notifications")
        self._bus = bus


class Desktop:
    """platform: "x11" or "wayland"."""

    def __init__(self, platform):
        global pyatspi
        self.platform = platform
        self.dir = tempfile.mkdtemp(prefix="brenzolo-desktop-")
        self.services = []
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        try:
            self._start()
        except BaseException:
            self.end()
            raise
        import pyatspi as atspi
        pyatspi = atspi

    def _bare(self):
        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        bare = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "0"}
        # A sanitizer build's child keeps the options its run was given.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                bare[name] = os.environ[name]
        return bare

    def _start(self):
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        bare = self._bare()

        bus = Service(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                       "--address=unix:dir=" + self.runtime], bare,
                      os.path.join(self.logs, "dbus"), stdout=subprocess.PIPE)
        self.services.append(bus)
        ready, _, _ = select.select([bus.process.stdout], [], [], WAIT)
        if not ready:
            raise RuntimeError("dbus-daemon gave no address")
        self.bus = bus.process.stdout.readline().decode().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.env = dict(bare, DBUS_SESSION_BUS_ADDRESS=self.bus)

        self.notifications = Notifications(self.bus)

        # The accessibility bus, and through it the registry, as a session
        # started by a display manager has them.
        self.services.append(Service([LAUNCHER, "--launch-immediately"], self.env,
                                     os.path.join(self.logs, "at-spi-bus-launcher")))
        import dbus
        session = dbus.bus.BusConnection(self.bus)
        launcher = until(lambda: session.name_has_owner("org.a11y.Bus"), "the bus launcher")
        # What a screen reader does as it starts: applications then put their
        # trees on the accessibility bus.
        # IsEnabled serves Qt as well, and Debian testing's at-spi2-core has
        # no ScreenReaderEnabled to set.
        status = session.get_object("org.a11y.Bus", "/org/a11y/bus")
        for name in ("IsEnabled", "ScreenReaderEnabled"):
            try:
                status.Set("org.a11y.Status", name, dbus.Boolean(True),
                           dbus_interface="org.freedesktop.DBus.Properties")
            except dbus.exceptions.DBusException as error:
                if name == "IsEnabled" or "InvalidArgs" not in error.get_dbus_name():
                    raise
        del launcher

        if self.platform == "x11":
            self._start_x()
        elif self.platform == "mutter":
            self._start_x()
            self._start_mutter()
        else:
            self._start_sway()

    def _start_x(self):
        for number in free_displays():
            read, write = os.pipe()
            xvfb = Service(["Xvfb", ":%d" % number, "-displayfd", str(write), "-screen", "0",
                            "1600x900x24", "-dpi", "96", "-nolisten", "tcp"], self.env,
                           os.path.join(self.logs, "xvfb"), pass_fds=(write,))
            os.close(write)
            ready, _, _ = select.select([read], [], [], WAIT)
            said = os.read(read, 64).decode().strip() if ready else ""
            os.close(read)
            if said == str(number) and holds_its_abstract_socket(xvfb.process.pid, number):
                self.services.append(xvfb)
                break
            xvfb.end()
        else:
            raise RuntimeError("Xvfb did not start: " + open(xvfb.log).read())
        self.env["DISPLAY"] = ":" + said
        self.display_env = {"DISPLAY": ":" + said, "QT_QPA_PLATFORM": "xcb"}

    def _start_sway(self):
        # sway refuses to run as root; the compositor runs as nobody, in a
        # runtime folder of its own, and its clients reach its socket by path.
        home = os.path.join(self.dir, "sway")
        os.mkdir(home, 0o700)
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as out:
            out.write("output HEADLESS-1 resolution 1600x900 position 0 0 scale 1\n"
                      "output HEADLESS-1 bg #404040 solid_color\n"
                      "default_border none\ndefault_floating_border none\n"
                      "xwayland disable\n"
                      "for_window [app_id=\"brenzolo\"] floating enable, move position 40 40\n")
        os.chmod(config, 0o644)
        os.chmod(self.dir, 0o755)
        shutil.chown(home, "nobody", "nogroup")
        env = {"PATH": self.env["PATH"], "HOME": home, "XDG_RUNTIME_DIR": home,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "LANG": "C.UTF-8"}
        self.services.append(Service(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "sway", "--config", config], env, os.path.join(self.logs, "sway")))

        def socket():
            names = [n for n in os.listdir(home) if n.startswith("wayland-")
                     and not n.endswith(".lock")]
            ipc = [n for n in os.listdir(home) if n.startswith("sway-ipc.")]
            return names and ipc and (names[0], ipc[0])

        try:
            wayland, ipc = until(socket, "sway's sockets")
        except AssertionError:
            raise RuntimeError("sway did not start: " + open(self.services[-1].log).read())
        self.env["SWAYSOCK"] = os.path.join(home, ipc)
        self.display_env = {"WAYLAND_DISPLAY": os.path.join(home, wayland),
                            "QT_QPA_PLATFORM": "wayland"}
        self.env.update(self.display_env)
        self.sway("output HEADLESS-1 scale 1")

    def _start_mutter(self):
        # GNOME's compositor, nested in the X display as a window of its own:
        # its Wayland clients, and through its Xwayland its X clients, are
        # drawn in it, and a picture of the X display shows them as GNOME does.
        self.services.append(Service(
            ["mutter", "--nested", "--wayland", "--wayland-display=brenzolo-mutter"],
            dict(self.env, MUTTER_DEBUG_DUMMY_MODE_SPECS="800x600"),
            os.path.join(self.logs, "mutter")))
        log = self.services[-1].log

        def xwayland():
            said = open(log, errors="replace").read()
            marker = "Using public X11 display "
            if marker not in said or not os.path.exists(
                    os.path.join(self.runtime, "brenzolo-mutter")):
                return None
            auth = [n for n in os.listdir(self.runtime) if n.startswith(".mutter-Xwaylandauth")]
            number = said.split(marker)[1].split(",")[0].strip()
            return auth and (number, os.path.join(self.runtime, auth[0]))

        try:
            display, auth = until(xwayland, "mutter's displays", timeout=30)
        except AssertionError:
            raise RuntimeError("mutter did not start: " + open(log).read())
        self.host_display = self.env["DISPLAY"]
        gnome = {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland"}
        self.native_env = dict(gnome, WAYLAND_DISPLAY=os.path.join(self.runtime, "brenzolo-mutter"),
                               QT_QPA_PLATFORM="wayland")
        self.xwayland_env = dict(gnome, DISPLAY=display, XAUTHORITY=auth, QT_QPA_PLATFORM="xcb")
        self.display_env = self.native_env

    def sway(self, *command, kind=None):
        """swaymsg's answer, parsed."""
        argv = ["swaymsg", "--raw"] + (["-t", kind] if kind else []) + list(command)
        out = subprocess.run(argv, env=self.env, capture_output=True, check=True, timeout=WAIT)
        return json.loads(out.stdout)

    def sway_window(self):
        """sway's node of the program's window, or None."""
        def find(node):
            if node.get("app_id") == "brenzolo":
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                if (found := find(child)):
                    return found
            return None
        return find(self.sway(kind="get_tree"))

    def end(self):
        for service in reversed(self.services):
            service.end()
        self.services = []
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        """Every service's output, for a failure's message."""
        text = []
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), errors="replace") as log:
                text.append(f"--- {name}\n{log.read()[-4000:]}")
        return "\n".join(text)


class Window:
    """desktop_child on the desktop's display, found in the tree."""

    def __init__(self, desktop, child, scale=1):
        self.desktop = desktop
        env = dict(desktop.env, **desktop.display_env)
        if scale != 1 and desktop.platform == "x11":
            env["QT_SCALE_FACTOR"] = str(scale)
        self.log = os.path.join(desktop.logs, f"child-{time.monotonic_ns()}")
        with open(self.log, "wb") as err:
            self.process = subprocess.Popen(
                [child], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        self._said = b""
        line = self._line()
        if line != "ready":
            raise AssertionError(f"the child said {line!r}: " + open(self.log).read())
        self.app = until(self._find, "the window in the accessibility tree")
        self.form = self.app[0]
        until(lambda: self.form.childCount == len(design()) - 1, "every control in the tree")

    def _find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid and app.childCount:
                return app
        return None

    def _line(self):
        while b"\n" not in self._said:
            ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                raise AssertionError("the child said nothing more: " + open(self.log).read())
            self._said += chunk
        line, self._said = self._said.split(b"\n", 1)
        return line.decode()

    def ask(self, command):
        """The child's answer to a command, a list of lines."""
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        lines = []
        while (line := self._line()) != ".":
            lines.append(line)
        return lines

    def control(self, name):
        """The node of a control of form1.ui, by its place in the window."""
        return self.form[CONTROL_ORDER.index(name)]

    def end(self):
        """Ends the child as the test's going does, and fails if it did not
        end well: a crash, or a sanitizer's finding in a sanitizer build."""
        if self.process.stdout.closed:
            return
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        else:
            self.process.stdin.close()
        self.process.stdout.close()
        if self.process.returncode != 0:
            raise AssertionError(f"the child ended with {self.process.returncode}: " +
                                 open(self.log, errors="replace").read()[-4000:])


# The controls as Qt lists them, in the design's order.
CONTROL_ORDER = ["Label2", "Text1", "Shape1", "Label4", "Label1", "Command1", "Command2",
                 "Command4", "Command3", "Label3", "Option1", "Option2"]
