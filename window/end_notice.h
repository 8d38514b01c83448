// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// EndNotice: the desktop notification of how a run ended, for a user who is
// not looking at the window, through org.freedesktop.Notifications on the
// session bus. Each replaces the one shown before it, so that a day of runs
// leaves one notification, not a pile. Where there is no session bus or no
// notification server, nothing is shown.
//
// Nothing here waits on the bus, nor leaves it anything to deliver late. The
// connection is made on a thread of its own, and only to a bus that answered
// at its socket within a bound (session_bus.h); where there is none yet, a
// notice waits for the next try, no longer than its own bound. A notice is
// sent only to a server that has just answered a question within that bound,
// so that a bus or a server that stalls holds no notice to show when it wakes:
// it holds the question, whose late answer is thrown away.
#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// From the end to the notice handed to the server: a notification server
// answers at once, but the bus may have to start one for the first notice
// (D-Bus activation), which takes longer; after two seconds a notice of the
// end would come as news of something else.
inline constexpr std::chrono::milliseconds kNoticeWithin{2000};

class EndNotice final : public QObject {
    Q_OBJECT

public:
    explicit EndNotice(QObject *parent = nullptr);
    // Never waits for the bus: a try still under way is left to end by itself.
    ~EndNotice() override;

    // Starts connecting to the session bus, rather than at a run's end: the
    // window asks for it once it is painted. A notice shown before starts the
    // try itself.
    void Start();
    void Show(const QString &summary, const QString &body);

    struct Attempt;

private:
    struct Notice {
        QString summary;
        QString body;
        QDeadlineTimer deadline;
    };

    void Connect();
    void Connected(const QDBusConnection &bus);
    void Deliver(const Notice &notice);
    void Notify(const Notice &notice);

    std::optional<QDBusConnection> bus_;
    std::shared_ptr<Attempt> attempt_; // the try under way, if any
    unsigned attempts_ = 0;            // tries made, each a connection of its own name
    QList<Notice> waiting_;            // for the try under way
    uint shown_ = 0;                   // the server's id of the last one shown; 0: none
};
