// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Which device file a port number means. COM n is bound to the first of: the
// command line's --comN, the environment's BRENZOLO_COMN, the user's saved
// choice, and the PC's n-th serial port, /dev/ttyS(n-1). Most users today
// drive a USB adapter, so the saved choice is the one that matters, and it is
// kept by the adapter's stable /dev/serial/by-id name where udev made one.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

class PortChoices;
class SerialCatalogue;

// Direct: the device was named outright in place of a port, with
// brenzolo-switch --port DEVICE.
enum class BindingSource { Option, Environment, Saved, Default, Direct };

struct PortBinding {
    // Empty when an option or a variable was given as the empty text, which
    // binds the port to nothing rather than to the default, and when the saved
    // choice cannot be read (unreadable says why).
    QString device;
    BindingSource source = BindingSource::Default;
    // Why the saved choices cannot be read, naming the file; the port then
    // means no device until the file is mended or a device chosen.
    QString unreadable = {};
    // The device file that device led to at the START that used the binding,
    // links followed: what was opened. Empty until then, or when the path led
    // nowhere.
    QString resolved = {};
};

// Which front end the user reads a message in, for how to name another device.
enum class FrontEnd { Window, Command };

// Unset and set-but-empty differ: the first falls through to the next binding,
// the second is an error.
using EnvironmentLookup = std::function<std::optional<QString>(const QString &name)>;

// The process environment, as PortDevices reads it by default.
std::optional<QString> ProcessEnvironment(const QString &name);

// The name of the variable that binds a port ("BRENZOLO_COM1") and of the
// option ("--com1").
QString PortVariable(int port);
QString PortOption(int port);
// brenzolo-switch's option that names a port or a device ("--port").
QString DeviceOption();
QString DefaultDevice(int port);
// A bare name means a device under /dev ("ttyUSB0"), as serial programs take it.
QString DevicePathFor(const QString &name);

// Why a path cannot stand for a port, as a word for the message: "una
// cartella", "una FIFO" ...; nothing when it may be opened. A path that does not
// exist may: the adapter may be in a drawer, and opening says it is missing.
// Nothing but a character device is ever opened: a FIFO would freeze the open.
std::optional<QString> NotADevice(const QString &path);

// The device numbers (st_rdev) of the system console: /dev/console, /dev/tty0,
// the consoles the kernel lists as active (sysRoot/class/tty/console/active),
// and the controlling terminal, /dev/tty and the one the process has. No
// relay hangs on a console, and switching its lines can hang a login on it.
using ConsoleLister = std::function<QList<quint64>()>;
QList<quint64> SystemConsoles(const QString &sysRoot = QStringLiteral("/sys"));

// What became of a choice of device made in the window.
struct ChoiceOutcome {
    // Why the path cannot be a serial device: nothing changed.
    std::optional<QString> refused;
    // Why it could not be saved, naming the file: it holds until the program
    // ends all the same.
    std::optional<QString> notSaved;
};

class PortDevices {
public:
    // options: the command line's --comN values, by port, or the devices named
    // outright when optionSource is Direct. choices and catalogue may be null:
    // nothing is saved, no stable name is looked for.
    explicit PortDevices(EnvironmentLookup environment = ProcessEnvironment,
                         QMap<int, QString> options = {}, PortChoices *choices = nullptr,
                         const SerialCatalogue *catalogue = nullptr,
                         BindingSource optionSource = BindingSource::Option);

    // An empty binding with the Default source for a port number below 1.
    PortBinding Binding(int port) const;

    // Saves the user's choice for a port: the device's stable name where there
    // is one, else the path as given. A path that NotADevicePath or
    // NotADevice refuses is not taken. A choice that cannot be saved is kept
    // until the program ends.
    ChoiceOutcome Choose(int port, const QString &device);
    // Forgets the saved choice, so the port falls back to its default.
    ChoiceOutcome ChooseDefault(int port);

    const SerialCatalogue *catalogue() const { return catalogue_; }

    // Whether path is the system console or the controlling terminal, by its
    // device number.
    bool IsConsole(const QString &path) const;
    void SetConsoles(ConsoleLister consoles) { consoles_ = std::move(consoles); }
    // Whether path is a character device of another kind than a terminal,
    // never to be opened (IsOtherDevice, terminal_devices.h).
    bool IsOtherDevice(const QString &path) const { return otherDevice_(path); }
    void SetOtherDevices(std::function<bool(const QString &)> other)
    {
        otherDevice_ = std::move(other);
    }

    FrontEnd frontEnd() const { return frontEnd_; }
    void SetFrontEnd(FrontEnd frontEnd) { frontEnd_ = frontEnd; }

private:
    ChoiceOutcome Keep(int port, PortBinding binding, std::optional<QString> notSaved);

    EnvironmentLookup environment_;
    QMap<int, QString> options_;
    BindingSource optionSource_;
    PortChoices *choices_;
    const SerialCatalogue *catalogue_;
    // The window's choices that could not be saved, for the rest of the session.
    QMap<int, PortBinding> unsaved_;
    ConsoleLister consoles_ = [] { return SystemConsoles(); };
    std::function<bool(const QString &)> otherDevice_;
    FrontEnd frontEnd_ = FrontEnd::Window;
};
