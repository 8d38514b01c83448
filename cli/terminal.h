// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Where brenzolo-switch writes: its standard error. On a terminal, one status
// line rewritten in place and the bell; whatever it is, whole lines.
//
// The status line and the bell are written while RTS is on, so they must never
// hold the run up: a terminal stopped with Ctrl-S, or one that is slow, would
// block a plain write. They go through a descriptor of their own, opened
// anew on the same terminal without blocking, and what the terminal cannot
// take at once is dropped; the next second rewrites the line anyway. Whole
// lines come only once the line is down, and may wait.
#pragma once

#include <QString>

class Terminal {
public:
    explicit Terminal(int fd);
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool IsTerminal() const { return status_ >= 0; }

    // Replaces the status line; nothing off a terminal.
    void ShowStatus(const QString &text);
    // Takes the status line away, if one is shown.
    void ClearStatus();
    // The terminal's bell; nothing off a terminal.
    void Bell();
    // One line of its own, below no status line.
    void WriteLine(const QString &text);

private:
    void WriteStatus(const QByteArray &bytes);

    int fd_;
    int status_ = -1; // the non-blocking descriptor, on a terminal only
    bool statusShown_ = false;
};
