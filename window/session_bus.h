// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The session bus: where it is, and, where it is silent, kept off before
// anything can wait on it (bus_socket.h says why a silent bus must be).
#pragma once

#include "bus_socket.h"

#include <QString>

// Where the session bus is: DBUS_SESSION_BUS_ADDRESS as the program found it,
// else $XDG_RUNTIME_DIR/bus where that is a socket of the user's, as libdbus
// looks; empty where there is none.
QString SessionBusAddress();

// Called once, before QApplication and before any other thread starts:
// where the session bus is silent or absent, points DBUS_SESSION_BUS_ADDRESS
// at no bus for the rest of the process, so that Qt fails at once where it
// would have waited (and never starts a bus of its own through X11's
// autolaunch). SessionBusAddress still gives the address found, so that the
// end's notice can try it again later, with the bound.
void KeepOffASilentSessionBus();
