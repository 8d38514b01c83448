// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
/*
 * The yardstick of the emulated-driver proofs: the least a program can do to
 * hold RTS on for a given time. It opens the device (the kernel raises RTS and
 * DTR as it opens), reads the clock, sleeps until the time is up, drops both
 * lines and closes. A proof runs it in the same guest as brenzolo and sets the
 * two RTS-on times side by side, so that what the emulator and the driver add
 * is not counted against the program.
 *
 *   bare_hold DEVICE MILLISECONDS
 *
 * Built static on the host, as uart_poke is, so the guest needs no C library.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_hold DEVICE MILLISECONDS\n");
        return 2;
    }
    const long ms = strtol(argv[2], NULL, 10);
    if (ms <= 0) {
        fprintf(stderr, "bare_hold: %s is no number of milliseconds\n", argv[2]);
        return 2;
    }

    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "bare_hold: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }

    const int lines = TIOCM_RTS | TIOCM_DTR;
    if (ioctl(fd, TIOCMBIC, &lines) != 0) {
        fprintf(stderr, "bare_hold: dropping the lines: %s\n", strerror(errno));
        close(fd);
        return 1;
    }
    close(fd);
    return 0;
}
