// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// brenzolo-switch from its options to its exit status, over whatever engine,
// bindings and clock it is given: main gives the real ones, the tests fakes.
#pragma once

#include "port_devices.h"

class Clock;
class PortChoices;
class SerialCatalogue;
class SerialEngine;
class Terminal;
struct SwitchOptions;

// What the command's port means: --port 1 or 2 exactly what COM 1 or COM 2
// means in the window, saved choice and environment included; --port DEVICE
// that device, checked as the window checks a device.
PortDevices SwitchDevices(const SwitchOptions &options, EnvironmentLookup environment,
                          PortChoices *choices, const SerialCatalogue *catalogue);

// Runs the event loop until the run has ended, with SIGINT, SIGTERM and SIGHUP
// ending it at once, and returns the exit status.
int SwitchMain(const SwitchOptions &options, SerialEngine &engine, PortDevices &devices,
               const Clock &clock, Terminal &terminal);
