// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// One ordered record shared by the fakes, so a test can assert the order in
// which the window and the line were touched ("rts off" before "close").
#pragma once

#include <QStringList>

class EventLog {
public:
    void Add(const QString &event) { events_.append(event); }
    const QStringList &events() const { return events_; }
    // The events since the last Take, which are then forgotten.
    QStringList Take();
    // The recorded events that start with prefix, in order.
    QStringList Matching(const QString &prefix) const;

private:
    QStringList events_;
    qsizetype taken_ = 0;
};
