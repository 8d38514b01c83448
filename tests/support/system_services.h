// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The system bus's services of a test's own, never the machine's: a system
// bus, a dbus-daemon with a system bus's configuration of the test's, in a
// private folder, and on it polkitd and rtkit-daemon, which hands out
// real-time priorities once polkit says so. Daemons and clients find the bus
// through DBUS_SYSTEM_BUS_ADDRESS. Each is started by its constructor and
// ended by its destructor, and none started by anyone else is touched.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// dbus-daemon, in the foreground, as a system bus whose policy lets anyone
// own, send and receive anything, and which starts no service itself. ok()
// once it gave its address.
class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus &) = delete;
    PrivateSystemBus &operator=(const PrivateSystemBus &) = delete;

    bool ok() const { return !address_.isEmpty(); }
    // As DBUS_SYSTEM_BUS_ADDRESS names it.
    QString address() const { return address_; }
    // An environment for a daemon or a client of this bus alone.
    QProcessEnvironment Environment() const;
    // Whether someone has taken name on the bus, asked until it has or the
    // bound is over.
    bool Owned(const QString &name, int withinMs);
    // What the bus said, for a failure's message.
    QString log();

    // The bus stalls (SIGSTOP) with its connections open, and wakes.
    void Stop();
    void Resume();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// polkitd and rtkit-daemon on a PrivateSystemBus of their own. Both run as
// root (rtkit-daemon then drops to its own user), so ok() is never true for a
// test that is not root.
//
// Whom polkit lets have a real-time priority: polkit lets root do anything,
// and rtkit's action lets an ordinary user have one only from the local,
// active session a desktop's login gives, which a test has none of. With
// Grants::Anyone, polkitd has a rule of the test's that grants that action to
// everyone, in place of that session; with Grants::AsDefaults, the action's
// defaults say. The machine's own rules (/etc/polkit-1/rules.d) are covered
// by the test's folder, in a mount namespace of polkitd's own, so that
// nothing of the test's reaches the machine's /etc, nor the machine's rules
// the test. Where no such namespace can be made (in a chroot, whose "/" is no
// mount of its own to make private), polkitd has the rules it finds there
// instead, none of the test's, and ruled() says so.
class PrivateRealtimeKit {
public:
    enum class Grants { Anyone, AsDefaults };
    // rtkit's RTTimeUSecMax, set apart from its default (200 ms) so that a
    // test can tell the figure read from rtkit from one a client assumed.
    static constexpr long long kRtTimeUSecMax = 150'000;

    explicit PrivateRealtimeKit(Grants grants = Grants::Anyone);
    ~PrivateRealtimeKit();
    PrivateRealtimeKit(const PrivateRealtimeKit &) = delete;
    PrivateRealtimeKit &operator=(const PrivateRealtimeKit &) = delete;

    // Once polkitd and rtkit-daemon have both taken their names on the bus.
    bool ok() const { return ok_; }
    // Whether polkitd has exactly the rules asked for, the machine's covered.
    bool ruled() const { return ruled_; }
    PrivateSystemBus &bus() { return bus_; }
    // What went wrong and what the daemons said, for a failure's message.
    QString log();

    // rtkit stalls (SIGSTOP) with its connection open, and wakes.
    void Stop();
    void Resume();

private:
    QTemporaryDir dir_;
    PrivateSystemBus bus_;
    QProcess polkit_;
    QProcess rtkit_;
    QString trouble_;
    bool ruled_ = false;
    bool ok_ = false;
};
