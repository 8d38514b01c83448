// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// An environment variable set for a test's row, and put back as it was when
// the row is done.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class SetForNow {
public:
    // A null value unsets it for now.
    SetForNow(const char *name, const QByteArray &value)
        : name_(name), was_(qgetenv(name)), set_(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~SetForNow()
    {
        if (set_)
            qputenv(name_, was_);
        else
            qunsetenv(name_);
    }
    SetForNow(const SetForNow &) = delete;
    SetForNow &operator=(const SetForNow &) = delete;

private:
    const char *name_;
    QByteArray was_;
    bool set_;
};
