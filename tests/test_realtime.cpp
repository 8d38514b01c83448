// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The ask for a real-time priority (line/realtime.h) against the real
// rtkit-daemon and polkitd, on a system bus of the test's own
// (system_services.h): a thread of the asker's own is granted the lowest
// real-time priority, asked by the test itself and by an ordinary user's
// process (realtime_child). And where there is no bus, only the bus, a bus or
// an rtkit that has stalled, or a refusal, the thread stays ordinary, and the
// ask is answered within its bound without ever holding its caller. The
// daemons run as root only, so without root the cases that need them skip.
#include "bus_socket.h"
#include "realtime.h"
#include "realtime_ask.h"
#include "service_process.h"
#include "set_for_now.h"
#include "system_services.h"
#include "timed_drop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <grp.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the asker's DBUS_SYSTEM_BUS_ADDRESS leads.
enum class Place {
    Nowhere,         // a path nothing listens on
    BusAlone,        // a bus with no rtkit on it
    BusStalled,      // that bus, stopped
    Rtkit,           // rtkit, and polkit granting it to anyone
    RtkitStalled,    // that rtkit, stopped
    RtkitAsDefaults, // rtkit, and polkit as the action's defaults say
};

enum class Asker {
    Test,         // the test's own process, root or not
    OrdinaryUser, // realtime_child, as nobody, started by the test as root
};

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Asker)

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A busy machine's start of a thread or of the child, on top of the bound.
constexpr std::chrono::milliseconds kSlack{1000};

constexpr long long Ms(std::chrono::milliseconds bound)
{
    return bound.count();
}

// What the row's place is made of, ended with it.
struct Scene {
    std::unique_ptr<PrivateSystemBus> bus;
    std::unique_ptr<PrivateRealtimeKit> kit;
    QString address;
};

// The child's environment: the row's bus, and nothing of the machine's.
QProcessEnvironment ChildEnvironment(const QString &home, const QString &address)
{
    QProcessEnvironment environment = Bare(home);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// The test's own ask. What it does to the process's RLIMIT_RTTIME stays, as
// it would in the program: raising a hard limit again takes
// CAP_SYS_RESOURCE, which even root may lack (a container's), so each row
// judges the limit against the one it found.
RealtimeOutcome AskAsTheTest(const QString &address)
{
    const SetForNow bus("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());
    return AskForAThread(kRealtimeAnsweredWithin + kSlack);
}

// realtime_child's ask, as nobody: groups, group and user dropped before it
// starts, and tied to the test after the drop, which would have cleared it.
RealtimeOutcome AskAsAnOrdinaryUser(const QString &home, const QString &address,
                                    std::optional<long long> limitFirst, QString &said)
{
    QProcess child;
    child.setProcessEnvironment(ChildEnvironment(home, address));
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    child.start(QStringLiteral(REALTIME_CHILD),
                limitFirst ? QStringList{QString::number(*limitFirst)} : QStringList{});
    child.waitForFinished(int(Ms(kRealtimeAnsweredWithin + kSlack + kSlack)));
    said = QString::fromLocal8Bit(child.readAllStandardError());
    return RealtimeOutcome::FromTold(QString::fromLocal8Bit(child.readAllStandardOutput()));
}

// Whether a user who owns none of its folders may run the program at path:
// every folder on the way searchable by others, the file executable by them.
bool OthersCanRun(const QString &path)
{
    QByteArray at = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat info {};
    if (::stat(at.constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
        return false;
    for (qsizetype slash = at.lastIndexOf('/'); slash > 0; slash = at.lastIndexOf('/')) {
        at.truncate(slash);
        if (::stat(at.constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

QString Told(const RealtimeOutcome &outcome, const QString &more)
{
    return outcome.Told() + u'\n' + more;
}

} // namespace

class TestRealtime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void grantsTheLowestRealtimePriority_data();
    void grantsTheLowestRealtimePriority();
    void withoutAGrantTheThreadStaysOrdinary_data();
    void withoutAGrantTheThreadStaysOrdinary();
    void theWindowsDropOfRtsAloneIsMadeRealtime();

private:
    // The row's place, or a reason to skip it here.
    QString Make(Place place, Asker asker, Scene &scene);
    // limitFirst, the RLIMIT_RTTIME set before the ask, is the child's alone,
    // whose lowered limit goes with it; said, what the child said besides.
    RealtimeOutcome Ask(Asker asker, const Scene &scene, std::optional<long long> limitFirst,
                        QString &said);

    QTemporaryDir dir_;
};

void TestRealtime::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Nobody's home, for the child.
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ExeOther));
    // No ask of this process reaches the machine's own system bus, whatever a
    // row leaves out.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QByteArray("unix:path=") + QFile::encodeName(dir_.filePath(QStringLiteral("no-bus"))));
}

QString TestRealtime::Make(Place place, Asker asker, Scene &scene)
{
    const bool root = ::geteuid() == 0;
    if (asker == Asker::OrdinaryUser && !root)
        return QStringLiteral("only root can start a process as another user");
    if (asker == Asker::OrdinaryUser && !OthersCanRun(QStringLiteral(REALTIME_CHILD)))
        return QStringLiteral("nobody cannot reach realtime_child: a folder on its path is "
                              "closed to others (a checkout in a mktemp -d folder)");
    switch (place) {
    case Place::Nowhere:
        scene.address = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("nothing"));
        return {};
    case Place::BusAlone:
    case Place::BusStalled:
        scene.bus = std::make_unique<PrivateSystemBus>();
        if (!scene.bus->ok())
            return {};
        scene.address = scene.bus->address();
        if (place == Place::BusStalled)
            scene.bus->Stop();
        return {};
    case Place::Rtkit:
    case Place::RtkitStalled:
    case Place::RtkitAsDefaults:
        if (!root)
            return QStringLiteral("polkitd and rtkit-daemon run as root only");
        scene.kit = std::make_unique<PrivateRealtimeKit>(
            place == Place::RtkitAsDefaults ? PrivateRealtimeKit::Grants::AsDefaults
                                            : PrivateRealtimeKit::Grants::Anyone);
        if (!scene.kit->ok())
            return {};
        // polkit lets root have anything, so only an ordinary user needs the
        // rule; its refusal needs none.
        if (asker == Asker::OrdinaryUser && place != Place::RtkitAsDefaults && !scene.kit->ruled())
            return QStringLiteral("polkitd cannot have the test's rule here: no mount namespace "
                                  "of its own can be made private (a chroot's \"/\" is no mount)");
        scene.address = scene.kit->bus().address();
        if (place == Place::RtkitStalled)
            scene.kit->Stop();
        return {};
    }
    return {};
}

RealtimeOutcome TestRealtime::Ask(Asker asker, const Scene &scene,
                                  std::optional<long long> limitFirst, QString &said)
{
    if (asker == Asker::Test) {
        Q_ASSERT(!limitFirst);
        return AskAsTheTest(scene.address);
    }
    return AskAsAnOrdinaryUser(dir_.path(), scene.address, limitFirst, said);
}

void TestRealtime::grantsTheLowestRealtimePriority_data()
{
    QTest::addColumn<Asker>("asker");
    // RLIMIT_RTTIME set before the ask, where the asker is a child; -1: as it is.
    QTest::addColumn<long long>("limitFirst");

    QTest::newRow("the test") << Asker::Test << -1LL;
    QTest::newRow("an ordinary user") << Asker::OrdinaryUser << -1LL;
    QTest::newRow("an ordinary user, its limit already lower") << Asker::OrdinaryUser << 50'000LL;
}

void TestRealtime::grantsTheLowestRealtimePriority()
{
    QFETCH(Asker, asker);
    QFETCH(long long, limitFirst);
    Scene scene;
    if (const QString skip = Make(Place::Rtkit, asker, scene); !skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(scene.kit->ok(), qPrintable(scene.kit->log()));

    QString said;
    const RealtimeOutcome outcome =
        Ask(asker, scene, limitFirst < 0 ? std::nullopt : std::optional(limitFirst), said);
    const QString told = Told(outcome, said + scene.kit->log());
    QVERIFY2(outcome.answers == 1, qPrintable(told));
    QVERIFY2(outcome.granted, qPrintable(told));
    QVERIFY2(outcome.policy == SCHED_RR || outcome.policy == SCHED_FIFO, qPrintable(told));
    QCOMPARE(outcome.priority, 1);
    QVERIFY(outcome.resetOnFork);
    QCOMPARE(outcome.uid != 0, asker == Asker::OrdinaryUser);

    // rtkit's figure, not an assumed one, and never above the limit there was.
    const long long most = PrivateRealtimeKit::kRtTimeUSecMax;
    const long long hard = outcome.hardBefore < 0 ? most : std::min(outcome.hardBefore, most);
    QCOMPARE(outcome.hardAfter, hard);
    QVERIFY(outcome.softAfter >= 0 && outcome.softAfter <= hard);
    if (limitFirst >= 0)
        QCOMPARE(outcome.hardAfter, limitFirst);

    QVERIFY2(!outcome.answeredInCall && !outcome.answeredElsewhere, qPrintable(told));
    QVERIFY2(outcome.returnedMs < Ms(kBusAnswersWithin) / 2, qPrintable(told));
    QVERIFY2(outcome.answeredMs <= Ms(kRealtimeAnsweredWithin), qPrintable(told));
}

void TestRealtime::withoutAGrantTheThreadStaysOrdinary_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Asker>("asker");
    // Whether rtkit was asked, its condition on RLIMIT_RTTIME met first.
    QTest::addColumn<bool>("limitLowered");

    QTest::newRow("nothing listens") << Place::Nowhere << Asker::Test << false;
    QTest::newRow("the bus alone") << Place::BusAlone << Asker::Test << false;
    QTest::newRow("the bus stalled") << Place::BusStalled << Asker::Test << false;
    QTest::newRow("rtkit stalled") << Place::RtkitStalled << Asker::Test << false;
    // Outside a local, active session, as over ssh or from a service.
    QTest::newRow("polkit refuses an ordinary user")
        << Place::RtkitAsDefaults << Asker::OrdinaryUser << true;
}

void TestRealtime::withoutAGrantTheThreadStaysOrdinary()
{
    QFETCH(Place, place);
    QFETCH(Asker, asker);
    QFETCH(bool, limitLowered);
    Scene scene;
    if (const QString skip = Make(place, asker, scene); !skip.isEmpty())
        QSKIP(qPrintable(skip));
    if (scene.bus)
        QVERIFY2(scene.bus->ok(), qPrintable(scene.bus->log()));
    if (scene.kit)
        QVERIFY2(scene.kit->ok(), qPrintable(scene.kit->log()));

    QString said;
    const RealtimeOutcome outcome = Ask(asker, scene, std::nullopt, said);
    const QString told = Told(outcome, said + (scene.kit ? scene.kit->log() : QString()));
    QVERIFY2(outcome.answers == 1, qPrintable(told));
    QVERIFY2(!outcome.granted, qPrintable(told));
    QCOMPARE(outcome.policy, SCHED_OTHER);
    QCOMPARE(outcome.priority, 0);
    QVERIFY(!outcome.resetOnFork);
    if (limitLowered) {
        QVERIFY2(outcome.hardAfter >= 0 && outcome.hardAfter <= PrivateRealtimeKit::kRtTimeUSecMax,
                 qPrintable(told));
    } else {
        QCOMPARE(outcome.softAfter, outcome.softBefore);
        QCOMPARE(outcome.hardAfter, outcome.hardBefore);
    }

    // Never held: the call returns long before the bus could have been asked
    // at its socket, and the answer comes within its bound whatever the bus
    // and rtkit do.
    QVERIFY2(!outcome.answeredInCall && !outcome.answeredElsewhere, qPrintable(told));
    QVERIFY2(outcome.returnedMs < Ms(kBusAnswersWithin) / 2, qPrintable(told));
    QVERIFY2(outcome.answeredMs >= 0 && outcome.answeredMs <= Ms(kRealtimeAnsweredWithin + kSlack),
             qPrintable(told));
}

// The real window, started as a desktop starts it, asks for its thread that
// drops RTS at a run's end once its first paint is done, and for no other:
// its event loop stays an ordinary thread.
void TestRealtime::theWindowsDropOfRtsAloneIsMadeRealtime()
{
    if (::geteuid() != 0)
        QSKIP("polkitd and rtkit-daemon run as root only");
    PrivateRealtimeKit kit;
    QVERIFY2(kit.ok(), qPrintable(kit.log()));
    QProcess window;
    QProcessEnvironment environment = ChildEnvironment(dir_.path(), kit.bus().address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *port : {"BRENZOLO_COM1", "BRENZOLO_COM2"})
        environment.insert(QString::fromLatin1(port), dir_.filePath(QStringLiteral("no-port")));
    window.setProcessEnvironment(environment);
    window.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    window.start(QStringLiteral(WINDOW_PROGRAM), {});
    QVERIFY(window.waitForStarted());
    const pid_t pid = pid_t(window.processId());

    // The threads that are real-time, by name.
    const auto realtime = [pid] {
        QStringList names;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t tid = pid_t(task.toInt());
            const int policy = ::sched_getscheduler(tid);
            sched_param param{};
            if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_RR && ::sched_getparam(tid, &param) == 0) {
                QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
                if (comm.open(QIODevice::ReadOnly))
                    names.append(QString::fromLocal8Bit(comm.readAll().trimmed()) + u' ' +
                                 QString::number(param.sched_priority));
            }
        }
        return names;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!realtime().isEmpty(), int(Ms(kRealtimeAnsweredWithin + kSlack)));
    QCOMPARE(realtime(),
             QStringList{QString::fromLatin1(TimedDrop::kThreadName) + QStringLiteral(" 1")});
    QCOMPARE(::sched_getscheduler(pid), SCHED_OTHER);

    window.terminate();
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "test_realtime.moc"
