// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// What can go wrong with the serial line, and the one Italian message the user
// reads for each fault.
#pragma once

#include "port_devices.h"

#include <QString>
#include <QStringList>
#include <optional>

enum class FaultCause {
    NoDevice,         // the device file does not exist
    NoHardware,       // the kernel lists the port, but no UART answers behind it
    NotADevice,       // the path is a file, a folder, a FIFO: nothing to open
    EmptyDevice,      // an option or variable binds the port to the empty text
    PermissionDenied, // the user may not open it (not in the dialout group)
    InUse,            // another program holds the port
    NoModemLines,     // it opens but has no RTS/DTR to drive (a pseudo-terminal)
    BadSettings,      // the Settings text is not a line format
    BadPort,          // no device stands for this port number
    SettingsFile,     // the saved choices cannot be read, or a choice not saved
    SystemConsole,    // the device is the system console or the controlling terminal
    NotATerminal,     // a device of another kind (/dev/null, a watchdog): never opened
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
    // Choose: the user's choice of a device for a port, refused.
    // Save: the user's choice, taken but not saved.
    // Lost: the device went away while open. The engine's own notice and any
    // step that finds the device gone are filed here alike: that it is gone is
    // the news, not the step.
    enum class Action { Open, SetRts, SetDtr, Close, Choose, Save, Lost };

    Action action = Action::Open;
    int port = 1;
    QString device;
    EngineError error;
    // Where the device came from, for the hint on how to name another.
    BindingSource source = BindingSource::Default;
    // For a device that is missing or does not answer: the devices there are
    // ("/dev/ttyUSB0 (FT232R USB UART)"), so the user can pick one.
    QStringList found = {};
    // The device file opened, where device is a link to it.
    QString resolved = {};
    // Where the hint sends the user to choose another device.
    FrontEnd frontEnd = FrontEnd::Window;
};
// Empty when the operation worked.
using LineStatus = std::optional<LineFault>;

QString LineFaultMessage(const LineFault &fault);

// How messages name a port and its device: "COM 1 (/dev/ttyUSB0)", "COM 1
// (/dev/serial/by-id/…, cioè /dev/ttyUSB0)", or the device alone where it was
// named outright.
QString PortText(int port, const PortBinding &binding);
