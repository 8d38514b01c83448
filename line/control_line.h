// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The window's handlers' operations on the serial control (MSComm1): open the
// port if it is closed, close it if it is open, set RTS, choose the port, and
// keep the lamp telling the truth about the port. The run and the port choice
// go through these rather than through the control's properties.
#pragma once

#include "line_fault.h"

#include <functional>

class Lamp;
class PortDevices;
class SerialControl;

class ControlLine {
public:
    // devices is where the port's device choices are kept: the same the
    // control reads.
    ControlLine(SerialControl &control, Lamp &lamp, PortDevices &devices);

    LineStatus OpenPortIfClosed();
    LineStatus ClosePortIfOpen();
    // Shows the state the port really has, which after a failed open is closed.
    void RefreshLamp();
    LineStatus SetRTSEnable(bool on);
    // RTS dropped by the line itself at the run's target, and when it was
    // (SerialControl::DropRTSAt, RTSDroppedAt).
    bool DropRTSAt(double reading);
    std::optional<double> RTSDroppedAt() const;

    // The user's choice of COM 1 or COM 2: closes the port in use and sets the
    // port and format for the next open. A run in progress keeps ticking, on a
    // closed port, and ends at its target.
    LineStatus ChoosePort(int port);
    // The user's choice of device for a port, empty for the default: saved at
    // once, then taken as a choice of that port. A path that cannot be a serial
    // device is refused, and nothing changes. A choice that cannot be saved is
    // taken all the same, for the rest of the session, and the fault says why
    // it was not saved.
    LineStatus ChooseDevice(int port, const QString &device);

    // Called when the open device goes away by itself, after the port is closed.
    void OnPortLost(std::function<void(const LineFault &)> handler);
    // Called the moment RTS rises (SerialControl::OnRtsRose).
    void OnRtsRose(std::function<void()> handler);

    const SerialControl &control() const { return control_; }

private:
    SerialControl &control_;
    Lamp &lamp_;
    PortDevices &devices_;
};
