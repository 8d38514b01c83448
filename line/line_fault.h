// What can go wrong with the serial line, and the one Italian message the user
// reads for each fault.
#pragma once

#include <QString>
#include <optional>

enum class FaultCause {
    NoDevice,         // the device file does not exist
    PermissionDenied, // the user may not open it (not in the dialout group)
    InUse,            // another program holds the port
    NoModemLines,     // it opens but has no RTS/DTR to drive (a pseudo-terminal)
    BadSettings,      // the Settings text is not a line format
    BadPort,          // no device stands for this port number
    DeviceLost,       // the device went away while open
    Other,            // anything else the OS reports; the reason says what
};

// The enumerator's own name ("NoDevice"), for what a developer reads, such as
// a failed test; never shown to the user.
const char *FaultCauseName(FaultCause cause);

// A failure as the serial engine reports it: the cause, and the OS's own words.
struct EngineError {
    FaultCause cause = FaultCause::Other;
    QString reason;
};
// Empty when the call worked.
using EngineStatus = std::optional<EngineError>;

// A failure as the user must hear of it: what was being done, on which port.
struct LineFault {
    // Lost: the device went away while open. The engine's own notice and any
    // step that finds the device gone are filed here alike: that it is gone is
    // the news, not the step.
    enum class Action { Open, SetRts, SetDtr, Close, Lost };

    Action action = Action::Open;
    int port = 1;
    QString device;
    EngineError error;
};
// Empty when the operation worked.
using LineStatus = std::optional<LineFault>;

QString LineFaultMessage(const LineFault &fault);
