// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Keeps clicks and keys away from a window while one of its dialogs waits, as
// a modal dialog would. Qt's own modality also swallows the window manager's
// request to close the blocked window, and the window must always close: a run
// held with RTS on would otherwise stay on for as long as the box waits.
#pragma once

#include <QObject>

class QWidget;

class InputBlocker final : public QObject {
public:
    explicit InputBlocker(QWidget *window);
    ~InputBlocker() override;
    InputBlocker(const InputBlocker &) = delete;
    InputBlocker &operator=(const InputBlocker &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
};
