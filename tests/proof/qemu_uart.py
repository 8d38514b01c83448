# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The decoder of QEMU's trace of emulated 16550 UARTs, into LineEvents.

QEMU logs every register write (memory_region_ops_write, on the host's clock
in microseconds) and the line parameters it derived from them
(serial_update_parameters). From the registers alone this rebuilds what each
UART's modem lines, format and flow control did: MCR's DTR and RTS are the
lines, OUT2 (the driver's interrupt enable) its open and close, the divisor
and LCR the format, IER's modem-status interrupt and MCR's AFE the flow
control, THR the data. The console UART's scratch register carries the
guest's markers. QEMU's own reading of the format is compared with this one,
to hold the decoding to account.
"""

import re
from dataclasses import dataclass

import qemu_trace
from line_model import FLOW_NONE, GUEST, MODEM_LINES, Format, LineEvent

CONSOLE = 0x3F8

MCR_DTR, MCR_RTS, MCR_OUT2, MCR_AFE = 0x01, 0x02, 0x08, 0x20
IER_MSI = 0x08
LCR_DLAB = 0x80
REGISTERS = {0: "THR/DLL", 1: "IER/DLM", 2: "FCR", 3: "LCR", 4: MODEM_LINES, 7: "SCR"}

WRITE = re.compile(
    r"memory_region_ops_write cpu -?\d+ mr 0x[0-9a-f]+ "
    r"addr (0x[0-9a-f]+) value (0x[0-9a-f]+) size (\d+)"
)
PARAMETERS = re.compile(
    r"serial_update_parameters baudrate=(\d+) parity='(.)' data=(\d+) stop=(\d+)"
)


def decode_lcr(lcr, divisor):
    baud = 115200 / divisor if divisor else 0.0
    data = (lcr & 0x03) + 5
    if lcr & 0x04:
        stop = "1.5" if data == 5 else "2"
    else:
        stop = "1"
    if not lcr & 0x08:
        parity = "N"
    elif lcr & 0x20:
        parity = "S" if lcr & 0x10 else "M"
    else:
        parity = "E" if lcr & 0x10 else "O"
    return Format(baud, parity, data, stop)


def flow_of(ier, mcr):
    """The flow control the registers put in effect."""
    watch = bool(ier & IER_MSI)
    automatic = bool(mcr & MCR_AFE)
    if watch and automatic:
        return "CTS/DCD watch and automatic RTS/CTS"
    if automatic:
        return "automatic RTS/CTS"
    if watch:
        return "CTS/DCD watch (modem-status interrupt)"
    return FLOW_NONE


@dataclass
class Uart:
    name: str
    lcr: int = 0
    dll: int = 0
    dlm: int = 0
    mcr: int = 0
    ier: int = 0
    flow: str = None
    format: Format = None
    # The divisor at power-on is the emulator's business; a format means
    # something only once the guest has written one.
    divisor_written: bool = False


@dataclass
class Decoded:
    events: list
    # How many format writes were compared with QEMU's reading, and those
    # that disagreed: (uart, this decoder's, QEMU's).
    format_checks: int
    mismatches: list


def decode(path, uarts):
    """uarts: base address -> the device's name in the proof."""
    events = []
    state = {base: Uart(name) for base, name in uarts.items()}
    last_write = None  # (uart, offset) of the write QEMU reacts to next
    checks, mismatches = 0, []
    with open(path, errors="replace") as lines:
        for line in lines:
            dated = qemu_trace.split(line)
            if dated is None:
                continue
            t, rest = dated
            m = WRITE.match(rest)
            if m:
                address, value = int(m.group(1), 16), int(m.group(2), 16)
                last_write = None
                if address == CONSOLE + 7:
                    events.append(LineEvent(t, GUEST, "marker", value))
                    continue
                uart = state.get(address & ~7)
                if uart is None:
                    continue
                events.extend(on_write(uart, address & 7, value, t))
                last_write = uart, address & 7
                continue
            m = PARAMETERS.match(rest)
            if m and last_write:
                uart, offset = last_write
                if offset == 3 and not uart.lcr & LCR_DLAB and uart.divisor_written:
                    checks += 1
                    qemu = (int(m.group(1)), m.group(2), int(m.group(3)), int(m.group(4)))
                    mine = uart.format
                    stop = 2 if mine.stop in ("1.5", "2") else 1
                    if (round(mine.baud), mine.parity, mine.data, stop) != qemu:
                        mismatches.append((uart.name, mine, qemu))
    return Decoded(events, checks, mismatches)


def on_write(uart, offset, value, t):
    out = [LineEvent(t, uart.name, "wire", REGISTERS.get(offset, f"register {offset}"))]
    dlab = uart.lcr & LCR_DLAB
    if offset == 0 and dlab:
        uart.dll = value
        uart.divisor_written = True
    elif offset == 0:
        out.append(LineEvent(t, uart.name, "data", value))
    elif offset == 1 and dlab:
        uart.dlm = value
        uart.divisor_written = True
    elif offset == 1:
        uart.ier = value
    elif offset == 3:
        uart.lcr = value
        if not value & LCR_DLAB and uart.divisor_written:
            uart.format = decode_lcr(value, uart.dlm << 8 | uart.dll)
            out.append(LineEvent(t, uart.name, "format", uart.format))
    elif offset == 4:
        changed = value ^ uart.mcr
        if changed & MCR_OUT2:
            out.append(LineEvent(t, uart.name, "open" if value & MCR_OUT2 else "close"))
        for bit, kind in ((MCR_DTR, "dtr"), (MCR_RTS, "rts")):
            if changed & bit:
                out.append(LineEvent(t, uart.name, kind, bool(value & bit)))
        uart.mcr = value
    if offset in (1, 4) and not dlab:
        flow = flow_of(uart.ier, uart.mcr)
        if flow != uart.flow:
            uart.flow = flow
            out.append(LineEvent(t, uart.name, "flow", flow))
    return out
