// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What the user reads about which device a port means: the port buttons'
// tooltips, the device menu's entries, the device lists in messages.
#pragma once

#include "port_devices.h"

#include <QString>

struct SerialDeviceInfo;

// "/dev/ttyUSB0 (FT232R USB UART)", for the list in a message.
QString FoundDeviceText(const SerialDeviceInfo &device);
// "/dev/ttyUSB0: FT232R USB UART, FTDI, A50285BI", for the device menu.
QString DeviceMenuText(const SerialDeviceInfo &device);

QString DeviceMenuTitle(int port);
QString DefaultDeviceText(int port);
QString OtherDeviceText();
QString OtherDevicePrompt(int port);
QString CancelText();
// Why the menu cannot change the device: an option or a variable binds it.
QString BoundElsewhereText(int port, BindingSource source);

// The port button's tooltip: the device the port means now, where that comes
// from when it is not the user's own choice, and whether it is plugged in.
QString PortToolTip(int port, const PortBinding &binding);
