// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "pty_pair.h"

#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        // With both at -1, ok() is false and the destructor closes nothing.
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // Forgetting the number keeps the destructor from closing it again, when it might belong to
    // another descriptor.
    master_ = -1;
}
