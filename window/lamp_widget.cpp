#include "lamp_widget.h"

#include <QPainter>

LampWidget::LampWidget(QWidget *parent) : QWidget(parent) {}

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
