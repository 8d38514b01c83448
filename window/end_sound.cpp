// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "end_sound.h"

#include <QApplication>
#include <canberra.h>
#include <condition_variable>
#include <mutex>

// What the window's thread and the sound's share, kept by whichever of the
// two is the last to let go of it.
struct EndSound::Shared {
    std::mutex mutex;
    std::condition_variable asked;
    int plays = 0;     // asked for, not yet begun
    bool busy = true;  // the thread is in libcanberra (it begins by opening)
    bool gone = false; // the window has let go
};

namespace {

// The freedesktop sound naming's event for a timer that has run out.
constexpr const char *kEvent = "alarm-clock-elapsed";

void Bell()
{
    QApplication::beep();
}

// libcanberra loads and unloads its drivers through libltdl, which is not
// thread-safe: two sounds' threads opening or destroying their contexts at
// once crash in it, as they did in the tests, which make window after window
// while the thread of the window before may still be opening. Only these two
// calls load or unload a driver; a play of an open context does not.
std::mutex &DriverMutex()
{
    static std::mutex mutex;
    return mutex;
}

int Open(ca_context *context)
{
    const std::lock_guard lock(DriverMutex());
    return ca_context_open(context);
}

void Destroy(ca_context *context)
{
    const std::lock_guard lock(DriverMutex());
    ca_context_destroy(context);
}

void PlayAsAsked(const std::shared_ptr<EndSound::Shared> &shared)
{
    ca_context *context = nullptr;
    int opened = CA_ERROR_NODRIVER;
    if (ca_context_create(&context) == CA_SUCCESS) {
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "brenzolo",
                                CA_PROP_APPLICATION_ICON_NAME, "brenzolo", nullptr);
        // A failure here is met again, and told, at the first play, which
        // tries to open it again.
        opened = Open(context);
    }
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->busy = false;
        shared->asked.wait(lock, [&] { return shared->plays > 0 || shared->gone; });
        if (shared->gone)
            break;
        --shared->plays;
        shared->busy = true;
        lock.unlock();
        // A play of a context that is not open would open it itself, unguarded.
        if (context && opened != CA_SUCCESS)
            opened = Open(context);
        const int played = opened == CA_SUCCESS ? ca_context_play(context, 0, CA_PROP_EVENT_ID,
                                                                  kEvent, CA_PROP_EVENT_DESCRIPTION,
                                                                  "Tempo scaduto", nullptr)
                                                : opened;
        lock.lock();
        // Turned off on purpose is silence, not a bell.
        if (played < 0 && played != CA_ERROR_DISABLED && !shared->gone)
            QMetaObject::invokeMethod(qApp, &Bell, Qt::QueuedConnection);
    }
    lock.unlock();
    if (context)
        Destroy(context);
}

} // namespace

EndSound::EndSound()
    : shared_(std::make_shared<Shared>()), thread_([shared = shared_] { PlayAsAsked(shared); })
{
}

EndSound::~EndSound()
{
    std::unique_lock lock(shared_->mutex);
    shared_->gone = true;
    shared_->asked.notify_one();
    const bool waiting = shared_->busy;
    lock.unlock();
    if (waiting)
        thread_.detach();
    else
        thread_.join();
}

void EndSound::Play()
{
    const std::lock_guard lock(shared_->mutex);
    ++shared_->plays;
    shared_->asked.notify_one();
}
