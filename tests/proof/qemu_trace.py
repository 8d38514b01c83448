# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The time at the head of each line of QEMU's trace, in either of its forms.

Under -msg timestamp=on QEMU dates every trace line by the host's wall clock,
but not always the same way: QEMU 10.0 (trixie's, and bookworm's 7.2) begins
a line with "PID@SECONDS.MICROSECONDS:", QEMU 11 (forky's) with an ISO 8601
time in UTC and a space, whose fraction GLib leaves out when it is zero.
Both decoders read the line's time here, as microseconds since the epoch, so
that a trace is read the same whichever QEMU wrote it.
"""

import calendar
import re

PID_SECONDS = re.compile(r"\d+@(\d+)\.(\d+):")
ISO_8601 = re.compile(
    r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d{1,6}))?(Z|[+-]\d\d(?::?\d\d)?) "
)


def split(line):
    """(t_us, the rest of the line) of a trace line, or None for a line QEMU
    did not date (its own messages, a line cut short)."""
    m = PID_SECONDS.match(line)
    if m:
        return int(m.group(1)) * 1_000_000 + int(m.group(2)), line[m.end():]
    m = ISO_8601.match(line)
    if not m:
        return None
    seconds = calendar.timegm(tuple(int(g) for g in m.group(1, 2, 3, 4, 5, 6)))
    zone = m.group(8)
    if zone != "Z":
        digits = zone[1:].replace(":", "")
        offset = int(digits[:2]) * 3600 + int(digits[2:] or 0) * 60
        seconds -= offset if zone[0] == "+" else -offset
    micro = int((m.group(7) or "").ljust(6, "0"))
    return seconds * 1_000_000 + micro, line[m.end():]
