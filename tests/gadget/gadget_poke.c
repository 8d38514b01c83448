// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
/*
 * The guest's hands in the gadget proof (docs/proof.md), doing in one process
 * what a shell would do in several, so that the marker written just before an
 * action lies within microseconds of it.
 *
 *   gadget_poke LOG STEP...
 *
 * Each step, in order:
 *   mark=TEXT      append "MICROSECONDS mark TEXT" to LOG, on CLOCK_MONOTONIC,
 *                  the clock usbmon stamps its records with
 *   kill=SIG,PID   send a signal (SIGKILL to the gadget program is the
 *                  adapter pulled out)
 *   sleep=MS       sleep
 *   exit=N         end the emulator through isa-debug-exit
 *   rt=PRIO        run the steps after it at SCHED_FIFO priority PRIO
 *   copy=SRC,DST   copy SRC to DST until SRC ends or the process is killed,
 *                  for usbmon's records, which the kernel drops (and counts
 *                  as text_lost) when its reader falls behind
 *
 * Built static on the host, so the guest needs no C library for it.
 */
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <time.h>
#include <unistd.h>

enum { kExitPort = 0xf4 };

static void Die(const char *what)
{
    fprintf(stderr, "gadget_poke: %s: %s\n", what, strerror(errno));
    exit(2);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: gadget_poke LOG STEP...\n");
        return 2;
    }
    const int log = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        Die(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const char *step = argv[i];
        if (strncmp(step, "mark=", 5) == 0) {
            struct timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            char line[256];
            const int n = snprintf(line, sizeof line, "%lld mark %s\n",
                                   (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000, step + 5);
            if (n <= 0 || n >= (int)sizeof line || write(log, line, (size_t)n) != n)
                Die("mark");
        } else if (strncmp(step, "kill=", 5) == 0) {
            int signal = 0, pid = 0;
            if (sscanf(step + 5, "%d,%d", &signal, &pid) != 2 || pid <= 0)
                Die(step);
            if (kill(pid, signal) != 0)
                Die(step);
        } else if (strncmp(step, "sleep=", 6) == 0) {
            const long ms = strtol(step + 6, NULL, 10);
            struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
            while (nanosleep(&t, &t) != 0 && errno == EINTR) {
            }
        } else if (strncmp(step, "exit=", 5) == 0) {
            if (ioperm(kExitPort, 1, 1) != 0)
                Die("ioperm");
            outb((unsigned char)strtol(step + 5, NULL, 0), kExitPort);
        } else if (strncmp(step, "rt=", 3) == 0) {
            const struct sched_param p = {.sched_priority = (int)strtol(step + 3, NULL, 10)};
            if (sched_setscheduler(0, SCHED_FIFO, &p) != 0)
                Die(step);
        } else if (strncmp(step, "copy=", 5) == 0) {
            char source[128];
            const char *comma = strchr(step + 5, ',');
            if (!comma || (size_t)(comma - step - 5) >= sizeof source)
                Die(step);
            memcpy(source, step + 5, (size_t)(comma - step - 5));
            source[comma - step - 5] = '\0';
            const int in = open(source, O_RDONLY | O_CLOEXEC);
            const int out = open(comma + 1, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (in < 0 || out < 0)
                Die(step);
            char buffer[65536];
            ssize_t n;
            while ((n = read(in, buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 || write(out, buffer, (size_t)n) != n)
                    Die(step);
            }
        } else {
            fprintf(stderr, "gadget_poke: unknown step %s\n", step);
            return 2;
        }
    }
    return 0;
}
