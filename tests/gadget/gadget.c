// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
/*
 * An emulated USB serial adapter for the gadget proof (docs/proof.md): run in
 * the QEMU guest, it is the device end of dummy_hcd through gadgetfs. It
 * presents one chip's vendor and product ID and answers the control requests
 * that chip's Linux driver sends, so that the real driver (ch341, cp210x,
 * pl2303, cdc-acm) binds and makes its tty. The driver's requests are real;
 * the chip's pin is not: the line levels exist only as this program's
 * reading of the requests.
 *
 *   gadget CHIP LOG
 *
 * CHIP is ch340, cp2102, pl2303ta, pl2303hxn or acm. Every control request it
 * answers goes to LOG with its time on CLOCK_MONOTONIC in microseconds, the
 * clock usbmon stamps its records with: the proof's second witness. Each line
 * is written with one write(2), so that SIGKILL, which is how the proof pulls
 * the adapter out, loses none of it.
 *
 * It runs at a real-time priority, as a chip answers at once: gadgetfs keeps
 * one request waiting for it, and dummy_hcd completes an OUT request without
 * waiting for the program, so a program that fell behind would lose the
 * earlier one from its log (the driver's requests themselves are not lost),
 * or see gadgetfs stall the next one. On the CPU of the program that sends
 * the driver's requests, it answers each before that program goes on.
 *
 * Built static on the host, so the guest needs no C library for it.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kMaxDescriptors = 512, kMaxReply = 64 };

// A fixed answer to an IN request; every other IN request but a string
// descriptor (PutString) is answered with zeros of the length asked, as the
// proof's chips need nothing else.
struct Reply {
    uint8_t type, request;
    int value; // -1: any wValue
    uint8_t data[kMaxReply];
    unsigned size;
};

struct Chip {
    const char *name;
    uint16_t vendor, product, release;
    uint8_t device_class;
    const char *product_name, *serial; // strings 2 and 3; 1 is kManufacturer
    int acm; // two interfaces with the CDC descriptors, instead of one vendor one
    struct Reply replies[4];
};

// What each driver needs to bind, as read from its source and checked in the
// guest (docs/proof.md): the CH340's version (0x30 makes ch341 write the line
// control register) and modem status; the CP2102's part number.
static const struct Chip kChips[] = {
    {"ch340",
     0x1a86,
     0x7523,
     0x0254,
     0xff,
     "ch340",
     "BRZG0001",
     0,
     {{0xc0, 0x5f, -1, {0x30, 0x00}, 2}, {0xc0, 0x95, 0x0706, {0xff, 0xee}, 2}}},
    {"cp2102",
     0x10c4,
     0xea60,
     0x0100,
     0x00,
     "cp2102",
     "BRZG0002",
     0,
     {{0xc0, 0xff, 0x370b, {0x02, 0x00}, 2}}},
    {"pl2303ta", 0x067b, 0x2303, 0x0300, 0x00, "pl2303ta", "BRZG0003", 0, {{0}}},
    {"pl2303hxn", 0x067b, 0x23a3, 0x0400, 0x00, "pl2303hxn", "BRZG0004", 0, {{0}}},
    {"acm", 0x0483, 0x5740, 0x0200, 0x02, "acm", "BRZG0005", 1, {{0}}},
};

// The manufacturer string every chip gives: with the product and the serial
// number it names the adapter's /dev/serial/by-id link.
static const char kManufacturer[] = "brenzolo";

static int log_fd = -1;
static const struct Chip *chip;
static int rts, dtr;
// The line coding last set (SET_LINE_CODING), given back to GET_LINE_CODING:
// 9600 8N1 until the driver sets one.
static uint8_t line_coding[7] = {0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08};

static long long NowMicroseconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void Log(const char *format, ...)
{
    char line[512];
    int n = snprintf(line, sizeof line, "%lld ", NowMicroseconds());
    va_list args;
    va_start(args, format);
    n += vsnprintf(line + n, sizeof line - (size_t)n, format, args);
    va_end(args);
    if (n >= (int)sizeof line - 1)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    if (write(log_fd, line, (size_t)n) != n)
        _exit(2);
}

static void Die(const char *what)
{
    Log("error %s: %s", what, strerror(errno));
    fprintf(stderr, "gadget: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void Hex(char *out, size_t room, const uint8_t *data, unsigned size)
{
    out[0] = '\0';
    for (unsigned i = 0; i < size && 2 * i + 3 <= room; ++i)
        snprintf(out + 2 * i, 3, "%02x", data[i]);
}

static uint8_t *Put(uint8_t *p, const void *descriptor)
{
    const uint8_t length = *(const uint8_t *)descriptor;
    memcpy(p, descriptor, length);
    return p + length;
}

static uint8_t *PutEndpoint(uint8_t *p, uint8_t address, uint8_t attributes, uint16_t size,
                            uint8_t interval)
{
    const struct usb_endpoint_descriptor e = {
        USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, attributes,
        __cpu_to_le16(size),  interval,        0,       0};
    return Put(p, &e);
}

// The configuration at one speed: bulk endpoints are 64 bytes at full speed
// and must be 512 at high speed; the interrupt endpoint polls every
// millisecond at both.
static uint8_t *PutConfig(uint8_t *start, int high)
{
    const uint16_t bulk = high ? 512 : 64;
    const uint8_t interval = high ? 4 : 1;
    struct usb_config_descriptor c = {
        USB_DT_CONFIG_SIZE, USB_DT_CONFIG, 0, chip->acm ? 2 : 1, 1, 0, USB_CONFIG_ATT_ONE, 50};
    uint8_t *p = start + USB_DT_CONFIG_SIZE;
    if (chip->acm) {
        const struct usb_interface_descriptor control = {
            USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 1, USB_CLASS_COMM, 2, 1, 0};
        p = Put(p, &control);
        // Header 1.10; call management without its own commands, data on
        // interface 1; ACM with line coding and line state (0x02); the union.
        static const uint8_t cdc[] = {5, 0x24, 0x00, 0x10, 0x01, 5,    0x24, 0x01, 0x00, 0x01,
                                      4, 0x24, 0x02, 0x02, 5,    0x24, 0x06, 0x00, 0x01};
        memcpy(p, cdc, sizeof cdc);
        p += sizeof cdc;
        p = PutEndpoint(p, 0x85, USB_ENDPOINT_XFER_INT, 16, interval);
        const struct usb_interface_descriptor data = {
            USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 1, 0, 2, USB_CLASS_CDC_DATA, 0, 0, 0};
        p = Put(p, &data);
        p = PutEndpoint(p, 0x81, USB_ENDPOINT_XFER_BULK, bulk, 0);
        p = PutEndpoint(p, 0x02, USB_ENDPOINT_XFER_BULK, bulk, 0);
    } else {
        const struct usb_interface_descriptor vendor = {
            USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 3, USB_CLASS_VENDOR_SPEC, 0, 0, 0};
        p = Put(p, &vendor);
        p = PutEndpoint(p, 0x81, USB_ENDPOINT_XFER_BULK, bulk, 0);
        p = PutEndpoint(p, 0x02, USB_ENDPOINT_XFER_BULK, bulk, 0);
        p = PutEndpoint(p, 0x85, USB_ENDPOINT_XFER_INT, 16, interval);
    }
    c.wTotalLength = __cpu_to_le16((uint16_t)(p - start));
    memcpy(start, &c, USB_DT_CONFIG_SIZE);
    return p;
}

// The endpoints are enabled when the host sets the configuration, each from
// its own gadgetfs file: tag 1, then its full-speed and high-speed
// descriptors. The files stay open for as long as the program runs.
static void EnableEndpoint(const char *name, uint8_t address, uint8_t attributes, uint16_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/dev/gadget/%s", name);
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Die(path);
    uint8_t buffer[4 + 2 * USB_DT_ENDPOINT_SIZE];
    const uint32_t tag = 1;
    memcpy(buffer, &tag, 4);
    const int bulk = attributes == USB_ENDPOINT_XFER_BULK;
    uint8_t *p = PutEndpoint(buffer + 4, address, attributes, bulk ? 64 : size, bulk ? 0 : 1);
    p = PutEndpoint(p, address, attributes, bulk ? 512 : size, bulk ? 0 : 4);
    if (write(fd, buffer, (size_t)(p - buffer)) != p - buffer)
        Die(path);
}

static const struct Reply *FindReply(const struct usb_ctrlrequest *s)
{
    for (unsigned i = 0; i < sizeof chip->replies / sizeof chip->replies[0]; ++i) {
        const struct Reply *r = &chip->replies[i];
        if (r->size != 0 && r->type == s->bRequestType && r->request == s->bRequest &&
            (r->value < 0 || r->value == __le16_to_cpu(s->wValue)))
            return r;
    }
    return NULL;
}

// A string descriptor (GET_DESCRIPTOR 80 06 03xx), gadgetfs leaves them to
// the program: index 0 the languages (US English), 1 to 3 the manufacturer,
// product and serial number, in UTF-16LE. Its size, 0 for an index it has
// not; the host takes the length asked or less.
static unsigned PutString(uint8_t *data, uint8_t index)
{
    const char *text = index == 1   ? kManufacturer
                       : index == 2 ? chip->product_name
                       : index == 3 ? chip->serial
                                    : NULL;
    if (index == 0) {
        const uint8_t languages[] = {4, USB_DT_STRING, 0x09, 0x04};
        memcpy(data, languages, sizeof languages);
        return sizeof languages;
    }
    if (!text)
        return 0;
    const unsigned size = 2 + 2 * (unsigned)strlen(text);
    data[0] = (uint8_t)size;
    data[1] = USB_DT_STRING;
    for (unsigned i = 0; text[i]; ++i) {
        data[2 + 2 * i] = (uint8_t)text[i];
        data[3 + 2 * i] = 0;
    }
    return size;
}

// The lines as the request sets them, in each driver's own encoding.
static void ReadLines(const struct usb_ctrlrequest *s)
{
    const uint16_t value = __le16_to_cpu(s->wValue);
    if (strcmp(chip->name, "ch340") == 0 && s->bRequestType == 0x40 && s->bRequest == 0xa4) {
        rts = !(value & 0x40);
        dtr = !(value & 0x20);
    } else if (strcmp(chip->name, "cp2102") == 0 && s->bRequestType == 0x41 &&
               s->bRequest == 0x07) {
        if (value & 0x0100)
            dtr = value & 0x01;
        if (value & 0x0200)
            rts = (value & 0x02) != 0;
    } else if (s->bRequestType == 0x21 && s->bRequest == 0x22 && strcmp(chip->name, "ch340") != 0 &&
               strcmp(chip->name, "cp2102") != 0) {
        rts = (value & 0x02) != 0;
        dtr = value & 0x01;
    } else {
        return;
    }
    Log("lines rts=%d dtr=%d", rts, dtr);
}

// gadgetfs gives EIDRM when the host sent its next request before this one
// was done with: dummy_hcd completes an OUT request without waiting for the
// program. The request is logged as dropped, the program goes on.
static int Dropped(const char *what)
{
    if (errno != EIDRM)
        return 0;
    Log("%s dropped", what);
    return 1;
}

static void Answer(int fd, const struct usb_ctrlrequest *s)
{
    const unsigned length = __le16_to_cpu(s->wLength);
    uint8_t data[4096] = {0};
    char hex[2 * 64 + 1];
    const char *head = "setup %02x %02x %04x %04x %04x";
    char what[64];
    snprintf(what, sizeof what, head, s->bRequestType, s->bRequest, __le16_to_cpu(s->wValue),
             __le16_to_cpu(s->wIndex), length);
    if (length > sizeof data) {
        errno = EMSGSIZE;
        Die(what);
    }

    if (s->bRequestType & USB_DIR_IN) {
        const struct Reply *r = FindReply(s);
        unsigned size = length;
        if (s->bRequestType == USB_DIR_IN && s->bRequest == USB_REQ_GET_DESCRIPTOR &&
            __le16_to_cpu(s->wValue) >> 8 == USB_DT_STRING) {
            const unsigned string = PutString(data, (uint8_t)__le16_to_cpu(s->wValue));
            size = string < length ? string : length;
        } else if (r)
            memcpy(data, r->data, r->size < length ? r->size : length);
        else if (strcmp(chip->name, "cp2102") == 0 && s->bRequest == 0x08)
            data[0] = (uint8_t)(dtr | rts << 1); // GET_MDMSTS: what the lines were set to
        else if (s->bRequestType == 0xa1 && s->bRequest == 0x21)
            memcpy(data, line_coding, length < 7 ? length : 7);
        Hex(hex, sizeof hex, data, size);
        Log("%s in %s", what, hex);
        if (write(fd, data, size) != (ssize_t)size && !Dropped(what))
            Die("answering");
        return;
    }

    if (s->bRequestType == USB_DIR_OUT && s->bRequest == USB_REQ_SET_CONFIGURATION) {
        Log("%s config %u", what, __le16_to_cpu(s->wValue));
        if (__le16_to_cpu(s->wValue) != 0) {
            EnableEndpoint("ep1in-bulk", 0x81, USB_ENDPOINT_XFER_BULK, 0);
            EnableEndpoint("ep2out-bulk", 0x02, USB_ENDPOINT_XFER_BULK, 0);
            EnableEndpoint("ep5in-int", 0x85, USB_ENDPOINT_XFER_INT, 16);
        }
        if (read(fd, data, 0) < 0 && !Dropped(what))
            Die("acknowledging the configuration");
        return;
    }

    // An OUT request: its data, if any, then the acknowledgement.
    const ssize_t got = read(fd, data, length);
    if (got < 0) {
        if (!Dropped(what))
            Die(what);
        return;
    }
    Hex(hex, sizeof hex, data, (unsigned)got);
    Log("%s out %s", what, hex);
    if (s->bRequestType == 0x21 && s->bRequest == 0x20 && got >= 7)
        memcpy(line_coding, data, 7);
    ReadLines(s);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gadget CHIP LOG\n");
        return 2;
    }
    for (unsigned i = 0; i < sizeof kChips / sizeof kChips[0]; ++i) {
        if (strcmp(kChips[i].name, argv[1]) == 0)
            chip = &kChips[i];
    }
    if (!chip) {
        fprintf(stderr, "gadget: no chip %s\n", argv[1]);
        return 2;
    }
    const struct sched_param priority = {.sched_priority = 50};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        fprintf(stderr, "gadget: no real-time priority: %s\n", strerror(errno));
    log_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        fprintf(stderr, "gadget: %s: %s\n", argv[2], strerror(errno));
        return 2;
    }

    // The device: tag 0, the full-speed configuration, the high-speed one,
    // the device descriptor, its strings 1 to 3 (PutString).
    uint8_t buffer[kMaxDescriptors];
    memset(buffer, 0, 4);
    uint8_t *p = PutConfig(buffer + 4, 0);
    p = PutConfig(p, 1);
    const struct usb_device_descriptor d = {USB_DT_DEVICE_SIZE,
                                            USB_DT_DEVICE,
                                            __cpu_to_le16(0x0200),
                                            chip->device_class,
                                            0,
                                            0,
                                            64,
                                            __cpu_to_le16(chip->vendor),
                                            __cpu_to_le16(chip->product),
                                            __cpu_to_le16(chip->release),
                                            1,
                                            2,
                                            3,
                                            1};
    p = Put(p, &d);

    const int fd = open("/dev/gadget/dummy_udc", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Die("/dev/gadget/dummy_udc");
    if (write(fd, buffer, (size_t)(p - buffer)) != p - buffer)
        Die("writing the descriptors");
    Log("ready %s %04x:%04x bcdDevice %04x", chip->name, chip->vendor, chip->product,
        chip->release);

    for (;;) {
        struct usb_gadgetfs_event events[8];
        const ssize_t n = read(fd, events, sizeof events);
        if (n < 0) {
            // EIDRM: gadgetfs dropped a request (see Dropped); EL2HLT: it
            // took this read for the data stage of the request after, and
            // stalled it. The driver sees that request fail; the log says so.
            if (errno == EL2HLT)
                Log("stalled");
            if (errno == EINTR || errno == EIDRM || errno == EL2HLT)
                continue;
            Die("reading events");
        }
        for (size_t i = 0; i < (size_t)n / sizeof events[0]; ++i) {
            switch (events[i].type) {
            case GADGETFS_CONNECT:
                Log("connect speed %d", events[i].u.speed);
                break;
            case GADGETFS_DISCONNECT:
                Log("disconnect");
                break;
            case GADGETFS_SUSPEND:
                Log("suspend");
                break;
            case GADGETFS_SETUP:
                Answer(fd, &events[i].u.setup);
                break;
            default:
                break;
            }
        }
    }
}
