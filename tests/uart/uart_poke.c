// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

/*
 * The guest's hands for the UART proof, doing in one process what a shell
 * would do in many, so that the marker written just before an action lies
 * within microseconds of it in QEMU's trace.
 *
 * Each argument is one step, done in order:
 *   mark=N          write N to the console UART's scratch register (0x3ff):
 *                   the trace's timestamp of that write dates the next step
 *   vnc=PORT        connect to a Qt VNC server on 127.0.0.1:PORT, retrying
 *                   while the program starts
 *   key=TEXT        press and release each character of TEXT
 *   click=X,Y       press and release the left button at screen point X,Y
 *   wait-rts=BASE   wait until the MCR of the UART at BASE shows RTS on
 *   start=TX,TY,SX,SY,TEXT,BASE
 *                   START a run through VNC: click the box at TX,TY, clear it,
 *                   type TEXT, write marker 0x81, click START at SX,SY, and
 *                   wait for RTS on the UART at BASE; again, from a cleared
 *                   box, if the window was not there yet to take the clicks
 *   sleep=MS        sleep
 *   kill=SIG,PID    send a signal
 *   exit=N          end the emulator through isa-debug-exit
 *
 * Reading the MCR is invisible in the trace (only writes are logged), so
 * waiting on it cannot disturb what is measured; it only tells the guest that
 * the program really is mid-run before the next step.
 *
 * It is built static on the host so the guest needs no C library for it.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kMarkerPort = 0x3ff, kExitPort = 0xf4 };

static int vnc = -1;

static void die(const char *what)
{
    fprintf(stderr, "uart_poke: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void sleep_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static void out_byte(unsigned port, unsigned value)
{
    if (ioperm(port, 1, 1) != 0)
        die("ioperm");
    outb((unsigned char)value, (unsigned short)port);
}

static void send_all(const void *data, size_t size)
{
    const char *p = data;
    while (size > 0) {
        ssize_t n = write(vnc, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("vnc write");
        }
        p += n;
        size -= (size_t)n;
    }
}

static void recv_all(void *data, size_t size)
{
    char *p = data;
    while (size > 0) {
        ssize_t n = read(vnc, p, size);
        if (n == 0) {
            errno = ECONNRESET;
            die("vnc read");
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("vnc read");
        }
        p += n;
        size -= (size_t)n;
    }
}

/* RFB 3.3 with no authentication, which is what Qt's VNC platform offers. */
static void vnc_connect(int port)
{
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0;; ++attempt) {
        vnc = socket(AF_INET, SOCK_STREAM, 0);
        if (vnc < 0)
            die("socket");
        if (connect(vnc, (struct sockaddr *)&address, sizeof address) == 0)
            break;
        close(vnc);
        if (attempt > 300)
            die("vnc connect");
        sleep_ms(50);
    }
    const int one = 1;
    setsockopt(vnc, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    char version[12];
    recv_all(version, sizeof version);
    send_all("RFB 003.003\n", 12);
    unsigned char security[4];
    recv_all(security, sizeof security);
    if (security[3] != 1) {
        errno = EPROTO;
        die("vnc security");
    }
    send_all("\1", 1); /* shared */
    unsigned char init[24];
    recv_all(init, sizeof init);
    unsigned name_length = (unsigned)init[20] << 24 | init[21] << 16 | init[22] << 8 | init[23];
    char name[256];
    while (name_length > 0) {
        size_t chunk = name_length < sizeof name ? name_length : sizeof name;
        recv_all(name, chunk);
        name_length -= (unsigned)chunk;
    }
}

static void vnc_pointer(int buttons, int x, int y)
{
    unsigned char message[6] = {5,
                                (unsigned char)buttons,
                                (unsigned char)(x >> 8),
                                (unsigned char)x,
                                (unsigned char)(y >> 8),
                                (unsigned char)y};
    send_all(message, sizeof message);
}

static void vnc_key(int down, unsigned keysym)
{
    unsigned char message[8] = {4,
                                (unsigned char)down,
                                0,
                                0,
                                (unsigned char)(keysym >> 24),
                                (unsigned char)(keysym >> 16),
                                (unsigned char)(keysym >> 8),
                                (unsigned char)keysym};
    send_all(message, sizeof message);
}

static int rts_within(unsigned base, int ms)
{
    if (ioperm(base + 4, 1, 1) != 0)
        die("ioperm");
    for (int i = 0; i < ms; ++i) {
        if (inb((unsigned short)(base + 4)) & 0x02)
            return 1;
        sleep_ms(1);
    }
    return 0;
}

static void click(int x, int y)
{
    vnc_pointer(0, x, y);
    vnc_pointer(1, x, y);
    vnc_pointer(0, x, y);
}

static void type(const char *text)
{
    for (const char *c = text; *c; ++c) {
        vnc_key(1, (unsigned char)*c);
        vnc_key(0, (unsigned char)*c);
    }
}

enum { kKeyEnd = 0xff57, kKeyBackspace = 0xff08 };

static void start(const char *value)
{
    int tx, ty, sx, sy;
    char text[32];
    unsigned base;
    if (sscanf(value, "%d,%d,%d,%d,%31[^,],%x", &tx, &ty, &sx, &sy, text, &base) != 6) {
        fprintf(stderr, "uart_poke: bad start %s\n", value);
        exit(2);
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        click(tx, ty);
        vnc_key(1, kKeyEnd);
        vnc_key(0, kKeyEnd);
        for (int i = 0; i < 12; ++i) {
            vnc_key(1, kKeyBackspace);
            vnc_key(0, kKeyBackspace);
        }
        type(text);
        out_byte(kMarkerPort, 0x81);
        click(sx, sy);
        if (rts_within(base, 2000))
            return;
        fprintf(stderr, "uart_poke: no RTS after START, again\n");
    }
    errno = ETIMEDOUT;
    die("start");
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char *step = argv[i];
        char *value = strchr(step, '=');
        if (value)
            *value++ = '\0';
        else
            value = "";

        if (strcmp(step, "mark") == 0) {
            out_byte(kMarkerPort, (unsigned)strtoul(value, NULL, 0));
        } else if (strcmp(step, "vnc") == 0) {
            vnc_connect(atoi(value));
        } else if (strcmp(step, "key") == 0) {
            type(value);
        } else if (strcmp(step, "click") == 0) {
            int x = 0, y = 0;
            if (sscanf(value, "%d,%d", &x, &y) != 2) {
                fprintf(stderr, "uart_poke: bad click %s\n", value);
                return 2;
            }
            click(x, y);
        } else if (strcmp(step, "start") == 0) {
            start(value);
        } else if (strcmp(step, "wait-rts") == 0) {
            if (!rts_within((unsigned)strtoul(value, NULL, 0), 10000)) {
                errno = ETIMEDOUT;
                die("wait-rts");
            }
        } else if (strcmp(step, "sleep") == 0) {
            sleep_ms(atol(value));
        } else if (strcmp(step, "kill") == 0) {
            int sig = 0, pid = 0;
            if (sscanf(value, "%d,%d", &sig, &pid) != 2 || kill(pid, sig) != 0)
                die("kill");
        } else if (strcmp(step, "exit") == 0) {
            out_byte(kExitPort, (unsigned)strtoul(value, NULL, 0));
        } else {
            fprintf(stderr, "uart_poke: unknown step %s\n", step);
            return 2;
        }
    }
    if (vnc >= 0)
        close(vnc);
    return 0;
}
