// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// SIGINT, SIGTERM and SIGHUP, each handed to the event loop with its number,
// so that the run is ended there, as STOP ends it, and the exit status can
// name the signal. The handler only writes the number to a socket.
//
// A signal that was ignored when the command started stays ignored: under
// nohup, or in the background of a script, the run goes on to its target.
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>

class QSocketNotifier;

class EndingSignals final : public QObject {
public:
    EndingSignals(std::initializer_list<int> signalNumbers, std::function<void(int)> handler);
    ~EndingSignals() override;
    EndingSignals(const EndingSignals &) = delete;
    EndingSignals &operator=(const EndingSignals &) = delete;

private:
    QList<int> caught_;
    QSocketNotifier *notifier_ = nullptr;
};
