// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "control_line.h"

#include "lamp.h"
#include "port_devices.h"
#include "serial_control.h"

ControlLine::ControlLine(SerialControl &control, Lamp &lamp, PortDevices &devices)
    : control_(control), lamp_(lamp), devices_(devices)
{
}

LineStatus ControlLine::OpenPortIfClosed()
{
    if (control_.PortOpen())
        return std::nullopt;
    return control_.SetPortOpen(true);
}

LineStatus ControlLine::ClosePortIfOpen()
{
    if (!control_.PortOpen())
        return std::nullopt;
    return control_.SetPortOpen(false);
}

void ControlLine::OnPortLost(std::function<void(const LineFault &)> handler)
{
    control_.OnPortLost(std::move(handler));
}

void ControlLine::OnRtsRose(std::function<void()> handler)
{
    control_.OnRtsRose(std::move(handler));
}

void ControlLine::RefreshLamp()
{
    lamp_.ShowPortOpen(control_.PortOpen());
}

LineStatus ControlLine::SetRTSEnable(bool on)
{
    return control_.SetRTSEnable(on);
}

bool ControlLine::DropRTSAt(double reading)
{
    return control_.DropRTSAt(reading);
}

std::optional<double> ControlLine::RTSDroppedAt() const
{
    return control_.RTSDroppedAt();
}

LineStatus ControlLine::ChoosePort(int port)
{
    const LineStatus fault = ClosePortIfOpen();
    // The design's own values for a chosen port, kept though no data flows:
    // RTS alone is switched, and the line's speed does not touch it.
    control_.SetInputLen(0);
    control_.SetCommPort(port);
    control_.SetSettings(QStringLiteral("300,N,8,1"));
    // The close just done always leaves the port closed, so the lamp need not
    // ask.
    lamp_.ShowPortOpen(false);
    return fault;
}

LineStatus ControlLine::ChooseDevice(int port, const QString &device)
{
    const ChoiceOutcome outcome =
        device.isEmpty() ? devices_.ChooseDefault(port) : devices_.Choose(port, device);
    LineFault fault;
    fault.port = port;
    fault.device = device.isEmpty() ? DefaultDevice(port) : DevicePathFor(device);
    fault.frontEnd = devices_.frontEnd();
    if (outcome.refused) {
        fault.action = LineFault::Action::Choose;
        fault.device = device;
        fault.error = {FaultCause::NotADevice, *outcome.refused};
        return fault;
    }
    if (LineStatus closing = ChoosePort(port))
        return closing;
    if (!outcome.notSaved)
        return std::nullopt;
    fault.action = LineFault::Action::Save;
    fault.error = {FaultCause::SettingsFile, *outcome.notSaved};
    return fault;
}
