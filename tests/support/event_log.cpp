// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "event_log.h"

QStringList EventLog::Take()
{
    // Taken events stay in the list, so events() and Matching() still see them; after three events
    // and a Take, the next starts at index 3.
    QStringList fresh = events_.mid(taken_);
    taken_ = events_.size();
    return fresh;
}

QStringList EventLog::Matching(const QString &prefix) const
{
    QStringList found;
    for (const QString &event : events_)
        if (event.startsWith(prefix))
            found.append(event);
    return found;
}
