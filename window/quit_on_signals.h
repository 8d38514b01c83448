// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Turns SIGINT, SIGTERM and SIGHUP into an ordinary quit of the event loop, so
// that the program ends the same way as by Quit: the window goes, and the
// serial control with it drops the lines and closes the port. The handler only
// writes a byte to a socket; everything else runs on the event loop.
#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

class QuitOnSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignals(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~QuitOnSignals() override;

private:
    QList<int> signals_;
    QSocketNotifier *notifier_ = nullptr;
};
