// Form1: brenzolo's one window. It shows the design in form1.ui, carries the
// tick timer (Timer1) and the serial control (MSComm1), gives the run the
// window operations it needs, and turns clicks and ticks into calls of the run
// and of the port choice.
#pragma once

#include "control_line.h"
#include "lamp.h"
#include "port_devices.h"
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
class QMessageBox;
class SerialEngine;

class Form1 final : public QWidget, public WindowOps, public Lamp {
    Q_OBJECT

public:
    Form1(SerialEngine &engine, const Clock &clock,
          EnvironmentLookup environment = ProcessEnvironment, QWidget *parent = nullptr);
    ~Form1() override;

    QString EntryText() const override;
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void Beep() override;
    void SetTicking(bool on) override;
    void ShowPortOpen(bool open) override;

private:
    void ChoosePort(int port);
    void Report(const LineStatus &fault);

    std::unique_ptr<Ui::Form1> ui_;
    QPointer<QMessageBox> shownMessage_;
    QTimer Timer1_;
    SerialControl MSComm1_;
    ControlLine line_;
    TimingControl timing_;
};
