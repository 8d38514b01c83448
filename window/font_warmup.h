// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Fontconfig's own set-up (FcInit: its configuration files read and parsed,
// its caches mapped), made on a thread of its own from before the application
// object is made until the window lays out its first text. Qt does it at the
// first font it needs, on the main thread, where it is the longest part of
// the window's start (docs/performance.md); here it overlaps the work the main
// thread must do before, and Qt's own FcInit then finds it done.
#pragma once

#include <thread>

class FontconfigWarmup {
public:
    // After anything that changes the environment, which fontconfig reads.
    FontconfigWarmup();
    // Waits for it, if it is not waited for already.
    ~FontconfigWarmup();
    FontconfigWarmup(const FontconfigWarmup &) = delete;
    FontconfigWarmup &operator=(const FontconfigWarmup &) = delete;

    // Returns once fontconfig is set up: before the first font is used, so
    // that Qt does not set it up a second time alongside.
    void Wait();

private:
    std::thread thread_;
};
