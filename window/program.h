// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The program from main's first line to its exit status: what window/main.cpp
// runs, and what the bench's start-up child runs, so that the start the bench
// times is the program's own and cannot drift from it.
#pragma once

#include <functional>

class Form1;

// What an observer of the start (the bench) is told on the way; the program
// itself watches nothing.
struct ProgramWatch {
    // The application object has just been made.
    std::function<void()> applicationMade;
    // The window has just been made, and is about to be shown.
    std::function<void(Form1 &)> windowMade;
};

// The command line, the window until it is closed or the program told to
// quit, and the status main returns.
int RunProgram(int argc, char *argv[], const ProgramWatch &watch = {});
