// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "child.h"

#include "recording_engine.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/prctl.h>

namespace {

// Reads key and value pairs from argv[3] on, so argv[2] must be there. A key it doesn't know is
// passed over together with its value, a last key without a value is ignored, and a key given
// twice keeps the later value. A number that doesn't parse reads as 0.
ChildOptions ReadOptions(int argc, char *argv[])
{
    ChildOptions o;
    o.name = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        if (key == "--seconds")
            o.seconds = std::atof(value);
        else if (key == "--tick-seconds")
            o.tickSeconds = std::atof(value);
        else if (key == "--quiet-seconds")
            o.quietSeconds = std::atof(value);
        else if (key == "--kind") {
            const auto kind = RunKindNamed(value);
            if (!kind) {
                std::fprintf(stderr, "brenzolo_bench: no run kind %s\n", value);
                std::exit(2);
            }
            o.kind = *kind;
        } else if (key == "--empty-window")
            o.emptyWindow = std::atoi(value) != 0;
        else if (key == "--box-length")
            o.boxLength = std::atoi(value);
        else if (key == "--slack-ns")
            o.slackNs = std::atol(value);
        else if (key == "--one-second-runs")
            o.oneSecondRuns = std::atoi(value) != 0;
        else if (key == "--blinking-caret")
            o.blinkingCaret = std::atoi(value) != 0;
        else if (key == "--sched")
            o.sched = value;
    }
    return o;
}

// Children that make their own application, and those run in one made here.
struct Entry {
    // Each entry sets just one of the two function pointers. An entry with ownApplication false
    // must set plain, since RunChild then calls it without looking.
    const char *name;
    bool ownApplication;
    int (*plain)(const ChildOptions &);
    int (*withArgs)(int, char *[], const ChildOptions &);
};

const Entry kChildren[] = {
    {"burn", true, Burn, nullptr},       {"startup", true, nullptr, Startup},
    {"worker", false, Worker, nullptr},  {"switch", true, nullptr, Switch},
    {"ticks", false, Ticks, nullptr},    {"idle", false, Idle, nullptr},
    {"open", false, OpenClose, nullptr}, {"sleep", true, Sleep, nullptr},
};

} // namespace

QString BoxText(int seconds, int length)
{
    // Pads but never cuts: 3600 at length 6 gives "003600", and at length 0 stays "3600".
    QString digits = QString::number(seconds);
    if (digits.size() < length)
        digits.prepend(QString(length - digits.size(), u'0'));
    return digits;
}

void PrintDispatcher()
{
    // Needs the application made first: until then the thread has no dispatcher and instance() is
    // null.
    std::printf("dispatcher %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
}

void AsMainSetsUp(bool blinkingCaret)
{
    QApplication::setCursorFlashTime(blinkingCaret ? 1000 : 0);
}

void Wait(double seconds)
{
    QEventLoop loop;
    // A nested loop, so ticks, paints and posted events go on being handled during the wait. The
    // time is cut to whole milliseconds: 0.5 gives 500.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

int RunChild(int argc, char *argv[])
{
    // A child never outlives the bench that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const ChildOptions o = ReadOptions(argc, argv);
    // Set before the child starts a thread, because a new thread takes its slack from the one that
    // creates it. 0 puts the default back; a negative value leaves the slack alone.
    if (o.slackNs >= 0)
        prctl(PR_SET_TIMERSLACK, o.slackNs);
    for (const Entry &e : kChildren) {
        if (o.name != e.name)
            continue;
        if (e.ownApplication)
            return e.plain ? e.plain(o) : e.withArgs(argc, argv, o);
        // Lives on this frame, so it outlasts whatever widgets the child makes in its own.
        QApplication app(argc, argv);
        return e.plain(o);
    }
    std::fprintf(stderr, "brenzolo_bench: no child %s\n", o.name.c_str());
    return 2;
}

void GiveTheDropRealtime(RecordingEngine &engine)
{
    const sched_param param{1};
    // A refusal is only reported, and the child goes on with the thread's scheduling as it was.
    const int result =
        sched_setscheduler(engine.DropThread(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
    std::printf("sched drop-rr %s\n", result == 0 ? "granted" : std::strerror(errno));
}
