// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The real engine on pseudo-terminals: what reaches the kernel on open, how each
// refusal is named, and what driving a line on a device without one gives.
#include "clock.h"
#include "failing_calls.h"
#include "pty_pair.h"
#include "system_error_text.h"
#include "tty_engine.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

// The kernel's own termios, for termios2 and its numeric speeds: glibc's
// <termios.h> cannot name a rate that has no B constant.
#include <asm/termbits.h>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The pty driver rewrites CSIZE to CS8 and clears PARENB on every change, so a
// slave's termios can never show data bits or parity enable: what the process
// asked for (TermiosWrites) is the only witness of those two.

namespace {

enum class Refusal {
    MissingPath,
    NotATerminal,
    NoPermission,
    HeldByEngine,
    HeldExclusively,
    BadDataBits
};
enum class Line { Rts, Dtr };
enum class PortState { Open, NeverOpened, Closed, DeviceCut };
// The call that meets the device gone: the open, a line change, or the watch
// of an open port (its read finds end-of-file, and the kernel is asked).
enum class Meets { Open, RtsOn, DtrOff, Watch };

const LineSettings k9600N81{9600, Parity::None, 8, StopBits::One};

QString Describe(const EngineStatus &status)
{
    if (!status)
        return QStringLiteral("no error");
    return QStringLiteral("%1: %2").arg(QLatin1StringView(FaultCauseName(status->cause)),
                                        status->reason);
}

bool ReadTermios(int fd, termios2 *tio)
{
    return ::ioctl(fd, TCGETS2, tio) == 0;
}

// Root opens a device whatever its mode or TIOCEXCL say, so refusals are asked
// for as nobody, and root is taken back before anything else runs.
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        dropped_ = ::seteuid(kNobody) == 0;
        ok_ = dropped_;
    }
    ~Unprivileged()
    {
        if (dropped_ && ::seteuid(0) != 0)
            qFatal("could not take back root after acting as nobody");
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

    bool ok() const { return ok_; }

private:
    static constexpr uid_t kNobody = 65534;
    bool dropped_ = false;
    bool ok_ = false;
};

} // namespace

char *toString(FaultCause cause)
{
    return qstrdup(FaultCauseName(cause));
}

#define VERIFY_SUCCEEDS(expression)                                                                \
    do {                                                                                           \
        const EngineStatus status_ = (expression);                                                 \
        QVERIFY2(!status_, qPrintable(Describe(status_)));                                         \
    } while (false)

class TestTtyEngine : public QObject {
    Q_OBJECT

private slots:
    void opensAtTheAskedFormat_data();
    void opensAtTheAskedFormat();
    void refusedOpenNamesTheCause_data();
    void refusedOpenNamesTheCause();
    void drivingALine_data();
    void drivingALine();
    void goneDeviceIsGoneWhateverTheCall_data();
    void goneDeviceIsGoneWhateverTheCall();
    void closeLeavesItClosedAndOpenWorksAgain();
    void closeAfterTheDeviceIsCutLeavesItClosed();
    void openingAgainMovesToTheNewDevice();
    void formatIsWrittenOnceOrNotAtAll();
    void theRealClockIsBoottime();
    void osWordsAreTheUsersForEveryErrno();
};

void TestTtyEngine::opensAtTheAskedFormat_data()
{
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<tcflag_t>("format");

    QTest::newRow("9600,N,8,1") << k9600N81 << tcflag_t(CS8);
    QTest::newRow("300,N,8,1") << LineSettings{300, Parity::None, 8, StopBits::One}
                               << tcflag_t(CS8);
    QTest::newRow("19200,E,7,2") << LineSettings{19200, Parity::Even, 7, StopBits::Two}
                                 << tcflag_t(CS7 | PARENB | CSTOPB);
    QTest::newRow("1200,O,8,1") << LineSettings{1200, Parity::Odd, 8, StopBits::One}
                                << tcflag_t(CS8 | PARENB | PARODD);
    QTest::newRow("4800,M,7,1") << LineSettings{4800, Parity::Mark, 7, StopBits::One}
                                << tcflag_t(CS7 | PARENB | PARODD | CMSPAR);
    QTest::newRow("2400,S,8,2") << LineSettings{2400, Parity::Space, 8, StopBits::Two}
                                << tcflag_t(CS8 | PARENB | CMSPAR | CSTOPB);
    QTest::newRow("110,N,5,1.5") << LineSettings{110, Parity::None, 5, StopBits::OneAndHalf}
                                 << tcflag_t(CS5 | CSTOPB);
    QTest::newRow("115200,E,6,1") << LineSettings{115200, Parity::Even, 6, StopBits::One}
                                  << tcflag_t(CS6 | PARENB);
    QTest::newRow("250000,N,8,1 (no B constant)")
        << LineSettings{250000, Parity::None, 8, StopBits::One} << tcflag_t(CS8);
}

void TestTtyEngine::opensAtTheAskedFormat()
{
    QFETCH(LineSettings, settings);
    QFETCH(tcflag_t, format);

    PtyPair pty;
    QVERIFY(pty.ok());

    // Start from the opposite of what the engine must leave, so each check below
    // can only pass if the engine changed it.
    termios2 before{};
    QVERIFY(ReadTermios(pty.slaveFd(), &before));
    before.c_cflag = (before.c_cflag & ~HUPCL) | CRTSCTS;
    before.c_iflag |= IXON | IXOFF;
    QCOMPARE(::ioctl(pty.slaveFd(), TCSETS2, &before), 0);
    QVERIFY(ReadTermios(pty.slaveFd(), &before));
    QCOMPARE(before.c_cflag & (HUPCL | CRTSCTS), tcflag_t(CRTSCTS));
    QCOMPARE(before.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

    TtyEngine engine;
    TermiosWrites().clear();
    VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), settings));

    termios2 after{};
    QVERIFY(ReadTermios(pty.slaveFd(), &after));
    QCOMPARE(after.c_ospeed, speed_t(settings.baud));
    QCOMPARE(after.c_ispeed, speed_t(settings.baud));
    constexpr tcflag_t kKeptByPty = PARODD | CMSPAR | CSTOPB;
    QCOMPARE(after.c_cflag & kKeptByPty, format & kKeptByPty);
    QVERIFY2(after.c_cflag & HUPCL, "HUPCL is not set after open");
    QCOMPARE(after.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(after.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));

    constexpr tcflag_t kRewrittenByPty = CSIZE | PARENB;
    const auto &requests = TermiosWrites();
    QVERIFY2(std::any_of(requests.begin(), requests.end(),
                         [&](unsigned cflag) {
                             return (cflag & kRewrittenByPty) == (format & kRewrittenByPty);
                         }),
             "no request to the kernel carried the asked data bits and parity enable");
}

void TestTtyEngine::refusedOpenNamesTheCause_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<FaultCause>("cause");
    // The errno whose words the reason must be; 0 where the words are not the OS's.
    QTest::addColumn<int>("osError");

    QTest::newRow("missing device") << Refusal::MissingPath << FaultCause::NoDevice << ENOENT;
    QTest::newRow("not a terminal") << Refusal::NotATerminal << FaultCause::Other << ENOTTY;
    QTest::newRow("no permission")
        << Refusal::NoPermission << FaultCause::PermissionDenied << EACCES;
    QTest::newRow("held by another engine") << Refusal::HeldByEngine << FaultCause::InUse << 0;
    QTest::newRow("held exclusively, no lock file")
        << Refusal::HeldExclusively << FaultCause::InUse << EBUSY;
    QTest::newRow("data bits out of range") << Refusal::BadDataBits << FaultCause::BadSettings << 0;
}

void TestTtyEngine::refusedOpenNamesTheCause()
{
    QFETCH(Refusal, refusal);
    QFETCH(FaultCause, cause);
    QFETCH(int, osError);

    PtyPair pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString device = pty.slavePath();
    LineSettings settings = k9600N81;
    TtyEngine holder;
    bool asNobody = false;

    switch (refusal) {
    case Refusal::MissingPath:
        device = dir.filePath(QStringLiteral("ttyUSB0"));
        break;
    case Refusal::NotATerminal:
        device = QStringLiteral("/dev/null");
        break;
    case Refusal::NoPermission:
        QCOMPARE(::fchmod(pty.slaveFd(), 0), 0);
        asNobody = true;
        break;
    case Refusal::HeldByEngine:
        VERIFY_SUCCEEDS(holder.Open(device, settings));
        break;
    case Refusal::HeldExclusively:
        QCOMPARE(::fchmod(pty.slaveFd(), 0666), 0);
        QCOMPARE(::ioctl(pty.slaveFd(), TIOCEXCL), 0);
        asNobody = true;
        break;
    case Refusal::BadDataBits:
        settings.dataBits = 9;
        break;
    }

    TtyEngine engine;
    EngineStatus status;
    {
        std::optional<Unprivileged> nobody;
        if (asNobody) {
            nobody.emplace();
            if (!nobody->ok())
                QSKIP("running as root, and seteuid(nobody) failed: root bypasses this refusal");
        }
        status = engine.Open(device, settings);
    }

    QVERIFY2(status, "open succeeded");
    QCOMPARE(status->cause, cause);
    QVERIFY(!status->reason.isEmpty());
    if (osError != 0)
        QCOMPARE(status->reason, SystemErrorText(osError));
    QVERIFY(!engine.IsOpen());
    if (refusal == Refusal::HeldByEngine)
        QVERIFY2(holder.IsOpen(), "a refused open disturbed the engine holding the port");
}

void TestTtyEngine::drivingALine_data()
{
    QTest::addColumn<PortState>("state");
    QTest::addColumn<Line>("line");
    QTest::addColumn<bool>("on");
    QTest::addColumn<FaultCause>("cause");

    const struct {
        PortState state;
        const char *name;
        FaultCause cause;
    } states[] = {
        {PortState::Open, "pty open", FaultCause::NoModemLines},
        {PortState::NeverOpened, "never opened", FaultCause::Other},
        {PortState::Closed, "closed", FaultCause::Other},
        {PortState::DeviceCut, "device cut", FaultCause::DeviceLost},
    };
    for (const auto &s : states) {
        for (Line line : {Line::Rts, Line::Dtr}) {
            for (bool on : {true, false}) {
                QTest::addRow("%s %s, %s", line == Line::Rts ? "RTS" : "DTR", on ? "on" : "off",
                              s.name)
                    << s.state << line << on << s.cause;
            }
        }
    }
}

void TestTtyEngine::drivingALine()
{
    QFETCH(PortState, state);
    QFETCH(Line, line);
    QFETCH(bool, on);
    QFETCH(FaultCause, cause);

    PtyPair pty;
    QVERIFY(pty.ok());
    TtyEngine engine;
    if (state != PortState::NeverOpened)
        VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
    if (state == PortState::Closed)
        VERIFY_SUCCEEDS(engine.Close());
    if (state == PortState::DeviceCut)
        pty.closeMaster();

    const EngineStatus status = line == Line::Rts ? engine.SetRts(on) : engine.SetDtr(on);

    QVERIFY2(status, "driving the line succeeded");
    QCOMPARE(status->cause, cause);
    QVERIFY(!status->reason.isEmpty());
}

void TestTtyEngine::goneDeviceIsGoneWhateverTheCall_data()
{
    QTest::addColumn<Meets>("call");
    // The errno the call meets; 0: the kernel's own (the pty hung up).
    QTest::addColumn<int>("osError");
    // For the watch: whether it tells of a loss; otherwise the call's cause.
    QTest::addColumn<bool>("told");
    QTest::addColumn<FaultCause>("cause");

    const struct {
        int error;
        const char *name;
    } gone[] = {{EIO, "EIO"}, {ENODEV, "ENODEV"}, {ENXIO, "ENXIO"}, {EPROTO, "EPROTO"}};
    for (const auto &g : gone) {
        // At the open, a device never there and one pulled out that instant
        // look alike: no run starts, and the user is told to plug it in or
        // choose another, as for a missing device or a phantom ttyS.
        QTest::addRow("open, %s", g.name)
            << Meets::Open << g.error << false
            << (g.error == ENODEV ? FaultCause::NoDevice : FaultCause::NoHardware);
        QTest::addRow("RTS on, %s", g.name)
            << Meets::RtsOn << g.error << false << FaultCause::DeviceLost;
        QTest::addRow("DTR off, %s", g.name)
            << Meets::DtrOff << g.error << false << FaultCause::DeviceLost;
        QTest::addRow("watch, %s", g.name)
            << Meets::Watch << g.error << true << FaultCause::DeviceLost;
    }
    QTest::newRow("watch, end of file") << Meets::Watch << 0 << true << FaultCause::DeviceLost;
    // What no gone device answers stays what it is.
    QTest::newRow("open, ENOENT") << Meets::Open << ENOENT << false << FaultCause::NoDevice;
    QTest::newRow("open, EINVAL") << Meets::Open << EINVAL << false << FaultCause::Other;
    QTest::newRow("RTS on, ENOTTY") << Meets::RtsOn << ENOTTY << false << FaultCause::NoModemLines;
    QTest::newRow("RTS on, EAGAIN") << Meets::RtsOn << EAGAIN << false << FaultCause::Other;
    QTest::newRow("watch, EAGAIN") << Meets::Watch << EAGAIN << false << FaultCause::Other;
}

void TestTtyEngine::goneDeviceIsGoneWhateverTheCall()
{
    QFETCH(Meets, call);
    QFETCH(int, osError);
    QFETCH(bool, told);
    QFETCH(FaultCause, cause);

    PtyPair pty;
    QVERIFY(pty.ok());
    struct stat st {};
    QCOMPARE(::fstat(pty.slaveFd(), &st), 0);
    TtyEngine engine;
    QList<EngineError> notices;
    engine.OnLost([&](const EngineError &error) { notices.append(error); });
    const auto stopFailing = qScopeGuard([] { StopFailingCalls(); });

    EngineStatus status;
    switch (call) {
    case Meets::Open:
        FailCalls(FailingCall::Open, st.st_rdev, osError);
        status = engine.Open(pty.slavePath(), k9600N81);
        QVERIFY(!engine.IsOpen());
        break;
    case Meets::RtsOn:
    case Meets::DtrOff:
        VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
        FailCalls(FailingCall::ModemLines, st.st_rdev, osError);
        status = call == Meets::RtsOn ? engine.SetRts(true) : engine.SetDtr(false);
        break;
    case Meets::Watch:
        VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
        FailCalls(FailingCall::Termios, st.st_rdev, osError);
        pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(FailedCalls() > 0, 2000);
        // Told once, however often the hung-up descriptor polls readable.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        QCOMPARE(notices.size(), told ? 1 : 0);
        if (told) {
            QCOMPARE(notices.first().cause, cause);
            QCOMPARE(notices.first().reason, SystemErrorText(osError == 0 ? EIO : osError));
        }
        return;
    }

    QVERIFY2(status, "the call succeeded");
    QCOMPARE(status->cause, cause);
    QCOMPARE(status->reason, SystemErrorText(osError));
    QVERIFY2(notices.isEmpty(), "a call's own failure was told as a notice as well");
}

void TestTtyEngine::closeLeavesItClosedAndOpenWorksAgain()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    TtyEngine engine;

    QVERIFY(!engine.IsOpen());
    VERIFY_SUCCEEDS(engine.Close());
    QVERIFY(!engine.IsOpen());

    VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
    QVERIFY(engine.IsOpen());
    VERIFY_SUCCEEDS(engine.Close());
    QVERIFY(!engine.IsOpen());

    // Closed means released: someone else can take the port now.
    TtyEngine other;
    VERIFY_SUCCEEDS(other.Open(pty.slavePath(), k9600N81));
    VERIFY_SUCCEEDS(other.Close());

    VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
    QVERIFY(engine.IsOpen());
}

void TestTtyEngine::closeAfterTheDeviceIsCutLeavesItClosed()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    TtyEngine engine;
    VERIFY_SUCCEEDS(engine.Open(pty.slavePath(), k9600N81));
    pty.closeMaster();

    const EngineStatus status = engine.Close();

    QVERIFY2(!engine.IsOpen(), qPrintable(Describe(status)));
}

void TestTtyEngine::openingAgainMovesToTheNewDevice()
{
    PtyPair first;
    PtyPair second;
    QVERIFY(first.ok());
    QVERIFY(second.ok());
    TtyEngine engine;

    VERIFY_SUCCEEDS(engine.Open(first.slavePath(), k9600N81));
    VERIFY_SUCCEEDS(engine.Open(second.slavePath(), {19200, Parity::Odd, 8, StopBits::One}));

    QVERIFY(engine.IsOpen());
    termios2 tio{};
    QVERIFY(ReadTermios(second.slaveFd(), &tio));
    QCOMPARE(tio.c_ospeed, speed_t(19200));
    TtyEngine other;
    VERIFY_SUCCEEDS(other.Open(first.slavePath(), k9600N81));
}

void TestTtyEngine::formatIsWrittenOnceOrNotAtAll()
{
    // The kernel raised the lines at the open: every write of the termios
    // after it counts into the run, so the format, the flow control and HUPCL
    // go in one write, and in none where the device is so already.
    PtyPair pty;
    QVERIFY(pty.ok());
    termios2 tio{};
    QVERIFY(ReadTermios(pty.slaveFd(), &tio));
    tio.c_cflag &= ~HUPCL;
    QCOMPARE(::ioctl(pty.slaveFd(), TCSETS2, &tio), 0);
    const auto writesOfAnOpen = [&](const LineSettings &settings) -> int {
        TtyEngine engine;
        TermiosWrites().clear();
        if (engine.Open(pty.slavePath(), settings))
            return -1;
        for (unsigned cflag : TermiosWrites())
            if (!(cflag & HUPCL))
                return -2;
        return int(TermiosWrites().size());
    };
    QCOMPARE(writesOfAnOpen(k9600N81), 1);
    QCOMPARE(writesOfAnOpen(k9600N81), 0);
    QCOMPARE(writesOfAnOpen({19200, Parity::Even, 7, StopBits::One}), 1);
}

void TestTtyEngine::theRealClockIsBoottime()
{
    // CLOCK_MONOTONIC stops while the machine is suspended; a run's clock must
    // not, or a suspend would lengthen the run by its own length.
    QCOMPARE(SteadyClock::kId, CLOCK_BOOTTIME);
    timespec before{}, after{};
    const SteadyClock clock;
    QCOMPARE(::clock_gettime(CLOCK_BOOTTIME, &before), 0);
    const double reading = clock.Now();
    QCOMPARE(::clock_gettime(CLOCK_BOOTTIME, &after), 0);
    const auto seconds = [](const timespec &t) { return double(t.tv_sec) + t.tv_nsec * 1e-9; };
    QVERIFY(seconds(before) <= reading + 1e-6);
    QVERIFY(reading <= seconds(after) + 1e-6);

    // A sleep returns at its reading, not before.
    const double target = clock.Now() + 0.002;
    clock.SleepUntil(target);
    QVERIFY(clock.Now() >= target);
}

// Whatever the locale and the C library's translations, no errno reaches a
// message in the C library's English.
void TestTtyEngine::osWordsAreTheUsersForEveryErrno()
{
    const char *locale = std::setlocale(LC_MESSAGES, nullptr);
    const std::string kept = locale ? locale : "C";
    std::setlocale(LC_MESSAGES, "C");
    for (int error = 1; error < 134; ++error) {
        const QString english = QString::fromLocal8Bit(std::strerror(error));
        const QString words = SystemErrorText(error);
        QVERIFY2(!words.isEmpty() && words != english, qPrintable(english));
    }
    std::setlocale(LC_MESSAGES, kept.c_str());
}

QTEST_GUILESS_MAIN(TestTtyEngine)
#include "test_tty_engine.moc"
