// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "realtime_ask.h"

#include "realtime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <latch>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

long long Limit(rlim_t value)
{
    return value == RLIM_INFINITY ? -1 : (long long)value;
}

rlimit RealtimeLimit()
{
    rlimit limit = {};
    ::getrlimit(RLIMIT_RTTIME, &limit);
    return limit;
}

} // namespace

QString RealtimeOutcome::Told() const
{
    // Each arg() fills the lowest marker left, so the calls must follow the order of the numbers.
    // FromTold looks the values up by these names, so a name changed here must change there too.
    return QStringLiteral("answers=%1 granted=%2 policy=%3 reset-on-fork=%4 priority=%5 "
                          "returned-ms=%6 answered-ms=%7 soft-before=%8 hard-before=%9 "
                          "soft-after=%10 hard-after=%11 uid=%12 answered-in-call=%13 "
                          "answered-elsewhere=%14")
        .arg(answers)
        .arg(int(granted))
        .arg(policy)
        .arg(int(resetOnFork))
        .arg(priority)
        .arg(returnedMs)
        .arg(answeredMs)
        .arg(softBefore)
        .arg(hardBefore)
        .arg(softAfter)
        .arg(hardAfter)
        .arg(uid)
        .arg(int(answeredInCall))
        .arg(int(answeredElsewhere));
}

RealtimeOutcome RealtimeOutcome::FromTold(const QString &line)
{
    QMap<QString, long long> told;
    // "priority=5" is kept as 5 under "priority"; a value that is not a number becomes 0.
    for (const QString &pair : line.trimmed().split(u' ', Qt::SkipEmptyParts))
        told.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).toLongLong());
    RealtimeOutcome outcome;
    // A line without uid gives the default outcome, with no answers. Any other name left out reads
    // as 0, not as the field's default of -1.
    if (!told.contains(QStringLiteral("uid")))
        return outcome;
    outcome.answers = int(told.value(QStringLiteral("answers")));
    outcome.granted = told.value(QStringLiteral("granted")) != 0;
    outcome.policy = int(told.value(QStringLiteral("policy")));
    outcome.resetOnFork = told.value(QStringLiteral("reset-on-fork")) != 0;
    outcome.priority = int(told.value(QStringLiteral("priority")));
    outcome.returnedMs = told.value(QStringLiteral("returned-ms"));
    outcome.answeredMs = told.value(QStringLiteral("answered-ms"));
    outcome.softBefore = told.value(QStringLiteral("soft-before"));
    outcome.hardBefore = told.value(QStringLiteral("hard-before"));
    outcome.softAfter = told.value(QStringLiteral("soft-after"));
    outcome.hardAfter = told.value(QStringLiteral("hard-after"));
    outcome.uid = unsigned(told.value(QStringLiteral("uid")));
    outcome.answeredInCall = told.value(QStringLiteral("answered-in-call")) != 0;
    outcome.answeredElsewhere = told.value(QStringLiteral("answered-elsewhere")) != 0;
    return outcome;
}

RealtimeOutcome AskForAThread(std::chrono::milliseconds within, std::optional<long long> limitFirst)
{
    RealtimeOutcome outcome;
    outcome.uid = ::getuid();
    if (limitFirst) {
        // Soft and hard limits are both lowered, for the whole process and not just this call; a
        // process without privilege cannot raise the hard one again. A failure returns before the
        // thread exists, so there is nothing to join.
        const rlimit lower = {rlim_t(*limitFirst), rlim_t(*limitFirst)};
        if (::setrlimit(RLIMIT_RTTIME, &lower) != 0)
            return outcome;
    }

    std::atomic<pid_t> tid{0};
    // The first latch holds the ask back until tid is set; the second keeps the thread alive, so
    // that tid still names it when its scheduling is read below.
    std::latch started(1), over(1);
    std::thread waiting([&] {
        tid = ::gettid();
        started.count_down();
        over.wait();
    });
    started.wait();

    const rlimit before = RealtimeLimit();
    outcome.softBefore = Limit(before.rlim_cur);
    outcome.hardBefore = Limit(before.rlim_max);
    // Shared with done, which a late answer would run after this has returned.
    struct Answers {
        int count = 0;
        bool granted = false;
        long long atMs = -1;
        bool elsewhere = false;
        QElapsedTimer asked;
        QEventLoop loop;
    };
    const auto answers = std::make_shared<Answers>();
    // The timer fires only from an event loop, so within does not cut short an AskForRealtime that
    // blocks.
    QTimer::singleShot(within, &answers->loop, &QEventLoop::quit);
    answers->asked.start();
    AskForRealtime(tid, [answers, caller = QThread::currentThread()](bool granted) {
        ++answers->count;
        // Once true this stays true, while granted and atMs are those of the latest answer.
        answers->elsewhere = answers->elsewhere || QThread::currentThread() != caller;
        answers->granted = granted;
        answers->atMs = answers->asked.elapsed();
        answers->loop.quit();
    });
    outcome.returnedMs = answers->asked.elapsed();
    outcome.answeredInCall = answers->count > 0;
    // A quit() made before exec() is lost, so after an answer within the call the loop would run
    // on until the timer ended it.
    if (answers->count == 0)
        answers->loop.exec();
    // If time ran out first, count is still 0 and atMs still -1.
    outcome.answers = answers->count;
    outcome.granted = answers->granted;
    outcome.answeredMs = answers->atMs;
    outcome.answeredElsewhere = answers->elsewhere;

    const int policy = ::sched_getscheduler(tid);
    // The kernel returns the flag mixed into the policy: SCHED_RR with it set is told as policy
    // SCHED_RR and resetOnFork true. A failure is -1, with every bit set, so it is kept apart from
    // the masking and does not count as the flag.
    outcome.policy = policy < 0 ? policy : policy & ~SCHED_RESET_ON_FORK;
    outcome.resetOnFork = policy >= 0 && (policy & SCHED_RESET_ON_FORK) != 0;
    sched_param parameter = {};
    outcome.priority = ::sched_getparam(tid, &parameter) == 0 ? parameter.sched_priority : -1;
    const rlimit after = RealtimeLimit();
    outcome.softAfter = Limit(after.rlim_cur);
    outcome.hardAfter = Limit(after.rlim_max);
    // The thread may end only now that its policy and priority have been read, and join() would
    // wait forever without this.
    over.count_down();
    waiting.join();
    return outcome;
}
