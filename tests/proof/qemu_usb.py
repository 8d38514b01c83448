# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The decoder of QEMU's trace of emulated FTDI adapters, into LineEvents.

QEMU logs, on the host's clock in microseconds, every vendor request an
emulated FTDI chip received (usb_serial_handle_control), the format and flow
control it derived from them, the xHCI controller's slots and endpoints, and
the plugs and unplugs of its root ports. From those this rebuilds each
adapter's opens (the driver's open resets the chip; its close stops the reads
queued on the bulk-in endpoint), RTS and DTR (SET_MODEM_CTRL, with its mask),
format and flow control. The console UART's scratch register carries the
guest's markers (serial_write).

An adapter is named by its root port, and once plugged back by the same name
with a prime for each plug after the first: "adapter", "adapter'".
"""

import re

import qemu_trace
from line_model import FLOW_NONE, GUEST, MODEM_LINES, Format, LineEvent

# FTDI vendor requests, (bmRequestType << 8) | bRequest, as QEMU logs them.
REQ_RESET = 0x4000
REQ_MODEM_CTRL = 0x4001
REQ_FLOW_CTRL = 0x4002
REQ_GET_MODEM_STATUS = 0xC005
FLOW_NAMES = {0: FLOW_NONE, 1: "RTS/CTS", 2: "DTR/DSR", 4: "XON/XOFF"}
BULK_IN_EPID = 3  # endpoint 1 IN, where the driver keeps reads queued while open

EVENT = re.compile(r"(\w+) (.*)$")
DEV = re.compile(r"dev (\d+):(\d+) ")
# QEMU 10.0 writes "write addr 0x07 val 0x81", QEMU 11 "[0x07] <- 0x81".
SERIAL_WRITE = re.compile(r"(?:write addr |\[)0x([0-9a-f]+)(?: val |\] <- )0x([0-9a-f]+)")


class Adapter:
    def __init__(self, name):
        self.name = name
        self.rts = False
        self.dtr = False
        self.open = False
        self.baud = 0
        self.data = None  # (parity, bits, stop)


def decode(path, ports):
    """ports: root port -> the name of the adapter plugged there."""
    events = []
    plugs = {}  # port -> plugs so far
    slot_port = {}  # device address (the xHCI slot) -> root port
    adapters = {}  # name -> Adapter
    attached = set()  # ports with a device on them

    def adapter(port):
        name = ports.get(port, f"port {port}") + "'" * (plugs.get(port, 1) - 1)
        return adapters.setdefault(name, Adapter(name))

    with open(path, errors="replace") as lines:
        for line in lines:
            dated = qemu_trace.split(line)
            m = dated and EVENT.match(dated[1])
            if not m:
                continue
            t = dated[0]
            name, args = m.group(1), m.group(2)
            if name == "serial_write":
                w = SERIAL_WRITE.match(args)
                if w and int(w.group(1), 16) == 7:
                    events.append(LineEvent(t, GUEST, "marker", int(w.group(2), 16)))
                continue
            if name in ("usb_port_attach", "usb_port_detach"):
                port = re.search(r"port (\S+?),?(\s|$)", args).group(1)
                if name == "usb_port_attach":
                    # QEMU logs a plug more than once, as it sets the port up;
                    # only a pull-out makes the next attach a new plug. How
                    # far apart the repeats come is up to a busy host.
                    if port in attached:
                        continue
                    attached.add(port)
                    plugs[port] = plugs.get(port, 0) + 1
                else:
                    attached.discard(port)
                events.append(LineEvent(t, adapter(port).name, name[len("usb_port_"):]))
                continue
            if name == "usb_xhci_slot_address":
                s = re.match(r"slotid (\d+), port (\S+)", args)
                slot_port[int(s.group(1))] = s.group(2)
                continue
            if name == "usb_xhci_ep_stop":
                s = re.match(r"slotid (\d+), epid (\d+)", args)
                port = slot_port.get(int(s.group(1)))
                if port is None or int(s.group(2)) != BULK_IN_EPID:
                    continue
                a = adapter(port)
                if a.open:
                    a.open = False
                    events.append(LineEvent(t, a.name, "close"))
                continue
            if not name.startswith("usb_serial_"):
                continue
            d = DEV.match(args)
            address = int(d.group(2)) if d else 0
            # Address 0 is any device being enumerated; what matters is from
            # the address the controller gave it.
            if address == 0 or address not in slot_port:
                continue
            a = adapter(slot_port[address])
            events.extend(on_request(a, name, args[d.end():], t))
    return events


def on_request(a, name, rest, t):
    out = []
    if name == "usb_serial_handle_control":
        r = re.match(r"got control 0x([0-9a-f]+), value 0x([0-9a-f]+)", rest)
        request, value = int(r.group(1), 16), int(r.group(2), 16)
        out.append(LineEvent(t, a.name, "wire",
                             MODEM_LINES if request == REQ_MODEM_CTRL else f"{request:#06x}"))
        if request == REQ_RESET and value == 0:
            # The driver's open resets the chip before anything else.
            if not a.open:
                a.open = True
                out.append(LineEvent(t, a.name, "open"))
        elif request == REQ_MODEM_CTRL:
            for mask, bit, kind in ((0x200, 0x2, "rts"), (0x100, 0x1, "dtr")):
                if value & mask:
                    level = bool(value & bit)
                    if level != getattr(a, kind):
                        setattr(a, kind, level)
                        out.append(LineEvent(t, a.name, kind, level))
        elif request == REQ_GET_MODEM_STATUS:
            out.append(LineEvent(t, a.name, "request", "modem status read"))
        elif request >> 8 == 0x40 and request not in (REQ_FLOW_CTRL, 0x4003, 0x4004):
            out.append(LineEvent(t, a.name, "request", f"request {request:#06x}={value:#x}"))
    elif name in ("usb_serial_set_baud", "usb_serial_set_data"):
        # The driver sends the word format and the baud rate as two requests;
        # the format is the pair, dated by the later.
        if name == "usb_serial_set_baud":
            a.baud = int(re.search(r"baud rate (\d+)", rest).group(1))
        else:
            s = re.match(r"parity (.), data bits (\d+), stop bits (\d+)", rest)
            a.data = (s.group(1), int(s.group(2)), s.group(3))
        if a.baud and a.data:
            out.append(LineEvent(t, a.name, "format", Format(float(a.baud), *a.data)))
    elif name == "usb_serial_set_flow_control":
        flow = int(re.search(r"flow control (\d+)", rest).group(1))
        out.append(LineEvent(t, a.name, "flow", FLOW_NAMES.get(flow, str(flow))))
    return out
