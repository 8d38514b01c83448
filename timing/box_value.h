// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The number with which a text begins, read the way the box has always been
// read: leading blanks skipped, an optional sign, digits with at most one "."
// and an optional exponent; reading stops at the first character that cannot
// continue the number. A text that does not begin with a number gives 0.
//
// Finer points, decided here: only the blank and the tab count as blanks; a
// blank inside the digits ends the number ("1 2" is 1); "." is the only decimal
// point whatever the locale ("1,5" is 1); an exponent with no digits is not
// part of the number ("5e" and "5e+" are 5); a lone sign or "." is no number;
// no other base is read ("&H10" and "0x10" are 0); a number too large for a
// double is plus or minus infinity, one too small is 0.
#pragma once

#include <QStringView>

double BoxValue(QStringView text);

// The number BoxValue reads, as the user typed it ("1234567", "1.5"), for the
// texts that say what was asked; empty when the text begins with no number.
QStringView BoxNumber(QStringView text);
