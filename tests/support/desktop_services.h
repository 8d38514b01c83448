// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The desktop's services of a test's own, never the machine's: a PulseAudio
// server with one null sink, and a session bus. Each lives in a private
// folder, is started by its constructor and ended by its destructor.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

// pulseaudio, in the foreground, with no configuration of the machine's: a
// null sink ("brenzolo"), whose monitor records what was played, and a
// socket that any client may use. ok() once it answers.
class PrivatePulse {
public:
    PrivatePulse();
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse &) = delete;
    PrivatePulse &operator=(const PrivatePulse &) = delete;

    bool ok() const { return ok_; }
    // As PULSE_SERVER names it.
    QString server() const;
    // An environment for a client of this server alone.
    QProcessEnvironment Environment() const;
    // What the server said, for a failure's message.
    QString log();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    bool ok_ = false;
};

// dbus-daemon --session, in the foreground. ok() once it gave its address.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool ok() const { return !address_.isEmpty(); }
    // As DBUS_SESSION_BUS_ADDRESS names it.
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};
