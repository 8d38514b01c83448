// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "after_first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

// A child of the window, so that it goes with it.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget &window, std::function<void()> then)
        : QObject(&window), then_(std::move(then))
    {
        window.installEventFilter(this);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, &FirstPaintWatch::Run);
        deadline_.start(kFirstPaintWithin);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's own paint comes first of the backing store's, whose
        // other widgets and flush follow in the same handling: the zero timer
        // runs once they are done.
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            deadline_.stop();
            QTimer::singleShot(0, this, &FirstPaintWatch::Run);
        }
        return false;
    }

private:
    void Run()
    {
        deadline_.stop();
        if (const auto then = std::exchange(then_, {}))
            then();
        deleteLater();
    }

    std::function<void()> then_;
    QTimer deadline_;
};

} // namespace

void AfterTheFirstPaint(QWidget &window, std::function<void()> then)
{
    new FirstPaintWatch(window, std::move(then));
}
