// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Saved port choices that live only as long as the test, and fail on request.
#pragma once

#include "port_choices.h"

#include <QMap>

class MemoryPortChoices final : public PortChoices {
public:
    SavedChoice Saved(int port) const override
    {
        if (unreadable)
            return {std::nullopt, *unreadable};
        if (!saved.contains(port))
            return {};
        return {saved.value(port), std::nullopt};
    }
    std::optional<QString> Save(int port, const QString &device) override
    {
        if (!notSaved)
            saved.insert(port, device);
        return notSaved;
    }
    std::optional<QString> Forget(int port) override
    {
        if (!notSaved)
            saved.remove(port);
        return notSaved;
    }

    QMap<int, QString> saved;
    // Set: every read says the choices cannot be read, for this reason.
    std::optional<QString> unreadable;
    // Set: every change fails, for this reason.
    std::optional<QString> notSaved;
};
