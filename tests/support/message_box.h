// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The window's message box from the outside, for the tests that drive the real
// window: it waits for OK inside the handler that showed it, so a test reaches
// it from a timer.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// The message box that waits for OK now, if any.
inline QMessageBox *ShownMessageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Calls check on the next message box to open, then dismisses it with OK.
inline void OnNextMessageBox(std::function<void(QMessageBox *)> check)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        QMessageBox *box = ShownMessageBox();
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        check(box);
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(5);
}
