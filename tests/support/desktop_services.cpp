// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "desktop_services.h"

#include "service_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// After Qt's headers, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Each early return leaves ok_ false, so a missing program or a server that never answers shows up
// as ok() being false. A started process may not have its socket yet, so readiness is judged by a
// real client, pactl, getting an answer.
PrivatePulse::PrivatePulse()
{
    if (!dir_.isValid())
        return;
    daemon_.setProcessEnvironment(Bare(dir_.path()));
    TiedToTheTest(daemon_);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no default.pa of the machine's; -F /dev/null: no script at all
    // but these two modules.
    daemon_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
                   QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                   QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                   QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--load=module-null-sink sink_name=brenzolo"),
                   QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                       dir_.filePath(QStringLiteral("native"))});
    if (!daemon_.waitForStarted(kServiceStartMs))
        return;
    const QDeadlineTimer deadline(kServiceStartMs);
    // The state check ends the wait early if the server has quit. The deadline is looked at only
    // between attempts, and one pactl may itself take up to kServiceStartMs, so the whole wait can
    // run past it.
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        QProcess info;
        info.setProcessEnvironment(Environment());
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(kServiceStartMs) && info.exitStatus() == QProcess::NormalExit &&
            info.exitCode() == 0) {
            ok_ = true;
            return;
        }
        QThread::msleep(50);
    }
}

// The server is ended here in the body, before the members are destroyed and dir_ removes the
// folder that holds its socket.
PrivatePulse::~PrivatePulse()
{
    End(daemon_);
}

QString PrivatePulse::server() const
{
    return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native"));
}

QProcessEnvironment PrivatePulse::Environment() const
{
    QProcessEnvironment environment = Bare(dir_.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), server());
    // Nor the machine's client configuration, which may spawn a server.
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/dev/null"));
    return environment;
}

// Reading empties the buffer, so a second call returns only what came since the first. Standard
// error is included because the channels were merged before the start.
QString PrivatePulse::log()
{
    return QString::fromLocal8Bit(daemon_.readAll());
}

bool PrivatePulse::HasClient(const QString &applicationName)
{
    QProcess list;
    list.setProcessEnvironment(Environment());
    list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("clients")});
    if (!list.waitForFinished(kServiceStartMs))
        return false;
    // The closing quote is part of the match: asking for "abc" does not find a client named
    // "abcd". A pactl that times out, as it can while the server is stopped, also counts as no
    // client.
    return QString::fromLocal8Bit(list.readAllStandardOutput())
        .contains(QStringLiteral("application.name = \"%1\"").arg(applicationName));
}

void PrivatePulse::Stop()
{
    Signal(daemon_, SIGSTOP);
}

void PrivatePulse::Resume()
{
    Signal(daemon_, SIGCONT);
}

PrivateBus::PrivateBus()
{
    if (!dir_.isValid())
        return;
    daemon_.setProcessEnvironment(Bare(dir_.path()));
    TiedToTheTest(daemon_);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address"),
                   QStringLiteral("--address=unix:dir=") + dir_.path()});
    if (!daemon_.waitForStarted(kServiceStartMs))
        return;
    // With unix:dir= the daemon picks the socket's name itself, so the address can only be learnt
    // from what it prints. Until then address_ is empty and ok() false.
    address_ = ReadAddress(daemon_);
}

PrivateBus::~PrivateBus()
{
    End(daemon_);
}

void PrivateBus::Stop()
{
    Signal(daemon_, SIGSTOP);
}

void PrivateBus::Resume()
{
    Signal(daemon_, SIGCONT);
}

SilentServer::SilentServer()
{
    const QByteArray where = QFile::encodeName(path());
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the zeroed structure must keep one byte for
    // the terminating null: with 108 bytes, 107 is the longest path taken.
    if (!dir_.isValid() || std::size_t(where.size()) >= sizeof(address.sun_path))
        return;
    std::memcpy(address.sun_path, where.constData(), std::size_t(where.size()));
    // SOCK_NONBLOCK is what ends the accept loop below: with no connection left to take, accept4
    // fails instead of blocking the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    listening_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        // One activation may stand for several waiting connections, so all are taken. Their
        // descriptors stay open in taken_, because closing one would tell the client that the
        // server had gone.
        for (int taken; (taken = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            taken_.append(taken);
    });
}

SilentServer::~SilentServer()
{
    // The notifier goes first, so that it never watches a descriptor that is already closed.
    notifier_.reset();
    for (const int fd : std::as_const(taken_))
        ::close(fd);
    if (listening_ >= 0)
        ::close(listening_);
}

PrivateDisplay::PrivateDisplay()
{
    // Xvfb writes its display number on this, once it takes connections.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // Must agree with the "3" given to -displayfd below.
    constexpr int kTold = 3;
    const char *arguments[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                               "800x600x24", "-nolisten",  "tcp", "-noreset", nullptr};
    // What Xvfb says of the keymap's missing symbols is nothing to the tests.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t test = ::getpid();
    // If the pipe's write end were already 3, dup2 onto itself would leave its close-on-exec flag
    // set and Xvfb would lose it; that case is treated like a failed fork, with server_ at -1.
    server_ = quiet < 0 || ends[1] == kTold ? -1 : ::fork();
    if (server_ == 0) {
        // Between fork and exec, only what is safe there. SIGTERM, which Xvfb
        // answers by removing its lock, comes when the test goes, however it
        // goes: a sanitizer's abort runs no destructor.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died before prctl took effect, no signal would ever come; a changed parent
        // reveals this.
        if (::getppid() != test)
            ::_exit(127);
        ::dup2(ends[1], kTold);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execvp("Xvfb", const_cast<char *const *>(arguments));
        ::_exit(127);
    }
    if (quiet >= 0)
        ::close(quiet);
    ::close(ends[1]);
    if (server_ < 0) {
        ::close(ends[0]);
        return;
    }
    QByteArray told;
    const QDeadlineTimer deadline(kServiceStartMs);
    while (!told.endsWith('\n') && !deadline.hasExpired()) {
        pollfd readable = {ends[0], POLLIN, 0};
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            continue;
        char chunk[16];
        const ssize_t got = ::read(ends[0], chunk, sizeof(chunk));
        // The parent has closed its own write end, so an Xvfb that exits without giving a number
        // ends the read with 0 instead of using up the deadline.
        if (got <= 0)
            break;
        told.append(chunk, got);
    }
    ::close(ends[0]);
    // The newline marks a complete number: "9" alone could be the start of "99". "99" and a
    // newline become ":99".
    if (!told.endsWith('\n'))
        return;
    name_ = u':' + QString::fromLatin1(told.trimmed());
    Display *display = XOpenDisplay(name_.toLocal8Bit().constData());
    if (!display)
        return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEvent_, &error, &major, &minor)) {
        XCloseDisplay(display);
        return;
    }
    XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Waits until the server has handled both selections, so that no bell or mapping after the
    // constructor is missed. display_ is set only then, which makes ok() true.
    XSync(display, False);
    display_ = display;
}

PrivateDisplay::~PrivateDisplay()
{
    // Closed while the server still runs: Xlib by default exits the whole process when it finds
    // its connection broken.
    if (display_)
        XCloseDisplay(display_);
    // Besides having nothing to end, kill with -1 would signal every process the test may signal.
    if (server_ <= 0)
        return;
    ::kill(server_, SIGTERM);
    const QDeadlineTimer deadline(5000);
    // waitpid gives 0 while Xvfb still runs, and reaps it once it has ended. After five seconds
    // SIGKILL, which cannot be ignored, makes the blocking wait sure to return.
    while (::waitpid(server_, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
}

int PrivateDisplay::bells()
{
    Read();
    return bells_;
}

int PrivateDisplay::mappedWindows()
{
    Read();
    return mapped_;
}

// Events queue up on the connection until a count is asked for. XPending keeps XNextEvent from
// blocking when none is left; with no display both counts stay 0.
void PrivateDisplay::Read()
{
    if (!display_)
        return;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == xkbEvent_) {
            // All XKB events share one event code and differ in xkb_type. XEvent has no member for
            // them, hence the copy into XKB's own structure.
            XkbAnyEvent any;
            static_assert(sizeof(any) <= sizeof(event));
            std::memcpy(&any, &event, sizeof(any));
            if (any.xkb_type == XkbBellNotify)
                ++bells_;
        } else if (event.type == MapNotify && !event.xmap.override_redirect) {
            // Windows that bypass the window manager, as menus and tooltips commonly do, are left
            // out. Mappings are counted, not windows: one hidden and shown again counts twice.
            ++mapped_;
        }
    }
}
