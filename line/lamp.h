// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The one thing the line needs of a window: the round lamp that shows whether
// the port is open (green) or closed (red).
#pragma once

class Lamp {
public:
    virtual ~Lamp() = default;
    virtual void ShowPortOpen(bool open) = 0;
};
