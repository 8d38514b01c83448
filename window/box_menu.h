// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The seconds box's context menu: a line edit's own (Annulla, Copia,
// Incolla …), shown in the desktop's menu font. Left to Qt it is the box's
// child and takes the box's font, the design's large one, so that it comes
// out oversized.
#pragma once

class QLineEdit;
class QPoint;

// at is in the box's coordinates, as customContextMenuRequested gives it.
void ShowBoxMenu(QLineEdit *box, const QPoint &at);
