// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The bench's child processes: started with posix_spawn, their output read to
// the end, each reaped with its rusage.
#pragma once

#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

struct Proc {
    std::string label;
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    rusage usage{};
    int status = 0;
    std::int64_t spawnedAt = 0;
};

Proc Spawn(const std::string &label, const std::string &program, std::vector<std::string> args,
           const std::vector<std::string> &extraEnv = {});
// This program again, as brenzolo_bench --child ARGS...
Proc SpawnChild(const std::string &label, std::vector<std::string> args,
                const std::vector<std::string> &extraEnv = {});
// Reads every child's output to its end, then reaps each with its rusage.
void Collect(std::vector<Proc> &procs);
void Collect(Proc &p);
bool Failed(const Proc &p);
// The lines of a child's output that begin with tag, split into words.
std::vector<std::vector<std::string>> Records(const std::string &out, const std::string &tag);
std::string FirstValue(const std::string &out, const std::string &tag);
