#include "serial_control.h"

#include "line_settings.h"
#include "serial_engine.h"

SerialControl::SerialControl(SerialEngine &engine, EnvironmentLookup environment)
    : engine_(engine), environment_(std::move(environment))
{
    engine_.OnLost([this](const EngineError &error) { Lost(error); });
}

SerialControl::~SerialControl()
{
    engine_.OnLost(nullptr);
    if (PortOpen())
        Close();
}

bool SerialControl::PortOpen() const
{
    return engine_.IsOpen();
}

QString SerialControl::Device() const
{
    return DevicePath(commPort_, environment_);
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
    return std::nullopt;
}

LineStatus SerialControl::Open()
{
    const QString device = Device();
    if (device.isEmpty())
        return Fault(LineFault::Action::Open, {FaultCause::BadPort, {}});
    const auto settings = ReadLineSettings(settings_);
    if (!settings)
        return Fault(LineFault::Action::Open, {FaultCause::BadSettings, settings_});
    if (auto error = engine_.Open(device, *settings))
        return Fault(LineFault::Action::Open, *error);

    // The kernel raises both lines as the device opens; RTS goes to its setting
    // straight away, so a port opened with RTSEnable off only blips it.
    auto error = engine_.SetRts(rtsEnable_);
    if (!error)
        error = engine_.SetDtr(true);
    if (error) {
        Close();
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
    return LineFault{action, commPort_, Device(), std::move(error)};
}

void SerialControl::Lost(const EngineError &error)
{
    const LineFault fault = Fault(LineFault::Action::Lost, error);
    if (PortOpen())
        Close();
    if (portLost_)
        portLost_(fault);
}
