// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "tty_engine.h"

#include "system_error_text.h"
#include "tty_format.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Nothing here uses what the device sends: it is read only to be thrown away,
// so that what waits to be read does not keep the watch awake.
constexpr int kScrapSize = 64;

EngineError OsError(FaultCause cause, int error)
{
    return {cause, SystemErrorText(error)};
}

// Where a serial program on this system looks for the lock of a device: the
// first folder that can hold it, in the order QSerialPort and the uucp
// tradition use, so that brenzolo and any Qt program, minicom or a uucp tool
// keep each other off a port.
QString LockFilePath(const QString &device)
{
    static const QStringList folders = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString name = device.startsWith(u"/dev/") ? device.mid(5) : device;
    name.replace(u'/', u'_');
    name.prepend(QStringLiteral("/LCK.."));
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
    return {};
}

// "Permission denied" comes both for a device the user may not open and for
// one someone else holds (its lock, or EBUSY from TIOCEXCL). Asking the kernel
// with the effective identity tells the two apart.
EngineError RefusedOpen(const QString &device, const QString &reason)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), R_OK | W_OK, AT_EACCESS) !=
        0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return OsError(FaultCause::PermissionDenied, error);
    }
    return {FaultCause::InUse, reason};
}

// What a device that went away answers, whichever call meets it: a hung-up
// tty EIO, a USB serial port whose adapter is gone ENODEV, a port with nothing
// left at its address ENXIO, a USB request that failed as the adapter was
// pulled out EPROTO (cp210x).
bool DeviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == EPROTO;
}

// At the open, a device that was never there (no node: ENOENT; a node with
// no device: ENODEV) is missing, and one whose node answers as a gone device
// does (a PC's ttyS with no UART: EIO) does not answer. A device pulled out
// that very instant looks the same, and what the user needs is the same: no
// run started, and the hint to plug it in or choose another.
EngineError FailedOpen(const QString &device, int error)
{
    if (error == ENOENT || error == ENODEV)
        return OsError(FaultCause::NoDevice, error);
    if (DeviceGone(error))
        return OsError(FaultCause::NoHardware, error);
    if (error == EACCES || error == EPERM || error == EBUSY)
        return RefusedOpen(device, SystemErrorText(error));
    return OsError(FaultCause::Other, error);
}

// A pseudo-terminal has no modem lines to drive and answers ENOTTY.
EngineError FailedDrive(int error)
{
    if (error == ENOTTY || error == EINVAL)
        return OsError(FaultCause::NoModemLines, error);
    if (DeviceGone(error))
        return OsError(FaultCause::DeviceLost, error);
    return OsError(FaultCause::Other, error);
}

EngineError NotOpen()
{
    return {FaultCause::Other, QStringLiteral("la porta non è aperta")};
}

} // namespace

const int TtyEngine::kRts = TIOCM_RTS;

TtyEngine::TtyEngine() : watch_(std::make_unique<QSocketNotifier>(QSocketNotifier::Read))
{
    watch_->setEnabled(false);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, watch_.get(), [this] { Watch(); });
}

TtyEngine::~TtyEngine()
{
    Release();
}

EngineStatus TtyEngine::Open(const QString &device, const LineSettings &settings)
{
    if (IsOpen())
        Close();

    if (settings.dataBits < 5 || settings.dataBits > 8)
        return EngineError{
            FaultCause::BadSettings,
            QStringLiteral("%1 bit di dati non è un formato della linea").arg(settings.dataBits)};
    if (settings.baud <= 0)
        return EngineError{FaultCause::BadSettings,
                           QStringLiteral("%1 non è una velocità della linea").arg(settings.baud)};

    const QString lockPath = LockFilePath(device);
    if (lockPath.isEmpty())
        return RefusedOpen(device,
                           QStringLiteral("nessuna cartella può tenere il blocco della porta"));
    auto lock = std::make_unique<QLockFile>(lockPath);
    if (!lock->tryLock())
        return RefusedOpen(device, QStringLiteral("la porta è bloccata da %1").arg(lockPath));

    // Not waiting for a carrier, never the process's controlling terminal.
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FailedOpen(device, errno);
    // The kernel raised RTS and DTR as the open returned: the run counts from
    // here, whatever the format's write below costs.
    ReportOpened();

    fd_ = fd;
    lock_ = std::move(lock);
    lostTold_ = false;
    // No second program on the device while it is ours; one that holds it
    // so already made the open fail with EBUSY.
    ::ioctl(fd_, TIOCEXCL);
    if (const int error = SetTtyFormat(fd_, settings)) {
        Release();
        return FailedOpen(device, error);
    }
    watch_->setSocket(fd_);
    watch_->setEnabled(true);
    return std::nullopt;
}

bool TtyEngine::IsOpen() const
{
    return fd_ >= 0;
}

EngineStatus TtyEngine::SetRts(bool on)
{
    drop_.Disarm();
    return DriveLine(TIOCM_RTS, on);
}

EngineStatus TtyEngine::SetDtr(bool on)
{
    return DriveLine(TIOCM_DTR, on);
}

EngineStatus TtyEngine::DriveLine(int line, bool on)
{
    if (!IsOpen())
        return NotOpen();
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return std::nullopt;
    return FailedDrive(errno);
}

bool TtyEngine::DropRtsAt(double reading)
{
    return !IsOpen() || drop_.Arm(reading);
}

std::optional<double> TtyEngine::RtsDroppedAt() const
{
    return drop_.RanAt();
}

EngineStatus TtyEngine::Close()
{
    if (!IsOpen())
        return std::nullopt;
    const int error = Release();
    if (error == 0 || error == EINTR)
        return std::nullopt;
    return OsError(DeviceGone(error) ? FaultCause::DeviceLost : FaultCause::Other, error);
}

int TtyEngine::Release()
{
    drop_.Disarm();
    watch_->setEnabled(false);
    int error = 0;
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        if (::close(fd_) != 0)
            error = errno;
    }
    fd_ = -1;
    lock_.reset();
    return error;
}

// A hung-up tty polls readable for ever and reads end-of-file, or fails the
// read with the errno of a gone device; a passing error does neither to the
// termios, so asking for it tells the two apart.
void TtyEngine::Watch()
{
    if (!IsOpen() || lostTold_)
        return;
    char scrap[kScrapSize];
    const ssize_t got = ::read(fd_, scrap, sizeof scrap);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
        return;
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0)
        return;
    const int lost = errno;
    if (!DeviceGone(lost))
        return;
    // The hung-up descriptor keeps polling readable until it is closed, and
    // whoever hears of the loss may close the port from inside this call: the
    // loss is news once, and nothing here runs after it.
    lostTold_ = true;
    watch_->setEnabled(false);
    ReportLost(OsError(FaultCause::DeviceLost, lost));
}
