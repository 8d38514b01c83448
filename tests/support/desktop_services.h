// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The desktop's services of a test's own, never the machine's: a PulseAudio
// server with one null sink, a session bus, an X display, and a socket that
// takes connections and never answers. Each lives in a private folder, is
// started by its constructor and ended by its destructor.
#pragma once

#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>

struct _XDisplay;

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
    // Whether a client of this application name is connected, as pactl
    // lists them.
    bool HasClient(const QString &applicationName);

    // The server stalls (SIGSTOP) with its connections open, and wakes.
    void Stop();
    void Resume();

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

    // The bus stalls (SIGSTOP) with its connections open, and wakes.
    void Stop();
    void Resume();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// A unix socket that takes every connection and never reads or answers: a
// server hung from the start, as PULSE_SERVER or DBUS_SESSION_BUS_ADDRESS.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    bool ok() const { return listening_ >= 0; }
    QString pulseServer() const { return QStringLiteral("unix:") + path(); }
    QString busAddress() const { return QStringLiteral("unix:path=") + path(); }
    // Connections taken so far (on the event loop).
    int connections() const { return int(taken_.size()); }

private:
    QString path() const { return dir_.filePath(QStringLiteral("socket")); }

    QTemporaryDir dir_;
    int listening_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QList<int> taken_;
};

// Xvfb on a display number it chooses, and a connection of the test's own to
// it that sees what the window system does: the bells rung (XKB's bell
// notifications, whoever rang) and the top-level windows mapped. Started
// without Qt, so that it can be made before QApplication, whose xcb platform
// connects to it at once.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool ok() const { return display_ != nullptr; }
    // As DISPLAY names it.
    QString name() const { return name_; }

    // Since the display started.
    int bells();
    int mappedWindows();

private:
    void Read();

    pid_t server_ = -1;
    QString name_;
    _XDisplay *display_ = nullptr;
    int xkbEvent_ = 0;
    int bells_ = 0;
    int mapped_ = 0;
};
