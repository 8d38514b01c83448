// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The user's saved choice of device for each port, kept between runs.
#pragma once

#include <QString>
#include <optional>

class PortChoices {
public:
    virtual ~PortChoices() = default;
    virtual std::optional<QString> Saved(int port) const = 0;
    virtual void Save(int port, const QString &device) = 0;
    virtual void Forget(int port) = 0;
};

// Kept with QSettings in the per-user configuration folder
// ($XDG_CONFIG_HOME/brenzolo/brenzolo.conf), or in the file given. Every call
// reads or writes the file afresh, under QSettings' lock, so that two windows
// open at once see and keep each other's choices. A file that cannot be read,
// or a value that is no absolute path, counts as no choice, with a warning.
class SettingsPortChoices final : public PortChoices {
public:
    explicit SettingsPortChoices(QString file = {});

    std::optional<QString> Saved(int port) const override;
    void Save(int port, const QString &device) override;
    void Forget(int port) override;

private:
    QString file_;
};
