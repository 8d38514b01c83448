// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "lamp_widget.h"

#include <QPainter>

namespace {

// What the lamp's colour says, for those who cannot see it.
QString StateText(bool open)
{
    return open ? QStringLiteral("porta aperta") : QStringLiteral("porta chiusa");
}

} // namespace

LampWidget::LampWidget(QWidget *parent) : QWidget(parent)
{
    setAccessibleDescription(StateText(openLook_));
}

void LampWidget::setBackColor(const QColor &color)
{
    backColor_ = color;
    update();
}

void LampWidget::setFillColor(const QColor &color)
{
    fillColor_ = color;
    update();
}

void LampWidget::setOpenLook(bool open)
{
    if (open == openLook_)
        return;
    openLook_ = open;
    // Qt tells assistive tools of the change.
    setAccessibleDescription(StateText(open));
    update();
}

void LampWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shownColor());
    painter.drawEllipse(QRectF(rect()));
}
