// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// AskForAttention: the taskbar's request for attention, QApplication::alert,
// on every platform Qt runs the window on. On X it is Qt's own (the window's
// _NET_WM_STATE_DEMANDS_ATTENTION). On Wayland, Qt asks from 6.5 on, through
// xdg-activation-v1; Qt 6.4's Wayland plugin (Debian 12's) does nothing with
// it, so there the window asks as later Qt does: an activation token with no
// input event behind it, which the compositor may not use to raise the window
// and so takes as a request for attention. docs/desktop.md says what each
// desktop then shows.
#pragma once

class QWidget;

void AskForAttention(QWidget *window);
