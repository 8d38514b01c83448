// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// One tick's cost: how long the program's handling of a tick takes, and what
// ticking costs the process per second, for each case of the box; then the
// parts of a tick on their own.
#include "child.h"

#include "box_value.h"
#include "elapsed_text.h"
#include "form1.h"
#include "recording_engine.h"
#include "stamp.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Stamps a tick's handling: the filter sees the QTimerEvent that carries the
// tick before it becomes timeout(), and End, connected after the program's
// own slot, sees the end of the program's handling.
class TickStamps : public QObject {
public:
    TickStamps(QObject *carrier, QEvent::Type type) : carrier_(carrier), type_(type)
    {
        carrier->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == carrier_ && event->type() == type_)
            begin_ = NowNs();
        return false;
    }
    void End()
    {
        if (begin_)
            costs.push_back(NowNs() - begin_);
        begin_ = 0;
    }
    std::vector<std::int64_t> costs;

private:
    QObject *carrier_;
    QEvent::Type type_;
    std::int64_t begin_ = 0;
};

// One record: how long each tick's handling took, and what ticking costs the
// process per second, for a case of the box.
void PrintTicks(const std::string &label, const std::vector<std::int64_t> &costs, std::int64_t cpu,
                std::int64_t wall)
{
    std::printf("ticks %s %lld %lld %zu", label.c_str(), (long long)cpu, (long long)wall,
                costs.size());
    for (std::int64_t c : costs)
        std::printf(" %lld", (long long)c);
    std::printf("\n");
    std::fflush(stdout);
}

// What the parts of one tick cost on their own, each the median of many calls.
template <typename F> void PrintPart(const char *label, F &&part)
{
    std::vector<std::int64_t> each;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t t0 = NowNs();
        part();
        each.push_back(NowNs() - t0);
    }
    std::sort(each.begin(), each.end());
    std::printf("part %s %lld\n", label, (long long)each[each.size() / 2]);
}

} // namespace

int Ticks(const ChildOptions &o)
{
    PrintDispatcher();
    AsMainSetsUp();
    RecordingEngine engine;
    StampingClock clock;
    Form1 form(engine, clock, NoDevices());
    form.show();
    Wait(0.3);
    auto *box = Child<QLineEdit>(form, "Text1");
    auto *start = Child<QPushButton>(form, "Command1");
    auto *stop = Child<QPushButton>(form, "Command2");
    auto *timer1 = Child<QTimer>(form, "Timer1");
    TickStamps stamps(timer1, QEvent::Timer);
    QObject::connect(timer1, &QTimer::timeout, &stamps, [&stamps] { stamps.End(); });

    struct Case {
        std::string label;
        QString text;
    };
    const std::vector<Case> cases = {
        {"box-short", QStringLiteral("3600")},
        {"box-32767-nines", QString(32767, u'9')},
        {"box-32767-zero-padded", BoxText(3600, 32767)},
    };
    struct Way {
        std::string prefix;
        TickStamps &stamps;
        std::function<void()> start, stop;
        bool blinkingCaret;
    };
    const auto clickStart = [start] { start->click(); };
    const auto clickStop = [stop] { stop->click(); };
    const std::vector<Way> ways = {
        {"", stamps, clickStart, clickStop, false},
        {"blinking-caret-", stamps, clickStart, clickStop, true},
    };
    for (const Way &way : ways) {
        // A focused box blinks its caret, and repaints its whole text to do it.
        AsMainSetsUp(way.blinkingCaret);
        // The caret takes the flash time when the box gains focus.
        box->clearFocus();
        box->setFocus();
        for (const Case &c : cases) {
            box->setText(c.text);
            if (box->text() != c.text) {
                std::fprintf(stderr, "brenzolo_bench: the box did not take %s\n", c.label.c_str());
                return 2;
            }
            // The repaint of a text just typed is the typing's cost, not the
            // ticks'.
            Wait(0.3);
            way.stamps.costs.clear();
            const std::int64_t cpu0 = ProcessCpuNs(), wall0 = NowNs();
            way.start();
            Wait(o.tickSeconds);
            way.stop();
            PrintTicks(way.prefix + c.label, way.stamps.costs, ProcessCpuNs() - cpu0,
                       NowNs() - wall0);
            Wait(0.2);
        }
    }

    // The baseline: a bare 1 ms timer in the same process, its slot empty,
    // with the box short again.
    AsMainSetsUp();
    box->clearFocus();
    box->setFocus();
    box->setText(QStringLiteral("3600"));
    Wait(0.2);
    {
        QTimer bare;
        bare.setTimerType(Qt::PreciseTimer);
        bare.setInterval(1);
        TickStamps bareStamps(&bare, QEvent::Timer);
        QObject::connect(&bare, &QTimer::timeout, &bareStamps, [&] { bareStamps.End(); });
        const std::int64_t cpu0 = ProcessCpuNs(), wall0 = NowNs();
        bare.start();
        Wait(o.tickSeconds);
        bare.stop();
        PrintTicks("bare-timer", bareStamps.costs, ProcessCpuNs() - cpu0, NowNs() - wall0);
    }

    for (const Case &c : cases) {
        const QString text = c.text;
        const QString shared = text;
        // A copy of its own, as the box's text would be once edited.
        const QString other(text.constData(), text.size());
        volatile double sink = 0;
        PrintPart(("BoxValue-" + c.label).c_str(), [&] { sink = BoxValue(text); });
        PrintPart(("compare-equal-copy-" + c.label).c_str(), [&] { sink = text == other; });
        PrintPart(("compare-shared-" + c.label).c_str(), [&] { sink = text == shared; });
        box->setText(text);
        PrintPart(("EntryText-" + c.label).c_str(), [&] { sink = form.EntryText().size(); });
    }
    volatile int sink = 0;
    PrintPart("ElapsedText", [&] { sink = ElapsedText(1234.4).size(); });
    std::fflush(stdout);
    return 0;
}
