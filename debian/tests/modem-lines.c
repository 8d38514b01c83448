// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Modem lines for a pseudo-terminal, which has none, preloaded into the
// installed brenzolo-switch by debian/tests/switch-on-a-pty: the calls that
// set, clear or read a pty's modem lines are answered here, from a state of
// this library's own, instead of failing with ENOTTY, and each change is
// written to the file MODEM_LINES_LOG names, as "SECONDS RTS DTR" on the
// monotonic clock. Every other call goes to the C library, as does every call
// on a descriptor that is no pty.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>

// The kernel's numbers for the slave ends of Unix 98 ptys.
enum { kPtySlaveFirstMajor = 136, kPtySlaveLastMajor = 143 };

static int lines;

static int IsPty(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveFirstMajor &&
           major(st.st_rdev) <= kPtySlaveLastMajor;
}

static void Log(void)
{
    const char *path = getenv("MODEM_LINES_LOG");
    if (!path)
        return;
    FILE *log = fopen(path, "a");
    if (!log)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(log, "%lld.%09ld %d %d\n", (long long)now.tv_sec, now.tv_nsec, (lines & TIOCM_RTS) != 0,
            (lines & TIOCM_DTR) != 0);
    fclose(log);
}

// Zero when the call was one of the modem lines' and is answered here.
static int ModemLines(int fd, unsigned long request, int *argument, int *result)
{
    if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC)
        return -1;
    if (!IsPty(fd))
        return -1;
    if (request == TIOCMGET) {
        *argument = lines;
    } else {
        const int before = lines;
        if (request == TIOCMSET)
            lines = *argument;
        else if (request == TIOCMBIS)
            lines |= *argument;
        else
            lines &= ~*argument;
        if (lines != before)
            Log();
    }
    *result = 0;
    return 0;
}

typedef int IoctlFunction(int, unsigned long, ...);

static int Forward(const char *name, int fd, unsigned long request, void *argument)
{
    IoctlFunction *real = (IoctlFunction *)dlsym(RTLD_NEXT, name);
    if (!real)
        abort();
    return real(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    int result;
    if (ModemLines(fd, request, argument, &result) == 0)
        return result;
    return Forward("ioctl", fd, request, argument);
}

// What a program built with 64-bit time on a 32-bit system calls instead.
int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    int result;
    if (ModemLines(fd, request, argument, &result) == 0)
        return result;
    return Forward("__ioctl_time64", fd, request, argument);
}
