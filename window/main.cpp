// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "program.h"

int main(int argc, char *argv[])
{
    return RunProgram(argc, argv);
}
