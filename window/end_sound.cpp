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

void PlayAsAsked(const std::shared_ptr<EndSound::Shared> &shared)
{
    ca_context *context = nullptr;
    if (ca_context_create(&context) == CA_SUCCESS) {
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "brenzolo",
                                CA_PROP_APPLICATION_ICON_NAME, "brenzolo", nullptr);
        // A failure here is met again, and told, at the first play, which
        // tries to open it again.
        ca_context_open(context);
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
        const int played =
            context ? ca_context_play(context, 0, CA_PROP_EVENT_ID, kEvent,
                                      CA_PROP_EVENT_DESCRIPTION, "Tempo scaduto", nullptr)
                    : CA_ERROR_NODRIVER;
        lock.lock();
        // Turned off on purpose is silence, not a bell.
        if (played < 0 && played != CA_ERROR_DISABLED && !shared->gone)
            QMetaObject::invokeMethod(qApp, &Bell, Qt::QueuedConnection);
    }
    lock.unlock();
    if (context)
        ca_context_destroy(context);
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
