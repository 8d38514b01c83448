// Form1: brenzolo's one window. It shows the design in form1.ui, carries the
// tick timer (Timer1) and the serial control (MSComm1), gives the run the
// window operations it needs, and turns clicks and ticks into calls of the run
// and of the port choice.
#pragma once

#include "control_line.h"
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
    void Beep() override;
    void SetTicking(bool on) override;
    void SetTickingFast(bool fast) override;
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

    PortDevices &devices_;
    std::unique_ptr<Ui::Form1> ui_;
    QPointer<QMessageBox> shownMessage_;
    QTimer Timer1_;
    SerialControl MSComm1_;
    ControlLine line_;
    TimingControl timing_;
};
