// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The thread that drops RTS at a run's target, on the real clock: when its
// action runs, and that nothing but its moment makes it run. These wait for
// real, a few tens of milliseconds at a time.

#include "timed_drop.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>

namespace {

double Now()
{
    timespec now{};
    clock_gettime(TimedDrop::kClock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// An action that notes when it ran and how often, and works unless told not to.
struct Noting {
    std::atomic<int> runs{0};
    std::atomic<double> at{NAN};
    std::atomic<bool> works{true};

    std::function<bool()> Action()
    {
        return [this] {
            at = Now();
            ++runs;
            return works.load();
        };
    }
};

// Long enough that nothing due after it has run by then, on any machine.
constexpr int kQuietMs = 150;

} // namespace

class TestTimedDrop : public QObject {
    Q_OBJECT
private slots:
    void runsAtItsMomentAndNotBefore_data();
    void runsAtItsMomentAndNotBefore();
    void armingAgainMovesTheMoment_data();
    void armingAgainMovesTheMoment();
    void disarmedItNeverRuns_data();
    void disarmedItNeverRuns();
    void onceRunTheRunIsOver();
    void aFailedActionIsNoDrop();
    void aMomentNotFiniteNeverComes();
    void goneWhileArmedItNeverRuns();
    void itsThreadTakesNoSignal();
    void itSpinsOnlyWithACoreToSpare_data();
    void itSpinsOnlyWithACoreToSpare();
};

void TestTimedDrop::runsAtItsMomentAndNotBefore_data()
{
    QTest::addColumn<double>("from");
    QTest::newRow("60 ms ahead: woken before, slept out") << 0.06;
    QTest::newRow("2 ms ahead: all slept out") << 0.002;
    QTest::newRow("now") << 0.0;
    QTest::newRow("a second past: at once") << -1.0;
}

void TestTimedDrop::runsAtItsMomentAndNotBefore()
{
    QFETCH(double, from);
    Noting noting;
    TimedDrop drop(noting.Action());
    const double moment = Now() + from;
    QVERIFY(drop.Arm(moment));

    QTRY_COMPARE_WITH_TIMEOUT(noting.runs.load(), 1, 5000);
    // The reading it tells is the one taken as it began the drop.
    const std::optional<double> ran = drop.RanAt();
    QVERIFY(ran);
    QVERIFY2(*ran >= moment, qPrintable(QString::number(*ran - moment)));
    QVERIFY(*ran <= noting.at);
    QVERIFY(drop.Thread() > 0);
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 1);
}

void TestTimedDrop::armingAgainMovesTheMoment_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::newRow("later") << 0.03 << 0.12;
    QTest::newRow("sooner") << 30.0 << 0.03;
    // Armed again while the thread sleeps out the first moment's last
    // milliseconds.
    QTest::newRow("later, from inside the last milliseconds") << 0.002 << 0.08;
    QTest::newRow("to a moment past") << 30.0 << -1.0;
}

void TestTimedDrop::armingAgainMovesTheMoment()
{
    QFETCH(double, first);
    QFETCH(double, second);
    Noting noting;
    TimedDrop drop(noting.Action());
    QVERIFY(drop.Arm(Now() + first));
    const double moment = Now() + second;
    QVERIFY(drop.Arm(moment));

    QTRY_COMPARE_WITH_TIMEOUT(noting.runs.load(), 1, 5000);
    QVERIFY2(noting.at >= moment, qPrintable(QString::number(noting.at - moment)));
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 1);
}

void TestTimedDrop::disarmedItNeverRuns_data()
{
    QTest::addColumn<double>("from");
    QTest::newRow("before it is woken") << 0.05;
    QTest::newRow("while it sleeps out the last milliseconds") << 0.002;
}

void TestTimedDrop::disarmedItNeverRuns()
{
    QFETCH(double, from);
    Noting noting;
    TimedDrop drop(noting.Action());
    QVERIFY(drop.Arm(Now() + from));
    QCOMPARE(drop.Disarm(), std::nullopt);
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 0);
    QCOMPARE(drop.RanAt(), std::nullopt);
}

void TestTimedDrop::onceRunTheRunIsOver()
{
    Noting noting;
    TimedDrop drop(noting.Action());
    QVERIFY(drop.Arm(Now()));
    QTRY_COMPARE_WITH_TIMEOUT(noting.runs.load(), 1, 5000);

    // No later moment brings the line back on: the run is over.
    const std::optional<double> ran = drop.RanAt();
    QVERIFY(ran);
    QVERIFY(!drop.Arm(Now() + 0.01));
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 1);
    QCOMPARE(drop.RanAt(), ran);

    // Until whoever ends the run has heard when it ran.
    QCOMPARE(drop.Disarm(), ran);
    QCOMPARE(drop.RanAt(), std::nullopt);
    QVERIFY(drop.Arm(Now()));
    QTRY_COMPARE_WITH_TIMEOUT(noting.runs.load(), 2, 5000);
}

void TestTimedDrop::aFailedActionIsNoDrop()
{
    Noting noting;
    noting.works = false;
    TimedDrop drop(noting.Action());
    QVERIFY(drop.Arm(Now()));
    QTRY_COMPARE_WITH_TIMEOUT(noting.runs.load(), 1, 5000);
    // Left to the run's own end, which meets the failure and reports it.
    QCOMPARE(drop.RanAt(), std::nullopt);
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 1);
}

void TestTimedDrop::aMomentNotFiniteNeverComes()
{
    Noting noting;
    TimedDrop drop(noting.Action());
    QVERIFY(drop.Arm(Now() + 0.01));
    QVERIFY(!drop.Arm(std::numeric_limits<double>::infinity()));
    QVERIFY(!drop.Arm(std::numeric_limits<double>::quiet_NaN()));
    QTest::qWait(kQuietMs);
    QCOMPARE(noting.runs.load(), 0);
}

void TestTimedDrop::goneWhileArmedItNeverRuns()
{
    auto noting = std::make_shared<Noting>();
    {
        TimedDrop drop(noting->Action());
        QVERIFY(drop.Arm(Now() + 0.05));
    }
    QTest::qWait(kQuietMs);
    QCOMPARE(noting->runs.load(), 0);
}

void TestTimedDrop::itsThreadTakesNoSignal()
{
    // A signal the program handles (SIGINT, SIGTERM) must reach the thread
    // that handles it, never this one mid-drop.
    Noting noting;
    TimedDrop drop(noting.Action());
    const pid_t thread = drop.Thread();
    QVERIFY(thread > 0);
    QVERIFY(drop.Arm(Now() + 30));
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    QVERIFY(status.open(QIODevice::ReadOnly));
    quint64 blocked = 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:"))
            blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
    for (int number = 1; number < 32; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            QVERIFY2(blocked & (quint64(1) << (number - 1)), sigabbrev_np(number));
}

void TestTimedDrop::itSpinsOnlyWithACoreToSpare_data()
{
    QTest::addColumn<QByteArray>("loadavg");
    QTest::addColumn<int>("cores");
    QTest::addColumn<bool>("spare");
    QTest::newRow("idle") << QByteArray("0.29 1.71 1.61 2/345 12345\n") << 15 << true;
    QTest::newRow("one core left") << QByteArray("14.02 9.10 4.33 14/402 12345\n") << 15 << true;
    QTest::newRow("one each, none to spare")
        << QByteArray("14.02 9.10 4.33 15/402 12345\n") << 15 << false;
    QTest::newRow("every core busy, and the drop")
        << QByteArray("15.00 15.00 14.90 16/402 1\n") << 15 << false;
    // The event loop's tick would take the only core from the spin.
    QTest::newRow("one core, the drop alone")
        << QByteArray("0.00 0.00 0.00 1/90 7\n") << 1 << false;
    QTest::newRow("two cores, the drop alone")
        << QByteArray("0.00 0.00 0.00 1/90 7\n") << 2 << true;
    QTest::newRow("no count of running threads") << QByteArray("0.29 1.71 1.61\n") << 15 << false;
    QTest::newRow("nobody running, not even the caller")
        << QByteArray("0.00 0.00 0.00 0/90 7\n") << 15 << false;
    QTest::newRow("no slash after the count")
        << QByteArray("0.29 1.71 1.61 2 345\n") << 15 << false;
    QTest::newRow("a count past any number")
        << QByteArray("0.29 1.71 1.61 99999999999999999999999/5 1\n") << 15 << false;
    QTest::newRow("empty") << QByteArray("") << 15 << false;
}

void TestTimedDrop::itSpinsOnlyWithACoreToSpare()
{
    // A thread that spun with every core taken would lose its core to
    // whatever woke, a busy program's turn or the event loop's tick, and the
    // drop with it.
    QFETCH(QByteArray, loadavg);
    QFETCH(int, cores);
    QFETCH(bool, spare);
    QCOMPARE(TimedDrop::ACoreToSpare(loadavg.constData(), cores), spare);
}

QTEST_GUILESS_MAIN(TestTimedDrop)
#include "test_timed_drop.moc"
