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
// libcanberra's calls wait for the sound server's answers with no bound of
// their own (opening its context, playing), so they are made on a thread of
// the sound's own, and the window decides from a deadline instead: a sound
// that has not started kSoundStartsWithin after it was asked for, whatever
// holds it, is given up and the bell rings in its place. A sound given up is
// never played later: the thread drops it when it gets to it, asks the server
// for something harmless first and plays only once that came back in time
// (so that no request for the sound waits in a stalled server's socket), and
// stops one whose start was confirmed too late.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <thread>

// From the end to the sound started, as the server confirms it: long enough
// for a server that answers at all, on a machine with every core busy, many
// times over; short enough that the bell is still heard as the end's, where a
// later one would read as news of its own.
inline constexpr std::chrono::milliseconds kSoundStartsWithin{500};

class EndSound final : public QObject {
    Q_OBJECT

public:
    explicit EndSound(QObject *parent = nullptr);
    // Never waits for a sound server: a thread still waiting for one is left
    // to end by itself.
    ~EndSound() override;

    // Starts the sound's thread, which makes and opens libcanberra's context
    // once, then, rather than on the path of a run's end: the window asks
    // for it once it is painted, since loading libcanberra's driver and the
    // sound server's library need not hold its first paint. Once only.
    void Start();
    // Asks for the sound and returns at once; starts the thread first if
    // Start has not.
    void Play();

    struct Shared;

private:
    // The thread's loop, over what it shares with the window.
    static void PlayAsAsked(const std::shared_ptr<Shared> &shared);
    // Rings the bell for the request, or lets it go, once: called at its
    // deadline and when the thread has news of it, whichever comes first.
    void Settle(unsigned request);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    unsigned asked_ = 0; // the last request's number
};
