// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// EndSound: the sound of a run's end. The desktop's own timer sound, the
// freedesktop theme's event alarm-clock-elapsed, played through libcanberra,
// the library the desktops' event sounds go through, so that the sound
// server's volume for event sounds (the desktop's "system sounds" volume)
// rules it; where libcanberra cannot play it (no sound server, no theme), the
// window system's bell, QApplication::beep().
//
// libcanberra's play returns before the sound has played, but not before the
// sound server has answered, and opening its context waits for the server
// too: both are done on a thread of the sound's own, so that a server slow to
// answer holds up neither a run's end nor the event loop.
#pragma once

#include <memory>
#include <thread>

class EndSound {
public:
    // Starts the sound's thread, which makes and opens libcanberra's context
    // once, now, rather than on the path of a run's end.
    EndSound();
    // Never waits for a sound server: a thread still waiting for one is left
    // to end by itself.
    ~EndSound();
    EndSound(const EndSound &) = delete;
    EndSound &operator=(const EndSound &) = delete;

    // Asks for the sound and returns at once.
    void Play();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
