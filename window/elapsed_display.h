// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Label1: the seconds gone by. A QLabel that, once it has an accessible name,
// still gives assistive tools the number it shows: a plain QLabel's name
// hides its text, so a screen reader would read "Secondi trascorsi" and never
// the seconds. The number is the accessible value and the accessible text.
#pragma once

#include <QLabel>

class ElapsedDisplay : public QLabel {
    Q_OBJECT

public:
    explicit ElapsedDisplay(QWidget *parent = nullptr);
};
