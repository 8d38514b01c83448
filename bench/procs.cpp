// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "procs.h"

#include "stamp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child processes with their stdout on a pipe, drains those pipes together until each
// closes, reaps the children, and picks tagged lines out of their text. Spawn returns a Proc with
// the pid and the read end of the pipe. Collect fills in its output, status and usage, and has to
// run before Failed or Records can say anything of the child. A failure of pipe2, posix_spawn or
// poll, other than an interrupted poll, ends the bench with status 1.
extern char **environ;

namespace {

std::string SelfPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so the string is cut to the length it returned.
    return std::string(buffer, std::size_t(n));
}

std::string Key(const std::string &assignment)
{
    // For "CANBERRA_DRIVER=pulse" this is "CANBERRA_DRIVER"; with no equals sign the whole text is
    // the key.
    return assignment.substr(0, assignment.find('='));
}

// The children's environment: ours, with an offscreen display unless the user
// chose a platform, no sound server and no session bus (a window's end would
// play its sound on the machine's own, and notify its desktop) unless the
// extras give one, and the extras given.
std::vector<std::string> ChildEnvironment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env = extra;
    for (const std::string desktop :
         {"PULSE_SERVER=unix:/nonexistent/brenzolo-bench/native", "CANBERRA_DRIVER=pulse",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/brenzolo-bench/bus"}) {
        bool given = false;
        for (const std::string &mine : extra)
            given = given || Key(mine) == Key(desktop);
        if (!given)
            env.push_back(desktop);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants one, and says so on every start without it.
        const std::string dir = "/tmp/brenzolo-bench-runtime-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        env.push_back("XDG_RUNTIME_DIR=" + dir);
    }
    // The inherited variables come last and are added only where the list lacks their name, so the
    // extras and the settings above win.
    for (char **e = environ; *e; ++e) {
        const std::string one = *e;
        bool overridden = false;
        for (const std::string &mine : env)
            overridden = overridden || Key(mine) == Key(one);
        if (!overridden)
            env.push_back(one);
    }
    return env;
}

} // namespace

Proc Spawn(const std::string &label, const std::string &program, std::vector<std::string> args,
           const std::vector<std::string> &extraEnv)
{
    Proc p;
    p.label = label;
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that adddup2 makes on stdout
    // does not carry the flag, so that one survives the exec.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);

    args.insert(args.begin(), program);
    std::vector<char *> argv;
    // argv points into the strings of args, so args must not grow or change until posix_spawn has
    // returned.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Stamped before the spawn, so a time measured from here includes making the process.
    p.spawnedAt = NowNs();
    const int error =
        posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open the pipe would never reach end of file, and Collect
    // would wait for ever.
    close(ends[1]);
    if (error != 0) {
        std::fprintf(stderr, "brenzolo_bench: cannot start %s: %s\n", program.c_str(),
                     std::strerror(error));
        std::exit(1);
    }
    p.fd = ends[0];
    return p;
}

Proc SpawnChild(const std::string &label, std::vector<std::string> args,
                const std::vector<std::string> &extraEnv)
{
    args.insert(args.begin(), "--child");
    return Spawn(label, SelfPath(), std::move(args), extraEnv);
}

void Collect(std::vector<Proc> &procs)
{
    for (;;) {
        // Rebuilt on each pass from the pipes still open. Waiting on all of them at once keeps one
        // child from blocking on a full pipe while another is read.
        std::vector<pollfd> fds;
        std::vector<Proc *> owners;
        for (Proc &p : procs)
            if (p.fd >= 0) {
                fds.push_back({p.fd, POLLIN, 0});
                owners.push_back(&p);
            }
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            std::perror("poll");
            std::exit(1);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                owners[i]->out.append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error: the -1 takes this child out of the next pass. An
                // interrupted read leaves it in, to be tried again.
                close(owners[i]->fd);
                owners[i]->fd = -1;
            }
        }
    }
    for (Proc &p : procs) {
        wait4(p.pid, &p.status, 0, &p.usage);
        // An end by a signal is not printed here, though Failed counts it as a failure.
        if (!(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) && !WIFSIGNALED(p.status))
            std::fprintf(stderr, "brenzolo_bench: %s ended with status %d\n", p.label.c_str(),
                         p.status);
    }
}

void Collect(Proc &p)
{
    // The child is moved into a list of one and back, so both overloads share one loop.
    std::vector<Proc> one{std::move(p)};
    Collect(one);
    p = std::move(one.front());
}

bool Failed(const Proc &p)
{
    return !(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0);
}

std::vector<std::vector<std::string>> Records(const std::string &out, const std::string &tag)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> r;
        for (std::string w; words >> w;)
            r.push_back(w);
        // The first word must equal the tag: "run 1 2" matches "run", and "runs 1 2" does not.
        if (!r.empty() && r[0] == tag)
            records.push_back(r);
    }
    return records;
}

std::string FirstValue(const std::string &out, const std::string &tag)
{
    const auto r = Records(out, tag);
    // No such line, or a line with the tag alone, gives an empty string.
    return r.empty() || r[0].size() < 2 ? std::string() : r[0][1];
}
