// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "qt_serial_engine.h"

#include "system_error_text.h"

#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Nothing here uses what the device sends: it is read only to be thrown away,
// so that what waits to be read neither fills QSerialPort's buffer nor keeps
// the watch of the device awake.
constexpr qint64 kReadBufferSize = 64;

std::optional<QSerialPort::DataBits> QtDataBits(int dataBits)
{
    switch (dataBits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    case 8:
        return QSerialPort::Data8;
    default:
        return std::nullopt;
    }
}

QSerialPort::Parity QtParity(Parity parity)
{
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits QtStopBits(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One:
        break;
    case StopBits::OneAndHalf:
        // termios has no 1.5, and QSerialPort quietly sends one stop bit for it.
        // CSTOPB is 1.5 on a UART sending 5-bit words and 2 otherwise, and a
        // receiver that waits for 1.5 accepts 2, where 1 may not satisfy it.
        return QSerialPort::TwoStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

EngineError OsError(FaultCause cause, int error)
{
    return {cause, SystemErrorText(error)};
}

// QSerialPort's own words for a failure, in the user's where they are an
// errno's.
QString PortWords(const QSerialPort &port)
{
    const int error = ErrnoOfQtWords(port.errorString());
    return error != 0 ? SystemErrorText(error) : port.errorString();
}

// QSerialPort says PermissionError both for a device the user may not open and
// for one someone else holds (its lock file, or EBUSY from TIOCEXCL). Asking the
// kernel with the effective identity tells the two apart.
EngineError RefusedOpen(const QString &device, const QString &qtReason)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), R_OK | W_OK, AT_EACCESS) !=
        0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return OsError(FaultCause::PermissionDenied, error);
    }
    return {FaultCause::InUse, qtReason};
}

// What a device that went away answers, whichever call meets it: a hung-up
// tty EIO, a USB serial port whose adapter is gone ENODEV, a port with nothing
// left at its address ENXIO, a USB request that failed as the adapter was
// pulled out EPROTO (cp210x). QSerialPort files these under four different
// categories, so the errno itself decides.
bool DeviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == EPROTO;
}

// QSerialPort keeps no errno, only its words (qt_error_string of it); the
// errnos it does not tell apart by category are read back from those.
bool SaysDeviceGone(const QString &reason)
{
    return DeviceGone(ErrnoOfQtWords(reason));
}

// At the open, a device that was never there (no node: ENOENT; a node with
// no device: ENODEV) is missing, and one whose node answers as a gone device
// does (a PC's ttyS with no UART: EIO) does not answer. A device pulled out
// that very instant looks the same, and what the user needs is the same: no
// run started, and the hint to plug it in or choose another.
FaultCause OpenCause(int error)
{
    if (error == ENOENT || error == ENODEV)
        return FaultCause::NoDevice;
    if (DeviceGone(error))
        return FaultCause::NoHardware;
    return FaultCause::Other;
}

EngineError FailedOpen(const QSerialPort &port, const QString &device)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {FaultCause::NoDevice, PortWords(port)};
    case QSerialPort::PermissionError:
        return RefusedOpen(device, PortWords(port));
    case QSerialPort::ResourceError:
        // EIO: a port the kernel lists with no UART behind it.
        return {FaultCause::NoHardware, PortWords(port)};
    default:
        if (SaysDeviceGone(port.errorString()))
            return {FaultCause::NoHardware, PortWords(port)};
        return {FaultCause::Other, PortWords(port)};
    }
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

// QSerialPort leaves HUPCL as it found it; with it set, the kernel drops DTR and
// RTS when the last descriptor goes, so a crash cannot leave the load switched on.
// Most ttys have it already, and then nothing is written: the kernel raised the
// lines at the open, so every write of the termios from here on is counted into
// the run (a USB control request or more on an adapter).
EngineStatus ArmHangUpOnClose(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return OsError(OpenCause(errno), errno);
    if (tio.c_cflag & HUPCL)
        return std::nullopt;
    tio.c_cflag |= HUPCL;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return OsError(OpenCause(errno), errno);
    return std::nullopt;
}

EngineError NotOpen()
{
    return {FaultCause::Other, QStringLiteral("la porta non è aperta")};
}

} // namespace

QtSerialEngine::QtSerialEngine()
    : port_(std::make_unique<QSerialPort>()),
      watch_(std::make_unique<QSocketNotifier>(QSocketNotifier::Read))
{
    port_->setReadBufferSize(kReadBufferSize);
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(),
                     [port = port_.get()] { port->readAll(); });
    watch_->setEnabled(false);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, watch_.get(), [this] { Watch(); });
}

QtSerialEngine::~QtSerialEngine()
{
    StopWatching();
}

EngineStatus QtSerialEngine::Open(const QString &device, const LineSettings &settings)
{
    if (port_->isOpen())
        Close();

    const auto dataBits = QtDataBits(settings.dataBits);
    if (!dataBits)
        return EngineError{
            FaultCause::BadSettings,
            QStringLiteral("%1 bit di dati non è un formato della linea").arg(settings.dataBits)};
    if (settings.baud <= 0)
        return EngineError{FaultCause::BadSettings,
                           QStringLiteral("%1 non è una velocità della linea").arg(settings.baud)};

    port_->setPortName(device);
    port_->setBaudRate(settings.baud);
    port_->setDataBits(*dataBits);
    port_->setParity(QtParity(settings.parity));
    port_->setStopBits(QtStopBits(settings.stopBits));
    port_->setFlowControl(QSerialPort::NoFlowControl);

    port_->clearError();
    lostTold_ = false;
    if (!port_->open(QIODevice::ReadWrite))
        return FailedOpen(*port_, device);

    if (EngineStatus failed = ArmHangUpOnClose(static_cast<int>(port_->handle()))) {
        port_->close();
        return failed;
    }
    if (EngineStatus failed = StartWatching()) {
        port_->close();
        return failed;
    }
    return std::nullopt;
}

// The engine watches the device on a descriptor of its own, a duplicate of
// the port's: QSerialPort has a read notifier on the port's descriptor, and
// an event dispatcher may take only one notifier of a kind per descriptor.
// What QSerialPort makes of a hung-up tty changed between Qt releases (6.4
// reports the read of end-of-file as an error, 6.7 and later say nothing and
// keep polling), so the loss is read off the descriptor here, on every Qt.
EngineStatus QtSerialEngine::StartWatching()
{
    watchFd_ = ::fcntl(static_cast<int>(port_->handle()), F_DUPFD_CLOEXEC, 0);
    if (watchFd_ < 0)
        return OsError(FaultCause::Other, errno);
    watch_->setSocket(watchFd_);
    watch_->setEnabled(true);
    return std::nullopt;
}

// Before the port's own close: the kernel drops the lines (HUPCL) only when
// the last descriptor of the device goes.
void QtSerialEngine::StopWatching()
{
    watch_->setEnabled(false);
    if (watchFd_ >= 0)
        ::close(watchFd_);
    watchFd_ = -1;
}

// A hung-up tty polls readable for ever and reads end-of-file, or fails the
// read with the errno of a gone device; a passing error does neither to the
// termios, so asking for it tells the two apart.
void QtSerialEngine::Watch()
{
    if (watchFd_ < 0 || lostTold_)
        return;
    char scrap[kReadBufferSize];
    const ssize_t got = ::read(watchFd_, scrap, sizeof scrap);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
        return;
    termios tio{};
    if (::tcgetattr(watchFd_, &tio) == 0)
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

bool QtSerialEngine::IsOpen() const
{
    return port_->isOpen();
}

EngineStatus QtSerialEngine::SetRts(bool on)
{
    return DriveLine(TIOCM_RTS, on);
}

EngineStatus QtSerialEngine::SetDtr(bool on)
{
    return DriveLine(TIOCM_DTR, on);
}

// The same ioctl QSerialPort would make, made here so that its errno is not
// lost in QSerialPort's categories.
EngineStatus QtSerialEngine::DriveLine(int line, bool on)
{
    if (!port_->isOpen())
        return NotOpen();
    if (::ioctl(static_cast<int>(port_->handle()), on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return std::nullopt;
    return FailedDrive(errno);
}

EngineStatus QtSerialEngine::Close()
{
    if (!port_->isOpen())
        return std::nullopt;
    StopWatching();
    // An error from an earlier call would otherwise read as one from closing.
    port_->clearError();
    port_->close();
    switch (port_->error()) {
    case QSerialPort::NoError:
        return std::nullopt;
    case QSerialPort::ResourceError:
        return EngineError{FaultCause::DeviceLost, PortWords(*port_)};
    default:
        if (SaysDeviceGone(port_->errorString()))
            return EngineError{FaultCause::DeviceLost, PortWords(*port_)};
        return EngineError{FaultCause::Other, PortWords(*port_)};
    }
}
