// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "box_menu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

void ShowBoxMenu(QLineEdit *box, const QPoint &at)
{
    QMenu *menu = box->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("BoxMenu"));
    // The box's font comes from the design's style sheets, which reach every
    // widget under the window, its menus too: only a sheet of the menu's own
    // outranks them.
    const QFont font = QApplication::font("QMenu");
    const QString size = font.pointSizeF() > 0 ? QStringLiteral("%1pt").arg(font.pointSizeF())
                                               : QStringLiteral("%1px").arg(font.pixelSize());
    menu->setStyleSheet(QStringLiteral("QMenu { font: %1 %2 \"%3\"; }")
                            .arg(font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
                                 size, font.family()));
    menu->popup(box->mapToGlobal(at));
}
