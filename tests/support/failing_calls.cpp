// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The stand-ins for open64, ioctl and tcgetattr behind failing_calls.h. A
// program's own definitions come before the C library's for every library it
// loads, so the calls Qt makes come here too. <fcntl.h> is left out: its
// declaration of open64 may be an inline wrapper of its own.
#include "failing_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <linux/fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

struct Failure {
    std::atomic<bool> armed{false};
    FailingCall call = FailingCall::Open;
    dev_t device = 0;
    int error = 0;
    std::atomic<int> count{0};
};

Failure &Armed()
{
    static Failure failure;
    return failure;
}

bool IsTheDevice(const struct stat &st)
{
    return S_ISCHR(st.st_mode) && st.st_rdev == Armed().device;
}

// True when this call must not reach the kernel, with errno set.
bool Fails(FailingCall call, const struct stat &st)
{
    Failure &failure = Armed();
    if (!failure.armed || failure.call != call || !IsTheDevice(st))
        return false;
    ++failure.count;
    if (failure.error == 0)
        return false;
    errno = failure.error;
    return true;
}

template <typename Function> Function Real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void FailCalls(FailingCall call, dev_t device, int error)
{
    Failure &failure = Armed();
    failure.armed = false;
    failure.call = call;
    failure.device = device;
    failure.error = error;
    failure.count = 0;
    failure.armed = true;
}

void StopFailingCalls()
{
    Armed().armed = false;
}

int FailedCalls()
{
    return Armed().count;
}

namespace {

int OpenThrough(const char *name, const char *path, int flags, va_list arguments)
{
    using Function = int (*)(const char *, int, ...);
    const auto real = Real<Function>(name);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = va_arg(arguments, mode_t);
    if (Armed().armed && Armed().call == FailingCall::Open) {
        struct stat st {};
        if (::stat(path, &st) == 0 && Fails(FailingCall::Open, st))
            return -1;
    }
    return real(path, flags, mode);
}

// The kernel's termios requests, old and new ('T' 0x02-0x04, 0x2B-0x2D), whose
// argument begins with the flag words c_iflag, c_oflag, c_cflag.
bool WritesTermios(unsigned long request)
{
    if (_IOC_TYPE(request) != 'T')
        return false;
    const unsigned number = _IOC_NR(request);
    return (number >= 0x02 && number <= 0x04) || (number >= 0x2B && number <= 0x2D);
}

} // namespace

std::vector<unsigned> &TermiosWrites()
{
    static std::vector<unsigned> writes;
    return writes;
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenThrough("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenThrough("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    using Function = int (*)(int, unsigned long, ...);
    static const auto real = Real<Function>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (WritesTermios(request) && argument)
        TermiosWrites().push_back(static_cast<const tcflag_t *>(argument)[2]);
    const bool modemLines =
        request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET || request == TIOCMGET;
    if (modemLines && Armed().armed && Armed().call == FailingCall::ModemLines) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && Fails(FailingCall::ModemLines, st))
            return -1;
    }
    return real(fd, request, argument);
}

extern "C" int tcgetattr(int fd, struct termios *tio)
{
    using Function = int (*)(int, struct termios *);
    static const auto real = Real<Function>("tcgetattr");
    if (Armed().armed && Armed().call == FailingCall::Termios) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && Fails(FailingCall::Termios, st))
            return -1;
    }
    return real(fd, tio);
}

extern "C" int tcsetattr(int fd, int action, const struct termios *tio)
{
    using Function = int (*)(int, int, const struct termios *);
    static const auto real = Real<Function>("tcsetattr");
    if (tio)
        TermiosWrites().push_back(tio->c_cflag);
    return real(fd, action, tio);
}
