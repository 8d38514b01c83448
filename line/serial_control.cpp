// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "serial_control.h"

#include "line_settings.h"
#include "port_texts.h"
#include "serial_catalogue.h"
#include "serial_engine.h"

#include <QFileInfo>

SerialControl::SerialControl(SerialEngine &engine, const PortDevices &devices)
    : engine_(engine), devices_(devices)
{
    engine_.OnLost([this](const EngineError &error) { Lost(error); });
    engine_.OnOpened([this] {
        if (rtsEnable_ && rtsRose_)
            rtsRose_();
    });
}

SerialControl::~SerialControl()
{
    engine_.OnLost(nullptr);
    engine_.OnOpened(nullptr);
    if (PortOpen())
        Close();
}

bool SerialControl::PortOpen() const
{
    return engine_.IsOpen();
}

PortBinding SerialControl::Binding() const
{
    return devices_.Binding(commPort_);
}

LineStatus SerialControl::SetPortOpen(bool open)
{
    if (open == PortOpen())
        return std::nullopt;
    return open ? Open() : Close();
}

LineStatus SerialControl::SetRTSEnable(bool on)
{
    rtsEnable_ = on;
    if (!PortOpen())
        return std::nullopt;
    if (auto error = engine_.SetRts(on))
        return Fault(LineFault::Action::SetRts, *error);
    if (on && rtsRose_)
        rtsRose_();
    return std::nullopt;
}

bool SerialControl::DropRTSAt(double reading)
{
    if (!PortOpen() || !rtsEnable_)
        return true;
    return engine_.DropRtsAt(reading);
}

std::optional<double> SerialControl::RTSDroppedAt() const
{
    return engine_.RtsDroppedAt();
}

namespace {

// What a binding opens: the device file its path leads to, or the path itself
// where it leads nowhere, so that the open says what is missing.
QString Target(const PortBinding &binding)
{
    return binding.resolved.isEmpty() ? binding.device : binding.resolved;
}

} // namespace

LineStatus SerialControl::CheckBinding() const
{
    if (inUsePort_ < 1)
        return Fault(LineFault::Action::Open, {FaultCause::BadPort, {}});
    if (!inUse_.unreadable.isEmpty())
        return Fault(LineFault::Action::Open, {FaultCause::SettingsFile, inUse_.unreadable});
    if (inUse_.device.isEmpty())
        return Fault(LineFault::Action::Open, {FaultCause::EmptyDevice, {}});
    if (auto kind = NotADevice(Target(inUse_)))
        return Fault(LineFault::Action::Open, {FaultCause::NotADevice, *kind});
    if (devices_.IsConsole(Target(inUse_)))
        return Fault(LineFault::Action::Open, {FaultCause::SystemConsole, {}});
    if (devices_.IsOtherDevice(Target(inUse_)))
        return Fault(LineFault::Action::Open, {FaultCause::NotATerminal, {}});
    return std::nullopt;
}

LineStatus SerialControl::Open()
{
    // The binding is read once, here. The device is opened by the file its
    // path leads to now: the engine names its lock after the path it is given,
    // so two paths to one device would otherwise take two locks (and a long
    // by-id path makes a lock name too long to exist).
    inUsePort_ = commPort_;
    inUse_ = Binding();
    inUse_.resolved =
        inUse_.device.isEmpty() ? QString() : QFileInfo(inUse_.device).canonicalFilePath();
    if (auto refused = CheckBinding())
        return refused;
    const auto settings = ReadLineSettings(settings_);
    if (!settings)
        return Fault(LineFault::Action::Open, {FaultCause::BadSettings, settings_});
    if (auto error = engine_.Open(Target(inUse_), *settings))
        return Fault(LineFault::Action::Open, *error);

    // The kernel raises both lines as the device opens; RTS goes to its setting
    // straight away, so a port opened with RTSEnable off only blips it.
    auto error = engine_.SetRts(rtsEnable_);
    if (!error)
        error = engine_.SetDtr(true);
    if (error) {
        Close();
        // A device that fails its very first line change did not go away: it
        // was never there, as a phantom ttyS port of a PC without a UART.
        if (error->cause == FaultCause::DeviceLost)
            error->cause = FaultCause::NoHardware;
        return Fault(LineFault::Action::Open, *error);
    }
    return std::nullopt;
}

LineStatus SerialControl::Close()
{
    // Dropped by hand: the engine restores the device's old termios on close,
    // and that may not hang the lines up. Every step is tried even after one
    // fails, so the port ends closed; the first failure is the one reported.
    LineStatus first;
    const auto note = [&](LineFault::Action action, EngineStatus error) {
        if (error && !first)
            first = Fault(action, *error);
    };
    note(LineFault::Action::SetRts, engine_.SetRts(false));
    note(LineFault::Action::SetDtr, engine_.SetDtr(false));
    note(LineFault::Action::Close, engine_.Close());
    return first;
}

LineFault SerialControl::Fault(LineFault::Action action, EngineError error) const
{
    // A step that finds the device gone reports what the engine's own notice
    // would have.
    if (error.cause == FaultCause::DeviceLost)
        action = LineFault::Action::Lost;
    LineFault fault{action, inUsePort_, inUse_.device, std::move(error), inUse_.source};
    fault.resolved = inUse_.resolved;
    fault.frontEnd = devices_.frontEnd();
    const bool pickAnother =
        fault.error.cause == FaultCause::NoDevice || fault.error.cause == FaultCause::NoHardware;
    if (pickAnother && devices_.catalogue())
        for (const SerialDeviceInfo &found : devices_.catalogue()->Present())
            // The console is no device to pick: it would be refused too.
            if (found.path != fault.device && !SameDevice(found.path, fault.device) &&
                !devices_.IsConsole(found.path))
                fault.found.append(FoundDeviceText(found));
    return fault;
}

void SerialControl::Lost(const EngineError &error)
{
    const LineFault fault = Fault(LineFault::Action::Lost, error);
    if (PortOpen())
        Close();
    if (portLost_)
        portLost_(fault);
}
