// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The serial control the window carries: one port, driven as a switched output.
// Its properties keep the names of the control the program was first written
// for (PortOpen, RTSEnable, CommPort, Settings, InputLen); its fixed settings
// are DTR on whenever the port is open and no flow control, so RTS follows
// RTSEnable alone.
//
// The user's circuit hangs on RTS, so the control never leaves it on by
// accident: it drops RTS and DTR itself before every close, and the engine sets
// HUPCL on open so that the kernel drops them if the process dies.
#pragma once

#include "line_fault.h"
#include "port_devices.h"

#include <QString>
#include <functional>

class SerialEngine;

class SerialControl {
public:
    // devices says which device each port number means; it must outlive the
    // control.
    SerialControl(SerialEngine &engine, const PortDevices &devices);
    // However the program ends, an open port is left with both lines down.
    ~SerialControl();
    SerialControl(const SerialControl &) = delete;
    SerialControl &operator=(const SerialControl &) = delete;

    // Whether the port is open now, as the engine says, not as was asked.
    bool PortOpen() const;
    // Opening reads CommPort and Settings; a failed open leaves the port closed.
    LineStatus SetPortOpen(bool open);

    bool RTSEnable() const { return rtsEnable_; }
    // Remembered while the port is closed; applied at once while it is open.
    LineStatus SetRTSEnable(bool on);
    // While the port is open with RTSEnable on, the engine drops RTS by
    // itself the moment the run's clock reads `reading`, on time however
    // busy the event loop is then (SerialEngine::DropRtsAt); arming again
    // moves the moment. True if RTS will be off at that moment with no more
    // asked of the caller; false where the engine cannot, or has dropped it
    // already. A reading that is not finite calls the drop off. RTSEnable
    // stays on until it is set off, as the run's end does.
    bool DropRTSAt(double reading);
    // When the engine dropped RTS by itself, until RTSEnable is next set or
    // the port closes.
    std::optional<double> RTSDroppedAt() const;

    int CommPort() const { return commPort_; }
    // Chooses the port that the next open uses.
    void SetCommPort(int port) { commPort_ = port; }

    QString Settings() const { return settings_; }
    // Read at the next open, which refuses a text that is not a line format.
    void SetSettings(const QString &settings) { settings_ = settings; }

    // Characters a read takes (0: all waiting). No data flows here, so it is
    // only kept.
    int InputLen() const { return inputLen_; }
    void SetInputLen(int length) { inputLen_ = length; }

    // The device file that CommPort means now, and where that comes from.
    QString Device() const { return Binding().device; }
    PortBinding Binding() const;
    // The binding the last open used, resolved once as it opened: that device
    // is the one driven, closed and named in every message until the next
    // open, whatever the settings say meanwhile.
    const PortBinding &InUse() const { return inUse_; }

    // Called when the open device goes away by itself; the control has closed
    // the port, as safely as the OS allows, before it calls.
    void OnPortLost(std::function<void(const LineFault &)> handler)
    {
        portLost_ = std::move(handler);
    }
    // Called the moment RTS rises with RTSEnable on: inside the open, as the
    // kernel raises it, or as RTSEnable turns on while the port is open.
    void OnRtsRose(std::function<void()> handler) { rtsRose_ = std::move(handler); }

private:
    LineStatus Open();
    LineStatus Close();
    LineFault Fault(LineFault::Action action, EngineError error) const;
    LineStatus CheckBinding() const;
    void Lost(const EngineError &error);

    SerialEngine &engine_;
    const PortDevices &devices_;
    bool rtsEnable_ = false;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    int inputLen_ = 0;
    PortBinding inUse_;
    int inUsePort_ = 1;
    std::function<void(const LineFault &)> portLost_;
    std::function<void()> rtsRose_;
};
