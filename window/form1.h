// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Form1: brenzolo's one window. It shows the design in form1.ui, carries the
// tick timer (Timer1) and the serial control (MSComm1), gives the run the
// window operations it needs, and turns clicks and ticks into calls of the run
// and of the port choice.
//
// The controls keep the names the design gave them, so that the design and the
// code still read side by side. What each one is on screen:
//
//   Form1      the window
//   Label2     "Quanti secondi vuoi temporizzare? Scrivili nel riquadro!"
//   Text1      the box the seconds are typed into
//   Shape1     the round lamp: green while the port is open, red while closed
//   Label4     "Secondi trascorsi", over Label1
//   Label1     the seconds elapsed
//   Command1   START
//   Command2   STOP
//   Command4   Reset, right of STOP
//   Command3   Quit, under STOP (numbered before Reset all the same)
//   Label3     "Porta seriale del PC", over Option1 and Option2
//   Option1    COM 1
//   Option2    COM 2
//   Timer1     unseen: the tick, aimed at each moment a run has work to do
//   MSComm1    unseen: the serial control, the port whose RTS is switched
//   tempo1     (in TimingControl) the clock's reading when the run started
#pragma once

#include "control_line.h"
#include "end_notice.h"
#include "end_sound.h"
#include "lamp.h"
#include "serial_control.h"
#include "timing_control.h"
#include "window_ops.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class Form1;
}
class Clock;
class PortDevices;
class QMessageBox;
class QRadioButton;
class SerialEngine;

class Form1 final : public QWidget, public WindowOps, public Lamp {
    Q_OBJECT

public:
    // devices says which device COM 1 and COM 2 mean, and keeps the user's
    // choices; it must outlive the window.
    Form1(SerialEngine &engine, const Clock &clock, PortDevices &devices,
          QWidget *parent = nullptr);
    ~Form1() override;

    QString EntryText() const override;
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void NoteDeviceLost() override;
    void Beep() override;
    void NoteTimeUp(const QString &onSeconds) override;
    void SetTicking(bool on) override;
    void TickAt(double reading) override;
    void ShowPortOpen(bool open) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRadioButton *Option(int port) const;
    void ChoosePort(int port);
    // The port button's menu of devices ("Dispositivo per COM n").
    void ShowDeviceMenu(int port, const QPoint &at);
    void AskForDevice(int port);
    void ChooseDevice(int port, const QString &device);
    void Report(const LineStatus &fault);
    // A run has ended by itself: told to a user who may be in another window.
    void TellTheDesktop(const QString &summary, const QString &body);

    // Destroyed in the reverse of this order, and each member uses only those
    // declared before it: timing_ goes first, while the line it drives still
    // stands, and MSComm1_ goes after everything that can call it, dropping the
    // lines of an open port as it goes.
    PortDevices &devices_;
    const Clock &clock_;
    std::unique_ptr<Ui::Form1> ui_;
    QPointer<QMessageBox> shownMessage_;
    EndSound endSound_;
    EndNotice notice_;
    // The port of the run going on or last run, as the notice of its end
    // names it: "COM 1 (/dev/ttyUSB0)".
    QString runPort_;
    bool lostMessageNext_ = false; // the next message is a lost device's
    // A child of the window, so that findChild finds it by name as it finds the
    // design's controls (the tests and the emulated-UART driver watch it). As a
    // member it is destroyed, and leaves its parent, before ~QWidget would
    // delete its children.
    QTimer Timer1_;
    SerialControl MSComm1_;
    ControlLine line_;
    TimingControl timing_;
};
