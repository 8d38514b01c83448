#include "qt_serial_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// The kernel's termios2, which carries any speed as a number (glibc's
// <termios.h>, which cannot be included beside it, knows only the B constants).
#include <asm/termbits.h>

namespace {

EngineError OsError(FaultCause cause, int error)
{
    return {cause, qt_error_string(error)};
}

std::optional<tcflag_t> SizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    case 8:
        return CS8;
    default:
        return std::nullopt;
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
tcflag_t StopFlags(StopBits stopBits)
{
    return stopBits == StopBits::One ? 0 : CSTOPB;
}

// The whole format in one termios: raw bytes, no flow control, the speed as a
// number, and HUPCL, so that the kernel drops DTR and RTS when the last
// descriptor goes and a crash cannot leave the load switched on.
termios2 Format(termios2 tio, tcflag_t size, const LineSettings &settings)
{
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                             IXOFF | IXANY | INPCK);
    tio.c_iflag |= IGNPAR;
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= size | ParityFlags(settings.parity) | StopFlags(settings.stopBits) | CLOCAL |
                   CREAD | HUPCL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(settings.baud);
    tio.c_ospeed = speed_t(settings.baud);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tio;
}

bool SameTermios(const termios2 &a, const termios2 &b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_lflag != b.c_lflag ||
        a.c_ispeed != b.c_ispeed || a.c_ospeed != b.c_ospeed || a.c_cc[VMIN] != b.c_cc[VMIN] ||
        a.c_cc[VTIME] != b.c_cc[VTIME])
        return false;
    // The kernel may read the speed back as its B constant rather than BOTHER.
    constexpr tcflag_t kSpeed = CBAUD | CIBAUD;
    return (a.c_cflag & ~kSpeed) == (b.c_cflag & ~kSpeed);
}

// The lock file that serial programs on Linux agree on, LCK..NAME in
// /var/lock (QSerialPort, minicom and the rest look there), holding the
// holder's process id. It is written without fsync: a lock lives no longer
// than the boot, and on a machine whose /run/lock is on disk an fsync took as
// long as a busy disk made it (4 to 250 ms) between START and RTS up.
class LockFile {
public:
    static QString PathFor(const QString &device)
    {
        QString name = QFileInfo(device).canonicalFilePath();
        if (name.isEmpty())
            name = device;
        if (name.startsWith(u"/dev/"))
            name = name.mid(5);
        name.replace(u'/', u'_');
        for (const char *dir : {"/var/lock", "/run/lock"}) {
            const QFileInfo info(QString::fromLatin1(dir));
            if (info.isDir() && info.isWritable())
                return QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
        }
        return {};
    }

    // 0 when taken; EEXIST when a live process holds it; otherwise the errno.
    static int Take(const QString &path)
    {
        const QByteArray file = QFile::encodeName(path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const QByteArray pid =
                    QByteArray::number(qint64(::getpid())).rightJustified(10) + "\nbrenzolo\n";
                const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
                ::close(fd);
                if (!written) {
                    ::unlink(file.constData());
                    return EIO;
                }
                return 0;
            }
            if (errno != EEXIST)
                return errno;
            if (!Stale(file))
                return EEXIST;
            ::unlink(file.constData());
        }
        return EEXIST;
    }

private:
    // A lock whose holder is gone: its process id names no process.
    static bool Stale(const QByteArray &file)
    {
        QFile lock(QFile::decodeName(file));
        if (!lock.open(QIODevice::ReadOnly))
            return false;
        bool ok = false;
        const qint64 pid = lock.readLine(32).trimmed().toLongLong(&ok);
        if (!ok || pid <= 0)
            return false;
        return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
};

// Both "someone else's" and "not yours": asking the kernel with the effective
// identity tells a device the user may not open from one someone else holds.
EngineError Refused(const QString &device, int error)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), R_OK | W_OK, AT_EACCESS) !=
        0) {
        const int denied = errno;
        if (denied == EACCES || denied == EPERM)
            return OsError(FaultCause::PermissionDenied, denied);
    }
    if (error == EEXIST)
        return {FaultCause::InUse, QStringLiteral("il file di blocco della porta esiste già")};
    return OsError(FaultCause::InUse, error);
}

EngineError FailedOpen(const QString &device, int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return OsError(FaultCause::NoDevice, error);
    case EACCES:
    case EPERM:
        return OsError(FaultCause::PermissionDenied, error);
    case EBUSY:
        return Refused(device, error);
    default:
        return OsError(FaultCause::Other, error);
    }
}

// A pseudo-terminal has no modem lines to drive and answers ENOTTY (or
// EINVAL); a device that went away answers EIO.
EngineError FailedDrive(int error)
{
    switch (error) {
    case ENOTTY:
    case EINVAL:
        return OsError(FaultCause::NoModemLines, error);
    case EIO:
    case ENXIO:
    case ENODEV:
        return OsError(FaultCause::DeviceLost, error);
    default:
        return OsError(FaultCause::Other, error);
    }
}

EngineError NotOpen()
{
    return {FaultCause::Other, QStringLiteral("la porta non è aperta")};
}

} // namespace

QtSerialEngine::QtSerialEngine() = default;

QtSerialEngine::~QtSerialEngine()
{
    Release();
}

// The kernel raises RTS and DTR as the device opens, and the run's clock
// starts only once this returns: every write of the format after the open is
// counted into the run (on a USB adapter each is a control request of a
// millisecond or more). So the format is read, and written only where it
// differs, all of it and HUPCL in one request.
EngineStatus QtSerialEngine::Open(const QString &device, const LineSettings &settings)
{
    if (IsOpen())
        Close();

    const auto size = SizeFlag(settings.dataBits);
    if (!size)
        return EngineError{
            FaultCause::BadSettings,
            QStringLiteral("%1 bit di dati non è un formato della linea").arg(settings.dataBits)};
    if (settings.baud <= 0)
        return EngineError{FaultCause::BadSettings,
                           QStringLiteral("%1 non è una velocità della linea").arg(settings.baud)};

    // Taken before the open: a port someone else holds is never touched, not
    // even by the rise of its lines that an open brings. A device that does not
    // exist is left to the open to name.
    QString lockPath = QFileInfo::exists(device) ? LockFile::PathFor(device) : QString();
    if (!lockPath.isEmpty()) {
        if (const int error = LockFile::Take(lockPath))
            return Refused(device, error);
    }
    const auto fail = [&lockPath](int fd, const EngineError &error) {
        if (fd >= 0)
            ::close(fd);
        if (!lockPath.isEmpty())
            ::unlink(QFile::encodeName(lockPath).constData());
        return error;
    };

    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(-1, FailedOpen(device, errno));
    // Another process of the same user could still open it, TIOCEXCL aside;
    // a tty that refuses TIOCEXCL is no serial port.
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(fd, OsError(FaultCause::Other, errno));
    termios2 found{};
    if (::ioctl(fd, TCGETS2, &found) != 0)
        return fail(fd, OsError(FaultCause::Other, errno));
    const termios2 wanted = Format(found, *size, settings);
    if (!SameTermios(found, wanted) && ::ioctl(fd, TCSETS2, &wanted) != 0)
        return fail(fd, OsError(FaultCause::Other, errno));

    fd_ = fd;
    lockPath_ = lockPath;
    // Nothing here uses what the device sends: it is read only to be thrown
    // away, so that the descriptor keeps being watched, and with it the news
    // of a device that goes away.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Readable(); });
    return std::nullopt;
}

// A tty that has been hung up reads as end-of-file (or EIO) and then fails
// every ioctl with EIO; asking for the termios tells a device that is gone
// from a passing read error. Runs from the event loop only, never inside a
// call of this engine's, which reports its own failures.
void QtSerialEngine::Readable()
{
    const QScopedValueRollback<bool> inside(inReadable_, true);
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    termios2 tio{};
    if (::ioctl(fd_, TCGETS2, &tio) == 0)
        return;
    const int lost = errno;
    if (lost != EIO && lost != ENXIO && lost != ENODEV)
        return;
    // Readable for ever now: watched no more, and reported once.
    notifier_->setEnabled(false);
    ReportLost(OsError(FaultCause::DeviceLost, lost));
}

EngineStatus QtSerialEngine::SetRts(bool on)
{
    return DriveLine(TIOCM_RTS, on);
}

EngineStatus QtSerialEngine::SetDtr(bool on)
{
    return DriveLine(TIOCM_DTR, on);
}

EngineStatus QtSerialEngine::DriveLine(int line, bool on)
{
    if (!IsOpen())
        return NotOpen();
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return std::nullopt;
    return FailedDrive(errno);
}

EngineStatus QtSerialEngine::Close()
{
    if (!IsOpen())
        return std::nullopt;
    const int error = Release();
    if (error == 0 || error == EINTR)
        return std::nullopt;
    return OsError(error == EIO || error == ENXIO || error == ENODEV ? FaultCause::DeviceLost
                                                                     : FaultCause::Other,
                   error);
}

int QtSerialEngine::Release()
{
    if (notifier_) {
        notifier_->setEnabled(false);
        // From inside the notifier's own signal (a loss reported from Readable
        // ends the run, which closes the port) it must outlive the call.
        if (inReadable_)
            notifier_.release()->deleteLater();
        else
            notifier_.reset();
    }
    int error = 0;
    if (fd_ >= 0) {
        if (::close(fd_) != 0)
            error = errno;
        fd_ = -1;
    }
    if (!lockPath_.isEmpty()) {
        ::unlink(QFile::encodeName(lockPath_).constData());
        lockPath_.clear();
    }
    return error;
}
