// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Shape1: the round lamp. Its back colour shows through while the fill is
// transparent (the closed look, red); a solid fill shows the fill colour (the
// open look, green). No border. Its accessible description says which of the
// two it shows.
#pragma once

#include <QColor>
#include <QWidget>

class LampWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(bool openLook READ openLook WRITE setOpenLook)

public:
    explicit LampWidget(QWidget *parent = nullptr);

    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor &color);
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor &color);
    bool openLook() const { return openLook_; }
    void setOpenLook(bool open);

    // The colour a person sees: the fill in the open look, the back otherwise.
    QColor shownColor() const { return openLook_ ? fillColor_ : backColor_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor backColor_ = Qt::red;
    QColor fillColor_ = Qt::green;
    bool openLook_ = false;
};
