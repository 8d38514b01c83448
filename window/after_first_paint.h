// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Work the window's first paint need not wait for (the window's icon, the
// end's sound and notice made ready), run just after that paint, so that the
// window is on screen first: from the event loop, once the window's first
// paint has been handled. A window that is not painted by kFirstPaintWithin
// after this is asked (one that is never exposed, covered as it is mapped)
// has it run then.
#pragma once

#include <chrono>
#include <functional>

class QWidget;

inline constexpr std::chrono::milliseconds kFirstPaintWithin{1000};

// Once, then forgotten; nothing is run if the window goes first.
void AfterTheFirstPaint(QWidget &window, std::function<void()> then);
