// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What wakes an idle window: the main thread's context switches and the timer
// events delivered, over quiet intervals before and after runs.
#include "child.h"

#include "form1.h"
#include "recording_engine.h"
#include "stamp.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace {

// Counts, over a quiet interval, what wakes the main thread: its context
// switches (each sleep in poll that ends is one), and the timer events the
// application delivers, by the class of their receiver.
class EventCounter : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers[QString::fromLatin1(object->metaObject()->className())];
        return false;
    }
    QMap<QString, int> timers;
};

void Quiet(const char *label, double seconds, EventCounter &counter)
{
    counter.timers.clear();
    QEventLoop loop;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const std::int64_t cpu0 = ProcessCpuNs();
    // Ended from another thread, so that no timer of the main thread's own is
    // part of what is counted; the one wake-up that ends it is.
    std::thread ender([&loop, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    getrusage(RUSAGE_THREAD, &after);
    const std::int64_t cpu = ProcessCpuNs() - cpu0;
    ender.join();
    std::printf("quiet %s %.3f %ld %ld %lld", label, seconds, after.ru_nvcsw - before.ru_nvcsw,
                after.ru_nivcsw - before.ru_nivcsw, (long long)cpu);
    for (auto it = counter.timers.cbegin(); it != counter.timers.cend(); ++it)
        std::printf(" %s=%d", qPrintable(it.key()), it.value());
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int Idle(const ChildOptions &o)
{
    PrintDispatcher();
    EventCounter counter;
    qApp->installEventFilter(&counter);
    {
        // The floor: an application with no window at all.
        Wait(0.3);
        Quiet("no-window", o.quietSeconds, counter);
    }
    AsMainSetsUp();
    RecordingEngine engine;
    StampingClock clock;
    Form1 form(engine, clock, NoDevices());
    form.show();
    Wait(0.5);
    Quiet("window-before-any-run", o.quietSeconds, counter);

    auto *box = Child<QLineEdit>(form, "Text1");
    auto *start = Child<QPushButton>(form, "Command1");
    auto *stop = Child<QPushButton>(form, "Command2");
    bool ended = false;
    box->setText(QStringLiteral("1"));
    start->click();
    // Set after START, so that only the run's end counts.
    engine.onChange = [&ended](RecordingEngine::Line line, bool on, std::int64_t) {
        if (line == RecordingEngine::Line::Rts && !on)
            ended = true;
    };
    while (!ended)
        Wait(0.1);
    Wait(0.5);
    Quiet("window-after-a-run", o.quietSeconds, counter);

    // For contrast, and as a check that the count sees ticks at all.
    box->setText(QStringLiteral("3600"));
    start->click();
    Wait(0.2);
    Quiet("window-while-timing", std::min(1.0, o.quietSeconds), counter);
    stop->click();
    Wait(0.3);
    Quiet("window-after-stop", o.quietSeconds, counter);

    // The longest text the box holds, with the caret steady, then blinking as
    // Qt has it by default; then the short box with a blinking caret, and
    // with no focus at all.
    box->setText(QString(32767, u'9'));
    Wait(0.5);
    Quiet("window-32767-box", o.quietSeconds, counter);
    AsMainSetsUp(true);
    // The caret takes the flash time when the box gains focus.
    box->clearFocus();
    box->setFocus();
    Wait(0.5);
    Quiet("window-32767-box-blinking-caret", o.quietSeconds, counter);
    box->setText(QString());
    Wait(0.5);
    Quiet("window-blinking-caret", o.quietSeconds, counter);
    box->clearFocus();
    Wait(0.5);
    Quiet("window-box-unfocused", o.quietSeconds, counter);
    AsMainSetsUp();

    return 0;
}
