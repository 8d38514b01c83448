// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The engine over a real operating-system port, through QSerialPort.
#pragma once

#include "serial_engine.h"

#include <memory>

class QSerialPort;
class QSocketNotifier;

class QtSerialEngine final : public SerialEngine {
public:
    QtSerialEngine();
    ~QtSerialEngine() override;
    QtSerialEngine(const QtSerialEngine &) = delete;
    QtSerialEngine &operator=(const QtSerialEngine &) = delete;

    // Opening an engine that is already open closes the old port first.
    EngineStatus Open(const QString &device, const LineSettings &settings) override;
    bool IsOpen() const override;
    EngineStatus SetRts(bool on) override;
    EngineStatus SetDtr(bool on) override;
    EngineStatus Close() override;

private:
    // line: TIOCM_RTS or TIOCM_DTR.
    EngineStatus DriveLine(int line, bool on);
    EngineStatus StartWatching();
    void StopWatching();
    void Watch();

    std::unique_ptr<QSerialPort> port_;
    // Tells of a device that goes away, on a descriptor of its own (-1: none).
    std::unique_ptr<QSocketNotifier> watch_;
    int watchFd_ = -1;
    // The loss of the device now open has been told.
    bool lostTold_ = false;
};
