// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Saved port choices that live only as long as the test.
#pragma once

#include "port_choices.h"

#include <QMap>

class MemoryPortChoices final : public PortChoices {
public:
    std::optional<QString> Saved(int port) const override
    {
        if (!saved.contains(port))
            return std::nullopt;
        return saved.value(port);
    }
    void Save(int port, const QString &device) override { saved.insert(port, device); }
    void Forget(int port) override { saved.remove(port); }

    QMap<int, QString> saved;
};
