// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "rig.h"

#include "box_value.h"
#include "elapsed_text.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace {

const QString kForgot =
    QStringLiteral("Hai dimenticato di scrivere i secondi nel riquadro in alto!!");
const QString kZero = QStringLiteral("Non puoi temporizzare zero!");
const QString kWhole = QStringLiteral("Puoi scrivere soltanto numeri interi!");

// What a circuit on the port and a person at the window see.
struct Seen {
    bool ticking;
    bool portOpen;
    bool rtsSetting;
    bool rtsLine;
    bool lampOpen;
};

Seen Look(const RunRig &rig)
{
    return {rig.window.ticking, rig.control.PortOpen(), rig.control.RTSEnable(), rig.engine.rts,
            rig.window.lampOpen};
}

bool operator==(const Seen &a, const Seen &b)
{
    return a.ticking == b.ticking && a.portOpen == b.portOpen && a.rtsSetting == b.rtsSetting &&
           a.rtsLine == b.rtsLine && a.lampOpen == b.lampOpen;
}

enum class State { Idle, Running, Held, RunningClosed, HeldClosed };

// Every state a run can be in, and what is seen there. A run is held when
// START is refused by the whole-number check mid-run (1.5 typed over the 10):
// the count stops, but the port stays as it was and RTS stays on, until STOP or
// Reset. A port choice mid-run closes the port under a run that goes on
// ticking.
struct StateRow {
    State state;
    const char *name;
    Seen seen; // ticking, port open, RTS setting, RTS line, lamp open
};

const StateRow kStates[] = {
    {State::Idle, "idle", {false, false, false, false, false}},
    {State::Running, "running", {true, true, true, true, true}},
    {State::Held, "held", {false, true, true, true, true}},
    {State::RunningClosed, "running on a closed port", {true, false, true, false, false}},
    {State::HeldClosed, "held on a closed port", {false, false, true, false, false}},
};

const StateRow &Row(State state)
{
    const auto *row = std::find_if(std::begin(kStates), std::end(kStates),
                                   [state](const StateRow &r) { return r.state == state; });
    if (row == std::end(kStates))
        qFatal("a state with no row in kStates");
    return *row;
}

const Seen kIdle = Row(State::Idle).seen;
const Seen kRunning = Row(State::Running).seen;
const Seen kHeld = Row(State::Held).seen;

// Brings the rig into a state the way a user would get there.
void Enter(RunRig &rig, State state)
{
    if (state == State::Idle)
        return;
    rig.window.entry = QStringLiteral("10");
    rig.timing.StartRequest();
    if (state == State::RunningClosed || state == State::HeldClosed) {
        QVERIFY(!rig.line.ClosePortIfOpen()); // as a port choice does mid-run
        rig.line.RefreshLamp();
    }
    if (state == State::Held || state == State::HeldClosed) {
        rig.window.entry = QStringLiteral("1.5");
        rig.timing.StartRequest();
        rig.window.entry = QStringLiteral("10");
    }
    rig.window.messages.clear();
}

void AddStates()
{
    QTest::addColumn<State>("state");
    for (const StateRow &row : kStates)
        QTest::newRow(row.name) << row.state;
}

} // namespace

Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Seen)

namespace QTest {
template <> char *toString(const Seen &s)
{
    return qstrdup(QStringLiteral("ticking %1, port %2, RTS setting %3, RTS line %4, lamp %5")
                       .arg(s.ticking)
                       .arg(s.portOpen)
                       .arg(s.rtsSetting)
                       .arg(s.rtsLine)
                       .arg(s.lampOpen)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestTimingControl : public QObject {
    Q_OBJECT

private slots:
    void statesAreReachable_data() { AddStates(); }
    void statesAreReachable();
    void refusals_data();
    void refusals();
    void acceptedStartOpensRaisesAndTicks_data();
    void acceptedStartOpensRaisesAndTicks();
    void endsAtItsTargetAndNotATickBefore_data();
    void endsAtItsTargetAndNotATickBefore();
    void runOfThreeSeconds();
    void runCountsFromTheMomentRtsRose();
    void theLastMomentsAreSleptOut_data();
    void theLastMomentsAreSleptOut();
    void theLineDropsRtsAtTheTarget_data();
    void theLineDropsRtsAtTheTarget();
    void aSuspendCountsIntoTheRun_data();
    void aSuspendCountsIntoTheRun();
    void elapsedFormat_data();
    void elapsedFormat();
    void editingTheBoxMovesTheEnd_data();
    void editingTheBoxMovesTheEnd();
    void startDuringARunCountsAgain();
    void zeroRefusedMidRunEndsAtTheNextTick();
    void heldUntilStop();
    void stopAndResetFromEveryState_data();
    void stopAndResetFromEveryState();
    void steadyAcrossMidnightAndLongUptime_data();
    void steadyAcrossMidnightAndLongUptime();
    void failedOpenStartsNoRun_data();
    void failedOpenStartsNoRun();
    void faultAtTheEndIsReportedAfterTheLineIsDown();
    void runEndsWhileAMessageIsShown();
    void lostDeviceEndsTheRunOnce_data();
    void lostDeviceEndsTheRunOnce();
    void startAfterThePlugBackRunsAgain();
    void hugeNumbersRunUntilStop_data();
    void hugeNumbersRunUntilStop();
    void ticksComeWhenThereIsWorkToDo_data();
    void ticksComeWhenThereIsWorkToDo();
    void aTickAimedAtAMomentFindsItCome_data();
    void aTickAimedAtAMomentFindsItCome();
};

void TestTimingControl::statesAreReachable()
{
    QFETCH(State, state);
    RunRig rig;
    Enter(rig, state);
    QCOMPARE(Look(rig), Row(state).seen);
}

void TestTimingControl::refusals_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stopsTicking");

    const struct {
        const char *name;
        const char *entry;
        const QString &message;
        bool stopsTicking;
    } cases[] = {
        {"empty", "", kForgot, true},
        {"zero", "0", kZero, false},
        {"zeros", "000", kZero, false},
        {"minus zero", "-0", kZero, false},
        {"letters", "abc", kZero, false},
        {"one blank", " ", kZero, false},
        {"a point", ".", kZero, false},
        {"a digit of another script", "\u0663", kZero, false},
        {"trailing letter", "5a", kWhole, true},
        {"decimal", "1.5", kWhole, true},
        {"decimal comma", "1,5", kWhole, true},
        {"negative", "-3", kWhole, true},
        {"plus sign", "+5", kWhole, true},
        {"blank before", " 5", kWhole, true},
        {"blank after", "5 ", kWhole, true},
        {"exponent", "1e3", kWhole, true},
        {"letter after zeros", "00x", kZero, false},
    };
    for (const auto &c : cases) {
        QTest::addRow("%s, idle", c.name)
            << State::Idle << QString::fromUtf8(c.entry) << c.message << c.stopsTicking;
        QTest::addRow("%s, mid-run", c.name)
            << State::Running << QString::fromUtf8(c.entry) << c.message << c.stopsTicking;
    }
}

void TestTimingControl::refusals()
{
    QFETCH(State, state);
    QFETCH(QString, entry);
    QFETCH(QString, message);
    QFETCH(bool, stopsTicking);

    RunRig rig;
    Enter(rig, state);
    const Seen before = Look(rig);
    const double tempo1 = rig.timing.tempo1();
    rig.log.Take();

    rig.clock.Advance(2);
    rig.window.entry = entry;
    rig.timing.StartRequest();

    QCOMPARE(rig.window.messages, QStringList{message});
    Seen after = before;
    if (stopsTicking)
        after.ticking = false;
    QCOMPARE(Look(rig), after);
    QCOMPARE(rig.timing.tempo1(), tempo1);
    // A refusal never touches the port or the RTS line.
    for (const QString &event : rig.log.Take())
        QVERIFY2(event.startsWith(u"message") || event.startsWith(u"ticking"), qPrintable(event));
}

void TestTimingControl::acceptedStartOpensRaisesAndTicks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("one") << "1";
    QTest::newRow("leading zeros") << "007";
    QTest::newRow("a day") << "86400";
    QTest::newRow("more than a double holds") << QString(400, u'9');
}

void TestTimingControl::acceptedStartOpensRaisesAndTicks()
{
    QFETCH(QString, entry);
    RunRig rig;
    rig.window.entry = entry;
    rig.timing.StartRequest();

    QStringList started({QStringLiteral("open /dev/fake1 9600,N,8,1"), QStringLiteral("rts on"),
                         QStringLiteral("dtr on"), QStringLiteral("lamp open"),
                         QStringLiteral("ticking on")});
    // The line is told when to drop RTS, unless the target is too far to name.
    if (std::isfinite(BoxValue(entry)))
        started.append(QStringLiteral("rts drop armed"));
    QCOMPARE(rig.log.events(), started);
    QCOMPARE(Look(rig), kRunning);
    QVERIFY(rig.engine.dtr);
    QCOMPARE(rig.timing.tempo1(), rig.clock.now);
    QVERIFY(rig.window.messages.isEmpty());
    // The display keeps its text until the first tick.
    QCOMPARE(rig.window.elapsed, u"0");
}

void TestTimingControl::endsAtItsTargetAndNotATickBefore_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("seconds");
    QTest::newRow("1 s") << "1" << 1.0;
    QTest::newRow("007 is 7 s") << "007" << 7.0;
    QTest::newRow("60 s") << "60" << 60.0;
}

void TestTimingControl::endsAtItsTargetAndNotATickBefore()
{
    QFETCH(QString, entry);
    QFETCH(double, seconds);
    RunRig rig;
    rig.clock.now = 5000.0;
    rig.window.entry = entry;
    rig.timing.StartRequest();

    rig.clock.now = 5000.0 + seconds - 0.004;
    rig.timing.Tick();
    QCOMPARE(Look(rig), kRunning);
    QCOMPARE(rig.window.beeps, 0);

    rig.clock.now = 5000.0 + seconds;
    rig.timing.Tick();
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.beeps, 1);
    QVERIFY(!rig.engine.dtr);
}

void TestTimingControl::runOfThreeSeconds()
{
    RunRig rig;
    rig.window.entry = QStringLiteral("3");
    rig.timing.StartRequest();
    rig.log.Take();

    const double stopped = rig.TickUntilStopped(0.25, 10);
    QCOMPARE(stopped, rig.timing.tempo1() + 3);

    QStringList shown;
    for (const QString &e : rig.log.Matching(QStringLiteral("elapsed ")))
        if (shown.isEmpty() || shown.last() != e)
            shown.append(e);
    QCOMPARE(shown, QStringList({QStringLiteral("elapsed 0"), QStringLiteral("elapsed 1"),
                                 QStringLiteral("elapsed 2"), QStringLiteral("elapsed 3")}));
    // The end, in its order: RTS down, then the last count shown and the
    // sound asked for, count stopped, port closed with both lines down first,
    // lamp red, and only then the news that the time is up.
    QCOMPARE(
        rig.log.events().mid(rig.log.events().size() - 9),
        QStringList({QStringLiteral("rts off"), QStringLiteral("elapsed 3"), QStringLiteral("beep"),
                     QStringLiteral("ticking off"), QStringLiteral("rts off"),
                     QStringLiteral("dtr off"), QStringLiteral("close"),
                     QStringLiteral("lamp closed"), QStringLiteral("time up")}));
    QCOMPARE(rig.window.beeps, 1);
    QCOMPARE(rig.window.elapsed, u"3");
    QCOMPARE(Look(rig), kIdle);
}

void TestTimingControl::runCountsFromTheMomentRtsRose()
{
    // The kernel raises RTS as the device opens; the open's work after that
    // (its format written over USB) must not be added to the run.
    RunRig rig;
    const double pressed = rig.clock.now;
    rig.engine.afterRaise = [&] { rig.clock.Advance(0.008); };
    rig.window.entry = QStringLiteral("3");
    QCOMPARE(rig.timing.StartRequest(), TimingControl::Start::Running);
    QCOMPARE(rig.timing.tempo1(), pressed);
    QCOMPARE(rig.clock.now, pressed + 0.008);

    rig.TickAsAimed(20);
    QCOMPARE(rig.clock.now, pressed + 3);
    QVERIFY(!rig.engine.rts);
}

void TestTimingControl::theLastMomentsAreSleptOut_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<bool>("slept");
    QTest::addColumn<bool>("ended");
    QTest::newRow("3.1 ms left: ticks on") << 0.0031 << false << false;
    QTest::newRow("2.9 ms left: sleeps to the target, ends") << 0.0029 << true << true;
    QTest::newRow("0.4 ms left: sleeps to the target, ends") << 0.0004 << true << true;
    QTest::newRow("a nanosecond left: sleeps, ends") << 1e-9 << true << true;
    QTest::newRow("at the target: ends at once") << 0.0 << false << true;
}

void TestTimingControl::theLastMomentsAreSleptOut()
{
    QFETCH(double, left);
    QFETCH(bool, slept);
    QFETCH(bool, ended);
    // Where the line cannot drop RTS by itself; where it can, the end is its
    // (theLineDropsRtsAtTheTarget).
    RunRig rig;
    rig.engine.dropsRts = false;
    rig.window.entry = QStringLiteral("2");
    rig.timing.StartRequest();
    const double target = rig.timing.tempo1() + 2;

    rig.clock.now = target - left;
    rig.timing.Tick();

    QCOMPARE(!std::isnan(rig.clock.sleptUntil), slept);
    if (slept)
        QCOMPARE(rig.clock.sleptUntil, target);
    QCOMPARE(Look(rig), ended ? kIdle : kRunning);
    QCOMPARE(rig.window.beeps, ended ? 1 : 0);
}

// What happens about a run's target, where the line drops RTS by itself.
enum class AtTheEnd {
    Drops,         // the line drops RTS at the target, the tick comes 150 ms after
    DropIsLate,    // the tick comes at the target before the line has dropped
    Lengthened,    // the line drops, then the box is lengthened before the tick
    DropFails,     // the line's drop meets a failing device
    Stopped,       // STOP a second before the target
    HeldByRefusal, // START refused a second before the target, the count held
};
Q_DECLARE_METATYPE(AtTheEnd)

void TestTimingControl::theLineDropsRtsAtTheTarget_data()
{
    QTest::addColumn<AtTheEnd>("story");
    QTest::addColumn<Seen>("seen");
    QTest::addColumn<QString>("told");    // what the end told; empty: no end told
    QTest::addColumn<QStringList>("log"); // from the target on
    const QStringList ends = {QStringLiteral("rts off"), QStringLiteral("elapsed 2"),
                              QStringLiteral("beep"),    QStringLiteral("ticking off"),
                              QStringLiteral("rts off"), QStringLiteral("dtr off"),
                              QStringLiteral("close"),   QStringLiteral("lamp closed")};
    const QString dropped = QStringLiteral("rts dropped");
    const QString timeUp = QStringLiteral("time up");
    QTest::newRow("dropped, then the tick")
        << AtTheEnd::Drops << kIdle << "2" << (QStringList{dropped} + ends + QStringList{timeUp});
    // Then the tick's own drop is the one, and the line's is called off.
    QTest::newRow("the drop late: the tick drops")
        << AtTheEnd::DropIsLate << kIdle << "2,1" << ends + QStringList{timeUp};
    // The line is off: the run is over, told as what it gave.
    QTest::newRow("lengthened after the drop")
        << AtTheEnd::Lengthened << kIdle << "2,0"
        << (QStringList{dropped} + ends + QStringList{timeUp});
    // Then the tick's drop meets the failure too, and reports it; the close
    // drops the lines all the same.
    QTest::newRow("the drop fails: the tick's reports it")
        << AtTheEnd::DropFails << kIdle << ""
        << (QStringList{dropped} + ends +
            QStringList{QStringLiteral("message Impossibile comandare la linea RTS della porta "
                                       "COM 1 (/dev/fake1): Input/output error.")});
    QTest::newRow("STOP: nothing drops after") << AtTheEnd::Stopped << kIdle << "" << QStringList{};
    // A refusal stops the count and holds the line as it is until STOP.
    QTest::newRow("held by a refusal: RTS stays on")
        << AtTheEnd::HeldByRefusal << Row(State::Held).seen << "" << QStringList{};
}

void TestTimingControl::theLineDropsRtsAtTheTarget()
{
    QFETCH(AtTheEnd, story);
    QFETCH(Seen, seen);
    QFETCH(QString, told);
    QFETCH(QStringList, log);
    RunRig rig;
    rig.window.entry = QStringLiteral("2");
    rig.timing.StartRequest();
    const double target = rig.timing.tempo1() + 2;
    QCOMPARE(rig.engine.dropAt, target);

    // Every tick before the target is aimed at it, not before, and sleeps
    // nothing for it: the end is the line's.
    rig.clock.now = target - 0.0029;
    rig.timing.Tick();
    QCOMPARE(rig.window.nextTick, target);
    QVERIFY(std::isnan(rig.clock.sleptUntil));
    QCOMPARE(Look(rig), kRunning);

    if (story == AtTheEnd::Stopped) {
        rig.timing.Stop();
    } else if (story == AtTheEnd::HeldByRefusal) {
        rig.window.entry = QStringLiteral("1.5");
        rig.timing.StartRequest();
        rig.window.messages.clear();
    } else if (story == AtTheEnd::DropFails) {
        rig.engine.dropFailure = rig.engine.rtsFailure =
            EngineError{FaultCause::Other, QStringLiteral("Input/output error")};
    }
    rig.log.Take();
    rig.clock.now = target;
    if (story != AtTheEnd::DropIsLate)
        rig.engine.DropReached(target);
    if (story == AtTheEnd::Stopped || story == AtTheEnd::HeldByRefusal) {
        QCOMPARE(Look(rig), seen);
        QCOMPARE(rig.log.Take(), log);
        QVERIFY(rig.window.messages.isEmpty());
        return;
    }
    QCOMPARE(rig.engine.rts, story == AtTheEnd::DropIsLate || story == AtTheEnd::DropFails);

    // An event loop held that long: the run still counts from the line's
    // drop where there was one.
    rig.clock.now = target + 0.15;
    if (story == AtTheEnd::Lengthened) {
        rig.window.entry = QStringLiteral("10");
        rig.timing.BoxEdited();
        QCOMPARE(rig.window.nextTick, rig.clock.now);
    }
    rig.timing.Tick();

    QCOMPARE(Look(rig), seen);
    QCOMPARE(rig.log.Take(), log);
    QCOMPARE(rig.window.timeUpSeconds, told);
    QVERIFY(!rig.engine.dropAt);
}

void TestTimingControl::aSuspendCountsIntoTheRun_data()
{
    QTest::addColumn<double>("suspended");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("elapsed");
    // An hour's run, suspended 40 minutes in: the run's clock goes on counting
    // while the machine sleeps, and no tick comes until it wakes.
    QTest::newRow("10 minutes: runs on") << 600.0 << false << "3000";
    QTest::newRow("30 minutes, past the target: ends at that tick") << 1800.0 << true << "4200";
}

void TestTimingControl::aSuspendCountsIntoTheRun()
{
    QFETCH(double, suspended);
    QFETCH(bool, ended);
    QFETCH(QString, elapsed);
    RunRig rig;
    rig.window.entry = QStringLiteral("3600");
    rig.timing.StartRequest();
    rig.clock.now = rig.timing.tempo1() + 2400;
    rig.timing.Tick();
    QCOMPARE(Look(rig), kRunning);

    rig.clock.Advance(suspended);
    rig.timing.Tick();

    QCOMPARE(Look(rig), ended ? kIdle : kRunning);
    QCOMPARE(rig.window.beeps, ended ? 1 : 0);
    QCOMPARE(rig.window.elapsed, elapsed);
    QVERIFY2(std::isnan(rig.clock.sleptUntil), "slept at a tick with no millisecond left");
}

void TestTimingControl::elapsedFormat_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("below half") << 0.499 << "0";
    QTest::newRow("half rounds up") << 0.5 << "1";
    QTest::newRow("one and a half") << 1.5 << "2";
    QTest::newRow("two and a half") << 2.5 << "3";
    QTest::newRow("just past a whole") << 3.0004 << "3";
    QTest::newRow("a hair below zero") << -0.2 << "0";
    QTest::newRow("ten digits") << 9999999999.4 << "9999999999";
    QTest::newRow("more than ten digits") << 123456789012.0 << "123456789012";
    QTest::newRow("three days") << 259200.2 << "259200";
}

void TestTimingControl::elapsedFormat()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(ElapsedText(seconds), text);
}

void TestTimingControl::editingTheBoxMovesTheEnd_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<double>("endsAfter");
    // A 10 s run, edited 2 s in.
    QTest::newRow("lowered below the elapsed") << "1" << 2.5;
    QTest::newRow("emptied") << "" << 2.5;
    QTest::newRow("letters at the start") << "x10" << 2.5;
    QTest::newRow("lowered, not yet passed") << "5" << 5.0;
    QTest::newRow("trailing letters still read") << "5x" << 5.0;
    QTest::newRow("raised") << "20" << 20.0;
}

void TestTimingControl::editingTheBoxMovesTheEnd()
{
    QFETCH(QString, edited);
    QFETCH(double, endsAfter);
    RunRig rig;
    rig.window.entry = QStringLiteral("10");
    rig.timing.StartRequest();
    rig.TickUntilStopped(0.5, 2);
    rig.window.entry = edited;

    QCOMPARE(rig.TickUntilStopped(0.5, 60), rig.timing.tempo1() + endsAfter);
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.beeps, 1);
}

void TestTimingControl::startDuringARunCountsAgain()
{
    RunRig rig;
    rig.window.entry = QStringLiteral("10");
    rig.timing.StartRequest();
    rig.TickUntilStopped(0.5, 6);
    rig.log.Take();

    rig.timing.StartRequest();
    QCOMPARE(rig.timing.tempo1(), rig.clock.now);
    // The line stays up: no close, no RTS drop, and the port is not reopened;
    // the line's drop is armed for the new run's target.
    QCOMPARE(rig.log.Take(),
             QStringList({QStringLiteral("rts on"), QStringLiteral("lamp open"),
                          QStringLiteral("ticking on"), QStringLiteral("rts drop armed")}));
    QCOMPARE(rig.engine.dropAt, rig.timing.tempo1() + 10);
    rig.timing.Tick();
    QCOMPARE(rig.window.elapsed, u"0");
    QCOMPARE(rig.TickUntilStopped(0.5, 60), rig.timing.tempo1() + 10);
}

void TestTimingControl::zeroRefusedMidRunEndsAtTheNextTick()
{
    RunRig rig;
    rig.window.entry = QStringLiteral("10");
    rig.timing.StartRequest();
    rig.TickUntilStopped(0.5, 2);

    rig.window.entry = QStringLiteral("0");
    rig.timing.StartRequest();
    QCOMPARE(Look(rig), kRunning);
    rig.clock.Advance(0.001);
    rig.timing.Tick();
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.beeps, 1);
}

void TestTimingControl::heldUntilStop()
{
    RunRig rig;
    Enter(rig, State::Held);
    rig.clock.Advance(3600);
    QCOMPARE(Look(rig), kHeld);

    rig.timing.Stop();
    QCOMPARE(Look(rig), kIdle);
    QVERIFY(!rig.engine.dtr);
    QCOMPARE(rig.window.beeps, 0);
}

void TestTimingControl::stopAndResetFromEveryState_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("reset");
    for (const StateRow &row : kStates) {
        QTest::addRow("STOP, %s", row.name) << row.state << false;
        QTest::addRow("Reset, %s", row.name) << row.state << true;
    }
}

void TestTimingControl::stopAndResetFromEveryState()
{
    QFETCH(State, state);
    QFETCH(bool, reset);
    RunRig rig;
    Enter(rig, state);
    rig.clock.Advance(4);
    if (rig.window.ticking)
        rig.timing.Tick();
    const QString elapsed = rig.window.elapsed;
    const double tempo1 = rig.timing.tempo1();

    reset ? rig.timing.Reset() : rig.timing.Stop();

    QCOMPARE(Look(rig), kIdle);
    QVERIFY(!rig.engine.dtr);
    QCOMPARE(rig.window.elapsed, reset ? QStringLiteral("0") : elapsed);
    QCOMPARE(rig.timing.tempo1(), tempo1);
    QVERIFY(rig.window.messages.isEmpty());
    QCOMPARE(rig.window.beeps, 0);
}

void TestTimingControl::steadyAcrossMidnightAndLongUptime_data()
{
    QTest::addColumn<double>("startedAt");
    // Readings of a monotonic clock: one that a time of day would wrap at
    // midnight, and ones where a 32-bit float of seconds resolves only tens of
    // milliseconds.
    QTest::newRow("a second before 86400") << 86399.0;
    QTest::newRow("eleven days") << 1.0e6;
    QTest::newRow("three years") << 1.0e8;
}

void TestTimingControl::steadyAcrossMidnightAndLongUptime()
{
    QFETCH(double, startedAt);
    RunRig rig;
    rig.clock.now = startedAt;
    rig.window.entry = QStringLiteral("3");
    rig.timing.StartRequest();

    const double stopped = rig.TickUntilStopped(0.001, 10);
    QVERIFY(!rig.window.ticking);
    QVERIFY2(qAbs(stopped - (startedAt + 3)) < 0.0015,
             qPrintable(QString::number(stopped - startedAt, 'f', 6)));
    QCOMPARE(rig.window.elapsed, u"3");
}

Q_DECLARE_METATYPE(FaultCause)

void TestTimingControl::failedOpenStartsNoRun_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<FaultCause>("cause");
    QTest::addColumn<bool>("atRts"); // fails on the first line change, not the open

    QTest::newRow("missing device") << State::Idle << FaultCause::NoDevice << false;
    QTest::newRow("permission") << State::Idle << FaultCause::PermissionDenied << false;
    QTest::newRow("in use") << State::Idle << FaultCause::InUse << false;
    QTest::newRow("no modem lines") << State::Idle << FaultCause::NoModemLines << true;
    QTest::newRow("reopening for a run on a closed port")
        << State::RunningClosed << FaultCause::PermissionDenied << false;
}

void TestTimingControl::failedOpenStartsNoRun()
{
    QFETCH(State, state);
    QFETCH(FaultCause, cause);
    QFETCH(bool, atRts);
    RunRig rig;
    Enter(rig, state);
    const EngineError error{cause, QStringLiteral("OS words")};
    if (atRts)
        rig.engine.rtsFailure = error;
    else
        rig.engine.openFailures.insert(QStringLiteral("/dev/fake1"), error);
    rig.window.lampOpen = true;

    rig.window.entry = QStringLiteral("5");
    rig.timing.StartRequest();

    QCOMPARE(Look(rig), kIdle);
    QVERIFY(!rig.engine.dtr);
    const LineFault fault{LineFault::Action::Open, 1, QStringLiteral("/dev/fake1"), error,
                          BindingSource::Environment};
    QCOMPARE(rig.window.messages, QStringList{LineFaultMessage(fault)});
    // Nothing on screen says the line is on while the message waits.
    QCOMPARE(rig.log.events().last(), QStringLiteral("message ") + LineFaultMessage(fault));
}

void TestTimingControl::faultAtTheEndIsReportedAfterTheLineIsDown()
{
    RunRig rig;
    rig.window.entry = QStringLiteral("1");
    rig.timing.StartRequest();
    rig.engine.rtsFailure = EngineError{FaultCause::Other, QStringLiteral("Input/output error")};
    rig.engine.closeFailure = EngineError{FaultCause::Other, QStringLiteral("also")};
    Seen seenDuringMessage{};
    rig.window.whileMessageShown = [&] { seenDuringMessage = Look(rig); };

    rig.TickUntilStopped(0.5, 5);

    QCOMPARE(rig.window.messages.size(), 1);
    QVERIFY(rig.window.messages.first().contains(u"Input/output error"));
    // The setting is off, the port closed and the lamp red before the box shows.
    QCOMPARE(seenDuringMessage, kIdle);
    // The time is up all the same, but only the message tells how it ended.
    QCOMPARE(rig.window.beeps, 1);
    QCOMPARE(rig.window.timeUps, 0);
}

void TestTimingControl::runEndsWhileAMessageIsShown()
{
    // The window keeps ticking while a refusal waits for OK; the run must still
    // end at its target.
    RunRig rig;
    rig.window.entry = QStringLiteral("3");
    rig.timing.StartRequest();
    rig.window.whileMessageShown = [&] {
        rig.window.entry = QStringLiteral("3");
        rig.TickUntilStopped(0.001, 10);
    };
    rig.TickUntilStopped(0.5, 1);

    rig.window.entry = QStringLiteral("3.5");
    rig.timing.StartRequest();

    QCOMPARE(rig.window.messages, QStringList{kWhole});
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.beeps, 1);
    QVERIFY(qAbs(rig.clock.now - (rig.timing.tempo1() + 3)) < 0.0015);
}

void TestTimingControl::lostDeviceEndsTheRunOnce_data()
{
    QTest::addColumn<State>("state");
    QTest::newRow("running") << State::Running;
    QTest::newRow("held") << State::Held;
}

void TestTimingControl::lostDeviceEndsTheRunOnce()
{
    QFETCH(State, state);
    RunRig rig;
    rig.line.OnPortLost([&](const LineFault &fault) { rig.timing.PortLost(fault); });
    Enter(rig, state);

    rig.engine.Lose(QStringLiteral("Input/output error"));

    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.messages,
             QStringList{QStringLiteral("La porta COM 1 (/dev/fake1) non è più disponibile: "
                                        "Input/output error.")});
    // Nothing is left ticking to say it again.
    rig.clock.Advance(1);
    QCOMPARE(rig.TickUntilStopped(0.001, 1), rig.clock.now);
    QCOMPARE(rig.window.messages.size(), 1);
    QCOMPARE(rig.window.beeps, 0);
}

// As on a real adapter: while it is out its device file is gone and START
// cannot open it; plugged back, the same COM opens it afresh and drives its
// lines, with nothing of the lost port's failure left over.
void TestTimingControl::startAfterThePlugBackRunsAgain()
{
    RunRig rig;
    rig.line.OnPortLost([&](const LineFault &fault) { rig.timing.PortLost(fault); });
    rig.window.entry = QStringLiteral("2");
    rig.timing.StartRequest();
    rig.engine.Lose(QStringLiteral("Input/output error"));
    QCOMPARE(Look(rig), kIdle);

    rig.timing.StartRequest();
    QCOMPARE(Look(rig), kIdle);
    QVERIFY2(rig.window.messages.last().startsWith(
                 QStringLiteral("Impossibile aprire la porta COM 1 (/dev/fake1): il dispositivo "
                                "non esiste")),
             qPrintable(rig.window.messages.last()));

    rig.engine.PlugBack();
    rig.log.Take();
    rig.timing.StartRequest();
    QCOMPARE(Look(rig), kRunning);
    QCOMPARE(rig.log.Take(),
             QStringList({QStringLiteral("open /dev/fake1 9600,N,8,1"), QStringLiteral("rts on"),
                          QStringLiteral("dtr on"), QStringLiteral("lamp open"),
                          QStringLiteral("ticking on"), QStringLiteral("rts drop armed")}));
    QCOMPARE(rig.TickUntilStopped(0.25, 3), rig.timing.tempo1() + 2);
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.messages.size(), 2);
}

void TestTimingControl::hugeNumbersRunUntilStop_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("twenty digits") << "99999999999999999999";
    QTest::newRow("as many digits as the box holds") << QString(32767, u'9');
}

void TestTimingControl::hugeNumbersRunUntilStop()
{
    QFETCH(QString, entry);
    RunRig rig;
    rig.window.entry = entry;
    rig.timing.StartRequest();
    QCOMPARE(Look(rig), kRunning);

    const double threeDays = 3 * 86400.0;
    rig.TickUntilStopped(3600, threeDays);
    QCOMPARE(Look(rig), kRunning);
    QCOMPARE(rig.window.elapsed, u"259200");

    rig.timing.Stop();
    QCOMPARE(Look(rig), kIdle);
    QCOMPARE(rig.window.elapsed, u"259200");
}

void TestTimingControl::ticksComeWhenThereIsWorkToDo_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("at");      // seconds into the run: when `action` happens
    QTest::addColumn<QString>("action"); // between ticks: what the user or the machine does
    QTest::addColumn<QString>("ticks");  // seconds into the run: when each tick came
    QTest::addColumn<QString>("shown");  // each new elapsed text @ seconds into the run
    QTest::addColumn<double>("until");   // seconds into the run: when it stopped ticking
    // The seconds the end told the window RTS was on; empty: no end told.
    QTest::addColumn<QString>("told");

    const QString nines(400, u'9');
    const double never = std::numeric_limits<double>::quiet_NaN();
    // A tick at once after START, then one 3 ms before each turn of the
    // elapsed text (each second plus a half: it rounds), which it sleeps
    // out, and one at the target, where the line has dropped RTS by itself.
    QTest::newRow("1 s") << "1" << never << ""
                         << "0 0.497 1"
                         << "0@0 1@0.5" << 1.0 << "1";
    QTest::newRow("3 s") << "3" << never << ""
                         << "0 0.497 1.497 2.497 3"
                         << "0@0 1@0.5 2@1.5 3@2.5" << 3.0 << "3";
    // A line that cannot drop RTS by itself leaves it to the tick, aimed 3 ms
    // early and slept out.
    QTest::newRow("3 s, the line drops nothing by itself") << "3" << never << "no drop"
                                                           << "0 0.497 1.497 2.497 2.997"
                                                           << "0@0 1@0.5 2@1.5 3@2.5" << 3.0 << "3";
    QTest::newRow("10 s") << "10" << never << ""
                          << "0 0.497 1.497 2.497 3.497 4.497 5.497 6.497 7.497 8.497 9.497 10"
                          << "0@0 1@0.5 2@1.5 3@2.5 4@3.5 5@4.5 6@5.5 7@6.5 8@7.5 9@8.5 10@9.5"
                          << 10.0 << "10";
    // Qt's timer comes a millisecond or two after the reading it is aimed at;
    // within the 3 ms the tick still sleeps to its moment, beyond them it is
    // as late as the timer. The line's drop is on time either way, and the
    // end counts from it.
    QTest::newRow("Timer1 2 ms late: still on time") << "3" << 0.1 << "late 0.002"
                                                     << "0 0.499 1.499 2.499 3.002"
                                                     << "0@0 1@0.5 2@1.5 3@2.5" << 3.002 << "3";
    QTest::newRow("Timer1 4 ms late: the count as late")
        << "3" << 0.1 << "late 0.004"
        << "0 0.501 1.501 2.501 3.004"
        << "0@0 1@0.501 2@1.501 3@2.501" << 3.004 << "3";
    QTest::newRow("a tick 3.5 ms early only aims again") << "3" << 1.4965 << "tick"
                                                         << "0 0.497 1.4965 1.497 2.497 3"
                                                         << "0@0 1@0.5 2@1.5 3@2.5" << 3.0 << "3";
    QTest::newRow("lengthened with the end next")
        << "3" << 2.8 << "box 5"
        << "0 0.497 1.497 2.497 3.497 4.497 5"
        << "0@0 1@0.5 2@1.5 3@2.5 4@3.5 5@4.5" << 5.0 << "5";
    QTest::newRow("shortened, not yet passed") << "10" << 2.2 << "box 3"
                                               << "0 0.497 1.497 2.497 3"
                                               << "0@0 1@0.5 2@1.5 3@2.5" << 3.0 << "3";
    QTest::newRow("shortened below the elapsed: ends at once")
        << "10" << 4.2 << "box 2"
        << "0 0.497 1.497 2.497 3.497 4.2"
        << "0@0 1@0.5 2@1.5 3@2.5 4@3.5" << 4.2 << "4,2";
    QTest::newRow("edited to what reads as 0: ends at once") << "10" << 2.2 << "box x"
                                                             << "0 0.497 1.497 2.2"
                                                             << "0@0 1@0.5 2@1.5" << 2.2 << "2,2";
    QTest::newRow("emptied: ends at once") << "10" << 2.2 << "box "
                                           << "0 0.497 1.497 2.2"
                                           << "0@0 1@0.5 2@1.5" << 2.2 << "2,2";
    QTest::newRow("a target too far to name, then STOP") << nines << 3.2 << "stop"
                                                         << "0 0.497 1.497 2.497"
                                                         << "0@0 1@0.5 2@1.5 3@2.5" << 3.2 << "";
    QTest::newRow("STOP between ticks") << "10" << 2.2 << "stop"
                                        << "0 0.497 1.497"
                                        << "0@0 1@0.5 2@1.5" << 2.2 << "";
    QTest::newRow("Reset between ticks") << "10" << 2.2 << "reset"
                                         << "0 0.497 1.497"
                                         << "0@0 1@0.5 2@1.5 0@2.2" << 2.2 << "";
    QTest::newRow("a port chosen mid-run ticks on") << "3" << 1.2 << "port 2"
                                                    << "0 0.497 1.497 2.497 3"
                                                    << "0@0 1@0.5 2@1.5 3@2.5" << 3.0 << "3";
    QTest::newRow("the device lost mid-run") << "3" << 1.2 << "lost"
                                             << "0 0.497"
                                             << "0@0 1@0.5" << 1.2 << "";
    // The window's timer waits on a clock that stops while the machine
    // sleeps; the run's does not, and the first tick after the resume ends it.
    QTest::newRow("a suspend across the target")
        << "10" << 4.2 << "suspend 3600"
        << "0 0.497 1.497 2.497 3.497 3604.2"
        << "0@0 1@0.5 2@1.5 3@2.5 4@3.5 3604@3604.2" << 3604.2 << "3604,2";
}

// Each tick through the real run and the aim it gives the window's timer.
void TestTimingControl::ticksComeWhenThereIsWorkToDo()
{
    QFETCH(QString, entry);
    QFETCH(double, at);
    QFETCH(QString, action);
    QFETCH(QString, ticks);
    QFETCH(QString, shown);
    QFETCH(double, until);
    QFETCH(QString, told);
    RunRig rig;
    rig.line.OnPortLost([&](const LineFault &fault) { rig.timing.PortLost(fault); });
    rig.window.entry = entry;
    rig.engine.dropsRts = action != u"no drop";
    rig.log.Take();
    QCOMPARE(rig.timing.StartRequest(), TimingControl::Start::Running);
    const double tempo1 = rig.timing.tempo1();

    const QString verb = action.section(u' ', 0, 0);
    const QString value = action.section(u' ', 1);
    QList<double> came;
    const std::function<void()> act = [&] {
        if (verb == u"box") {
            rig.window.entry = value;
            rig.timing.BoxEdited();
        } else if (verb == u"stop") {
            rig.timing.Stop();
        } else if (verb == u"reset") {
            rig.timing.Reset();
        } else if (verb == u"port") {
            QVERIFY(!rig.line.ChoosePort(value.toInt()));
        } else if (verb == u"lost") {
            rig.engine.Lose(QStringLiteral("Input/output error"));
        } else if (verb == u"suspend") {
            rig.clock.Advance(value.toDouble());
        } else if (verb == u"late") {
            rig.late = value.toDouble();
        } else if (verb == u"tick") {
            came.append(rig.clock.now);
            rig.timing.Tick();
        } else {
            QFAIL(qPrintable(QStringLiteral("no action ") + action));
        }
    };
    came += rig.TickAsAimed(7200, tempo1 + at, std::isnan(at) ? nullptr : act);
    std::sort(came.begin(), came.end());

    const auto into = [&](double reading) {
        return QString::number(std::round((reading - tempo1) * 1e6) / 1e6, 'g', 10);
    };
    QStringList cameInto;
    for (double reading : came)
        cameInto.append(into(reading));
    QCOMPARE(cameInto.join(u' '), ticks);
    QStringList changes;
    QString last;
    for (const auto &[reading, text] : rig.window.shown)
        if (std::exchange(last, text) != text)
            changes.append(text + u'@' + into(reading));
    QCOMPARE(changes.join(u' '), shown);
    QCOMPARE(rig.clock.now - tempo1, until);
    // Told as the sound is: at a run's end at its target, never at STOP,
    // Reset or a lost device; in the box's words where the run gave what it
    // asks, otherwise what it gave, never rounded up.
    const int ends = told.isEmpty() ? 0 : 1;
    QCOMPARE(rig.window.beeps, ends);
    QCOMPARE(rig.window.timeUps, ends);
    QCOMPARE(rig.window.timeUpSeconds, told);
    QCOMPARE(Look(rig), kIdle);
    QVERIFY(std::isnan(rig.window.nextTick));
    QVERIFY(!rig.engine.rts);
}

void TestTimingControl::aTickAimedAtAMomentFindsItCome_data()
{
    QTest::addColumn<double>("start");
    // Readings at which a sum such as start + 2.5 rounds a hair short of the
    // moment it names, or past it.
    QTest::newRow("a minute after boot") << 60.1;
    QTest::newRow("a second before 86400") << 86399.3;
    QTest::newRow("eleven days") << 950400.7;
    QTest::newRow("three years") << 94608000.123;
    QTest::newRow("thirty years") << 946080000.9;
}

void TestTimingControl::aTickAimedAtAMomentFindsItCome()
{
    QFETCH(double, start);
    RunRig rig;
    rig.clock.now = start;
    rig.window.entry = QStringLiteral("30");
    rig.timing.StartRequest();

    // Once at START, 30 times as the text turns over, once for the end: a
    // tick that found its moment not yet come would aim at it again.
    QCOMPARE(rig.TickAsAimed(60).size(), 32);
    QCOMPARE(rig.window.elapsed, u"30");
    QCOMPARE(rig.window.beeps, 1);
}

QTEST_GUILESS_MAIN(TestTimingControl)
#include "test_timing_control.moc"
