// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// EndNotice: the desktop notification of how a run ended, for a user who is
// not looking at the window, through org.freedesktop.Notifications on the
// session bus. Each replaces the one shown before it, so that a day of runs
// leaves one notification, not a pile. Where there is no session bus or no
// notification server, nothing is shown and nothing waits: the call is sent
// and never awaited.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class EndNotice final : public QObject {
    Q_OBJECT

public:
    // Connects to the session bus now, once, rather than at a run's end.
    explicit EndNotice(QObject *parent = nullptr);

    void Show(const QString &summary, const QString &body);

private:
    QDBusConnection bus_;
    uint shown_ = 0; // the server's id of the last one shown; 0: none
};
