// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "attention.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#ifdef BRENZOLO_OWN_WAYLAND_ALERT
#include "xdg-activation-v1-client-protocol.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>

namespace {

// Asked only once each: the compositor answers a token at once, and a run's
// end must not wait on a compositor that does not.
constexpr int kRoundTrips = 2;

// The registry calls this for each global the compositor advertises. data is the address of the
// caller's activation pointer, which stays null when no global has the wanted name, and the caller
// then leaves out the whole request.
void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    // Binding version 1 works with whatever version is advertised, and the requests made below all
    // belong to it.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *static_cast<xdg_activation_v1 **>(data) = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// A listener needs a handler for each event, as libwayland aborts on a null one. Nothing is kept
// that a removed global would make stale: the registry lasts for one call.
void OnGlobalRemoved(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemoved};

// The token's characters belong to the event and are gone once the handler returns, so the
// assignment copies them into the caller's array.
void OnToken(void *data, xdg_activation_token_v1 *, const char *token)
{
    *static_cast<QByteArray *>(data) = token;
}

const xdg_activation_token_v1_listener kTokenListener{OnToken};

void AskTheCompositor(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    // Both handles stay Qt's and are not destroyed here. Either may be null, and without a surface
    // there is nothing to ask attention for.
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return;
    // On a queue of its own, so that Qt's events stay on Qt's queue and
    // nothing of Qt's is dispatched here.
    wl_event_queue *queue = wl_display_create_queue(display);
    // A proxy takes the queue of the one it is created from. Through the wrapper the registry is
    // on the private queue from birth, and so are the activation object and the token request made
    // from it; moving the registry afterwards could let its first events land on Qt's queue.
    auto *ours = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(ours), queue);
    wl_registry *registry = wl_display_get_registry(ours);
    xdg_activation_v1 *activation = nullptr;
    wl_registry_add_listener(registry, &kRegistryListener, &activation);
    // The globals are sent ahead of the answer to this round trip, so activation is settled when
    // it returns.
    wl_display_roundtrip_queue(display, queue);
    if (activation) {
        QByteArray token;
        xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(activation);
        xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
        xdg_activation_token_v1_set_surface(request, surface);
        xdg_activation_token_v1_set_app_id(request,
                                           QGuiApplication::desktopFileName().toUtf8().constData());
        xdg_activation_token_v1_commit(request);
        // A token that came with the first round trip spares the second. A negative result means
        // the connection has failed, and further waiting would bring nothing.
        for (int i = 0; i < kRoundTrips && token.isEmpty(); ++i)
            if (wl_display_roundtrip_queue(display, queue) < 0)
                break;
        if (!token.isEmpty())
            xdg_activation_v1_activate(activation, token.constData(), surface);
        // Requests are only buffered until the flush, which sends the activation without waiting
        // for an answer.
        xdg_activation_token_v1_destroy(request);
        xdg_activation_v1_destroy(activation);
        wl_display_flush(display);
    }
    // The queue goes last, since the proxies attached to it must be destroyed before it.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(ours);
    wl_event_queue_destroy(queue);
}

} // namespace
#endif

void AskForAttention(QWidget *window)
{
    QApplication::alert(window);
#ifdef BRENZOLO_OWN_WAYLAND_ALERT
    // The prefix also takes in variants such as "wayland-egl". A widget has no window handle until
    // its native window is made.
    if (QGuiApplication::platformName().startsWith(u"wayland") && window->windowHandle())
        AskTheCompositor(window->windowHandle());
#endif
}
