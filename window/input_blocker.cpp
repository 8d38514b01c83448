// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "input_blocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// Sits as a filter on the whole application for as long as the object lives, and swallows input
// bound for window_ or a widget inside it. Events of other types, such as close, paint and timer,
// pass through.
InputBlocker::InputBlocker(QWidget *window) : window_(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

bool InputBlocker::eventFilter(QObject *watched, QEvent *event)
{
    // isWidgetType must hold before the static_cast below.
    if (!IsInput(event->type()) || !watched->isWidgetType())
        return false;
    // A dialog is its own window() even when window_ is its parent, so its input still passes.
    return static_cast<QWidget *>(watched)->window() == window_;
}
