#include "prototypes.h"

#include "box_value.h"
#include "clock.h"
#include "form1.h"
#include "recording_engine.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <ctime>

ProtoRun::ProtoRun(ProtoTick how, Form1 &form, SerialEngine &engine, const Clock &clock)
    : how_(how), form_(form), clock_(clock), control_(engine, NoDevices()),
      line_(control_, *this, NoDevices()), timing_(*this, line_, clock)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { OnTick(); });
    QObject::connect(&ticker_, &TimerFdTicker::timeout, &ticker_, [this] { OnTick(); });
}

QObject *ProtoRun::tickCarrier()
{
    if (how_ == ProtoTick::TimerFd)
        return ticker_.findChild<QSocketNotifier *>();
    return &timer_;
}

QEvent::Type ProtoRun::tickEvent() const
{
    return how_ == ProtoTick::TimerFd ? QEvent::SockAct : QEvent::Timer;
}

QString ProtoRun::EntryText() const
{
    return form_.EntryText();
}

void ProtoRun::ShowElapsed(const QString &text)
{
    form_.ShowElapsed(text);
}

void ProtoRun::ShowMessage(const QString &text)
{
    form_.ShowMessage(text);
}

void ProtoRun::Beep()
{
    form_.Beep();
}

void ProtoRun::SetTicking(bool on)
{
    if (how_ == ProtoTick::TimerFd)
        on ? ticker_.start() : ticker_.stop();
    else
        on ? timer_.start() : timer_.stop();
}

void ProtoRun::ShowPortOpen(bool open)
{
    form_.ShowPortOpen(open);
}

void ProtoRun::OnTick()
{
    if (how_ == ProtoTick::SleepLastMillisecond)
        SleepOutLastMillisecond();
    timing_.Tick();
    if (afterTick)
        afterTick();
}

// In the program this would be in TimingControl::Tick, through the clock (a
// test's clock would just move on); here it reads the box once more. The
// sleep holds the event loop for less than a millisecond, once a run, and
// wakes as a sleeping thread does: at once, even with every core busy.
void ProtoRun::SleepOutLastMillisecond()
{
    const double target = timing_.tempo1() + BoxValue(form_.EntryText());
    const double left = target - clock_.Now();
    if (!(left > 0 && left < 0.001))
        return;
    // The program's clock is steady_clock, which is CLOCK_MONOTONIC.
    const double whole = std::floor(target);
    const timespec until{time_t(whole), long((target - whole) * 1e9)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
