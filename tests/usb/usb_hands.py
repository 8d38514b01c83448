#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The host's hands in the USB proof: the user pulling the adapter out and
plugging one in, through QEMU's monitor (QMP), when the guest asks for it.

    usb_hands.py CONSOLE QMP_SOCKET LOG QEMU_PID

The guest asks on its console with a line "proof: unplug ID" or
"proof: plug ID"; the hands do it with device_del or device_add and
write each command to LOG with the host's time in microseconds, the clock
QEMU's trace uses. They end when QEMU does; an answer QEMU refuses ends them
with status 1, and the guest then waits in vain and is ended by the trace's
missing end.
"""

import json
import os
import re
import socket
import sys
import time

# Everything but the id is the same at each plug, as the same adapter would
# be: its serial number is what the guest's by-id link is named from.
ADAPTERS = {
    "adapter": {"chardev": "adapter", "port": "1", "serial": "BRZ0001"},
    "other": {"chardev": "other", "port": "2", "serial": "BRZ0002"},
}
REQUEST = re.compile(r"proof: (unplug|plug) (\w+)")


def now_us():
    return time.time_ns() // 1000


class Monitor:
    def __init__(self, path, qemu_pid):
        for _ in range(600):
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if not alive(qemu_pid):
                    raise SystemExit("usb_hands: QEMU ended before its monitor was there")
                time.sleep(0.05)
        else:
            raise SystemExit("usb_hands: no QMP socket")
        self.sock.setblocking(False)
        self.buffer = b""
        self.events = []
        self.wait_reply()  # the greeting
        self.command("qmp_capabilities")

    def messages(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if line.strip():
                    yield json.loads(line)
            try:
                data = self.sock.recv(65536)
                if not data:
                    raise SystemExit("usb_hands: QMP closed")
                self.buffer += data
            except BlockingIOError:
                time.sleep(0.002)

    def wait_reply(self):
        for message in self.messages(10):
            if "event" in message:
                self.events.append(message)
                continue
            return message
        raise SystemExit("usb_hands: QEMU gave no answer")

    def command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        return self.wait_reply()

    def wait_event(self, name, device):
        for event in self.events:
            if event["event"] == name and event.get("data", {}).get("device") == device:
                self.events.remove(event)
                return True
        for message in self.messages(10):
            if message.get("event") == name and message.get("data", {}).get("device") == device:
                return True
            if "event" in message:
                self.events.append(message)
        return False


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for this purpose: its monitor answers no more.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    console, qmp_path, log_path, qemu_pid = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    try:
        monitor = Monitor(qmp_path, qemu_pid)
    except OSError as error:
        # QEMU that ends as its monitor opens: the boot's own status tells.
        print(f"usb_hands: QMP: {error}", file=sys.stderr)
        return 1
    log = open(log_path, "w", buffering=1)
    done = 0  # bytes of the console already read
    pending = b""
    status = 0
    while alive(qemu_pid):
        try:
            with open(console, "rb") as f:
                f.seek(done)
                data = f.read()
        except FileNotFoundError:
            data = b""
        done += len(data)
        pending += data
        lines = pending.split(b"\n")
        pending = lines.pop()
        for line in lines:
            m = REQUEST.search(line.decode(errors="replace"))
            if not m:
                continue
            action, device = m.groups()
            if device not in ADAPTERS:
                print(f"usb_hands: no adapter {device}", file=sys.stderr)
                status = 1
                continue
            t = now_us()
            if action == "unplug":
                reply = monitor.command("device_del", id=device)
                gone = "error" not in reply and monitor.wait_event("DEVICE_DELETED", device)
                log.write(f"{t} unplug {device} {'done' if gone else 'refused'} {now_us()}\n")
                status |= 0 if gone else 1
            else:
                a = ADAPTERS[device]
                reply = monitor.command("device_add", driver="usb-serial", id=device,
                                        bus="hc.0", chardev=a["chardev"], port=a["port"],
                                        serial=a["serial"], **{"always-plugged": True})
                ok = "error" not in reply
                log.write(f"{t} plug {device} {'done' if ok else 'refused'} {now_us()}\n")
                status |= 0 if ok else 1
            if "error" in reply:
                print(f"usb_hands: {action} {device}: {reply['error']}", file=sys.stderr)
        time.sleep(0.005)
    log.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
