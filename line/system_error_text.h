// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The operating system's errors in the user's words. The C library's own
// texts follow the locale and its installed translations, so a user of an
// English or a bare system would read English inside an Italian message.
#pragma once

#include <QString>

// "errore di input/output" for EIO; an errno with no text of its own is
// named by its number and symbol ("errore del sistema 2000").
QString SystemErrorText(int error);
