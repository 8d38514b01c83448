// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The user's saved choice of device for each port, kept between runs.
#pragma once

#include <QString>
#include <optional>

// What the saved choices say of one port. A file that exists but cannot be
// read says nothing of the choice, which is not the same as no choice: the
// port must not fall back to its default then, or a user who chose an adapter
// would have the PC's own port switched instead.
struct SavedChoice {
    std::optional<QString> device;
    // Why the choices cannot be read, naming the file ("il file delle
    // impostazioni … è una cartella"); set only when device is not.
    std::optional<QString> unreadable;
};

class PortChoices {
public:
    virtual ~PortChoices() = default;
    virtual SavedChoice Saved(int port) const = 0;
    // Each returns why the change could not be kept, naming the file, or
    // nothing once it is kept.
    virtual std::optional<QString> Save(int port, const QString &device) = 0;
    virtual std::optional<QString> Forget(int port) = 0;
};

// Kept in the per-user configuration folder
// ($XDG_CONFIG_HOME/brenzolo/brenzolo.conf), or in the file given, as the
// INI text SettingsText reads and changes. Every call reads the file afresh,
// and every change reads it again under QSettings' lock file, so that two
// windows open at once see and keep each other's choices; a change replaces
// the file whole by a rename, and keeps its other lines. Only an absent file,
// or a [ports] group without the port's line, means no choice; the file is
// read only when it is a regular file once links are followed (a FIFO would
// hold the open for ever), and no larger than kMostSettingsBytes. A file that
// cannot be read or tells nothing for the port is never taken for no choice;
// one that cannot be read, or is not text in the format, is never written
// over either.
class SettingsPortChoices final : public PortChoices {
public:
    explicit SettingsPortChoices(QString file = {});

    SavedChoice Saved(int port) const override;
    std::optional<QString> Save(int port, const QString &device) override;
    std::optional<QString> Forget(int port) override;

private:
    std::optional<QString> Change(int port, const std::optional<QString> &device);

    QString file_;
};

// The file SettingsPortChoices keeps the choices in when given none.
QString DefaultSettingsFile();
