// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "font_warmup.h"

#include <fontconfig/fontconfig.h>

// FcInit is fontconfig's, and safe from any thread: a second caller while it
// runs would make a configuration of its own and throw one away, which Wait
// spares the main thread.
FontconfigWarmup::FontconfigWarmup() : thread_([] { FcInit(); }) {}

FontconfigWarmup::~FontconfigWarmup()
{
    Wait();
}

void FontconfigWarmup::Wait()
{
    if (thread_.joinable())
        thread_.join();
}
