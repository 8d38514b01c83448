// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "end_sound.h"

#include "service_wait.h"

#include <QApplication>
#include <QTimer>
#include <canberra.h>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

// The freedesktop sound naming's event for a timer that has run out.
constexpr const char *kEvent = "alarm-clock-elapsed";
// In no theme, and in no server's sample cache: asked for from the cache, it
// is a round trip to the server that plays nothing, answered at once by a
// server that answers at all.
constexpr const char *kNoSuchSound = "x-brenzolo-answer-check";

enum class Stage {
    Asked,   // waiting for the thread
    Trying,  // the thread is asking the server, or starting the sound
    Playing, // the server confirmed it
    Failed,  // libcanberra said why not
};

struct Request {
    Stage stage = Stage::Asked;
    int error = CA_SUCCESS;
    bool settled = false; // the window has rung the bell for it, or let it go
};

// The server's answer to the check: a sound not found is the answer hoped for.
bool Answered(int result)
{
    return result == CA_SUCCESS || result == CA_ERROR_NOTFOUND;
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

} // namespace

// What the window's thread and the sound's share, kept by whichever of the
// two is the last to let go of it.
struct EndSound::Shared {
    std::mutex mutex;
    std::condition_variable asked;
    std::deque<unsigned> queue; // asked for, not yet taken by the thread
    // Each request until both the window and the thread are done with it.
    std::map<unsigned, Request> requests;
    bool busy = true;          // the thread is in libcanberra (it begins by opening)
    EndSound *owner = nullptr; // null once the window has let go
};

void EndSound::PlayAsAsked(const std::shared_ptr<Shared> &shared)
{
    ca_context *context = nullptr;
    int opened = CA_ERROR_NODRIVER;
    {
        const ServiceWait waiting;
        if (ca_context_create(&context) == CA_SUCCESS) {
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "brenzolo",
                                    CA_PROP_APPLICATION_ICON_NAME, "brenzolo", nullptr);
            // A failure here is met again at the first request, whose first
            // call tries to open it again.
            opened = Open(context);
        }
    }
    const auto call = [&](auto &&libcanberra) {
        const ServiceWait waiting;
        return context ? libcanberra() : CA_ERROR_NODRIVER;
    };
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->busy = false;
        shared->asked.wait(lock, [&] { return !shared->queue.empty() || !shared->owner; });
        if (!shared->owner)
            break;
        const unsigned id = shared->queue.front();
        shared->queue.pop_front();
        Request &request = shared->requests[id];
        // Given up while waiting behind a server that kept the thread: never begun.
        if (request.settled) {
            shared->requests.erase(id);
            continue;
        }
        request.stage = Stage::Trying;
        shared->busy = true;
        lock.unlock();
        // A play of a context that is not open would open it itself, unguarded.
        if (context && opened != CA_SUCCESS)
            opened = call([&] { return Open(context); });
        int result = call([&] {
            return ca_context_play(context, 0, CA_PROP_EVENT_ID, kNoSuchSound,
                                   CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
        });
        lock.lock();
        if (Answered(result) && !request.settled && shared->owner) {
            lock.unlock();
            result = call([&] {
                return ca_context_play(context, id, CA_PROP_EVENT_ID, kEvent,
                                       CA_PROP_EVENT_DESCRIPTION, "Tempo scaduto", nullptr);
            });
            lock.lock();
            // Confirmed after the bell rang in its place: stopped at once.
            if (result == CA_SUCCESS && request.settled) {
                lock.unlock();
                call([&] { return ca_context_cancel(context, id); });
                lock.lock();
            }
        }
        if (!shared->owner)
            break;
        // The server answered too late: the bell has rung in its place.
        if (request.settled) {
            shared->requests.erase(id);
            continue;
        }
        request.stage = result == CA_SUCCESS ? Stage::Playing : Stage::Failed;
        request.error = result;
        QMetaObject::invokeMethod(
            shared->owner, [owner = shared->owner, id] { owner->Settle(id); },
            Qt::QueuedConnection);
    }
    lock.unlock();
    if (context)
        Destroy(context);
}

EndSound::EndSound(QObject *parent) : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
}

void EndSound::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([shared = shared_] { PlayAsAsked(shared); });
}

EndSound::~EndSound()
{
    if (!thread_.joinable())
        return;
    std::unique_lock lock(shared_->mutex);
    shared_->owner = nullptr;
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
    Start();
    // 0 is libcanberra's id for a sound never stopped.
    if (++asked_ == 0)
        ++asked_;
    const unsigned id = asked_;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->requests.emplace(id, Request{});
        shared_->queue.push_back(id);
        shared_->asked.notify_one();
    }
    QTimer::singleShot(kSoundStartsWithin, this, [this, id] { Settle(id); });
}

void EndSound::Settle(unsigned id)
{
    bool bell = false;
    {
        const std::lock_guard lock(shared_->mutex);
        const auto found = shared_->requests.find(id);
        if (found == shared_->requests.end() || found->second.settled)
            return;
        Request &request = found->second;
        request.settled = true;
        switch (request.stage) {
        case Stage::Playing:
            break;
        case Stage::Failed:
            // Turned off on purpose is silence, not a bell.
            bell = request.error != CA_ERROR_DISABLED;
            break;
        case Stage::Asked:
        case Stage::Trying:
            bell = true;
            break;
        }
        // The thread is done with these; it drops the others when it gets to them.
        if (request.stage == Stage::Playing || request.stage == Stage::Failed)
            shared_->requests.erase(found);
    }
    if (bell)
        QApplication::beep();
}
