// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "tty_format.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace {

tcflag_t DataBitsFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t ParityFlags(Parity parity)
{
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Even:
        return PARENB;
    case Parity::Odd:
        return PARENB | PARODD;
    case Parity::Mark:
        return PARENB | PARODD | CMSPAR;
    case Parity::Space:
        return PARENB | CMSPAR;
    }
    return 0;
}

// termios has no 1.5: CSTOPB is 1.5 on a UART sending 5-bit words and 2
// otherwise, and a receiver that waits for 1.5 accepts 2, where 1 may not
// satisfy it.
tcflag_t StopBitsFlag(StopBits stopBits)
{
    return stopBits == StopBits::One ? 0 : CSTOPB;
}

} // namespace

int SetTtyFormat(int fd, const LineSettings &settings)
{
    termios2 before{};
    if (::ioctl(fd, TCGETS2, &before) != 0)
        return errno;
    termios2 tio = before;
    // Raw, as cfmakeraw leaves it: nothing read is edited, nothing written
    // is translated, and no character stops or signals anything.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | IGNPAR | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &=
        ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= DataBitsFlag(settings.dataBits) | ParityFlags(settings.parity) |
                   StopBitsFlag(settings.stopBits) | CLOCAL | CREAD | HUPCL | BOTHER |
                   (BOTHER << IBSHIFT);
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(settings.baud);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // A device already at this format is not written at all. The kernel
    // reports a speed it has a code for by that code, so the flags are
    // compared by what they mean.
    const auto same = [&](const termios2 &a, const termios2 &b) {
        constexpr tcflag_t kSpeedBits = CBAUD | (CBAUD << IBSHIFT);
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
               (a.c_cflag & ~kSpeedBits) == (b.c_cflag & ~kSpeedBits) && a.c_ispeed == b.c_ispeed &&
               a.c_ospeed == b.c_ospeed && a.c_cc[VMIN] == b.c_cc[VMIN] &&
               a.c_cc[VTIME] == b.c_cc[VTIME];
    };
    if (same(before, tio))
        return 0;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return errno;
    return 0;
}
