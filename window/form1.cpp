// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "form1.h"

#include "after_first_paint.h"
#include "attention.h"
#include "box_menu.h"
#include "clock.h"
#include "input_blocker.h"
#include "port_devices.h"
#include "port_texts.h"
#include "serial_catalogue.h"
#include "ui_form1.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("BrenzoloNew");

// The design names the face the program was drawn with, which no Linux desktop
// has. Liberation Sans has the same widths as Arial, close enough to it that
// every caption fits its control; DejaVu Sans Condensed is the narrow fallback.
void SubstituteDesignFont()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed")});
}

} // namespace

Form1::Form1(SerialEngine &engine, const Clock &clock, PortDevices &devices, QWidget *parent)
    : QWidget(parent), devices_(devices), clock_(clock), ui_(std::make_unique<Ui::Form1>()),
      MSComm1_(engine, devices), line_(MSComm1_, *this, devices), timing_(*this, line_, clock)
{
    SubstituteDesignFont();
    ui_->setupUi(this);
    move(property("screenPosition").toPoint());
    ui_->Text1->setFocus();
    ui_->Text1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->Text1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { ShowBoxMenu(ui_->Text1, at); });
    for (int port : {1, 2}) {
        QRadioButton *option = Option(port);
        option->setToolTip(PortToolTip(port, devices_.Binding(port)));
        // Asked again as each tooltip is about to show: adapters come and go.
        option->installEventFilter(this);
        // Right click, the menu key and Shift+F10 alike.
        option->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(option, &QWidget::customContextMenuRequested, this,
                [this, port](const QPoint &at) { ShowDeviceMenu(port, at); });
    }

    Timer1_.setObjectName(QStringLiteral("Timer1"));
    Timer1_.setParent(this);
    // The design ticked as often as the platform allowed, for an end as
    // precise as the ticks; each tick now sleeps out the last few milliseconds
    // to its moment, so a single shot aimed just before each moment the run
    // has work to do (TickAt) ends it and turns the display over as exactly,
    // and wakes the machine a few times a second, not a thousand.
    Timer1_.setTimerType(Qt::PreciseTimer);
    Timer1_.setSingleShot(true);

    connect(ui_->Command1, &QPushButton::clicked, this, [this] {
        // The device the run opened, named as its messages name it, not what
        // the settings say by the time it ends.
        if (timing_.StartRequest() == TimingControl::Start::Running)
            runPort_ = PortText(MSComm1_.CommPort(), MSComm1_.InUse());
    });
    connect(ui_->Command2, &QPushButton::clicked, this, [this] { timing_.Stop(); });
    connect(ui_->Command4, &QPushButton::clicked, this, [this] { timing_.Reset(); });
    connect(ui_->Command3, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });
    connect(&Timer1_, &QTimer::timeout, this, [this] { timing_.Tick(); });
    connect(ui_->Text1, &QLineEdit::textChanged, this, [this] { timing_.BoxEdited(); });
    line_.OnPortLost([this](const LineFault &fault) { timing_.PortLost(fault); });
    connect(ui_->Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChoosePort(1);
    });
    connect(ui_->Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChoosePort(2);
    });
    AfterTheFirstPaint(*this, [this] {
        endSound_.Start();
        notice_.Start();
    });
}

// Out of line for the Ui::Form1 it deletes. MSComm1_ goes with the window and
// drops the lines of an open port as it goes.
Form1::~Form1() = default;

QString Form1::EntryText() const
{
    return ui_->Text1->text();
}

void Form1::ShowElapsed(const QString &text)
{
    ui_->Label1->setText(text);
}

void Form1::ShowMessage(const QString &text)
{
    if (std::exchange(lostMessageNext_, false))
        TellTheDesktop(text, QString());
    // Ticks go on while a message waits for OK, and one of them may have news
    // of its own: it joins the box on screen rather than piling another on it.
    if (shownMessage_) {
        if (!shownMessage_->text().split(u'\n').contains(text))
            shownMessage_->setText(shownMessage_->text() + u'\n' + text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, this);
    box.setWindowModality(Qt::NonModal);
    shownMessage_ = &box;
    const InputBlocker blocker(this);
    QEventLoop untilDismissed;
    connect(&box, &QDialog::finished, &untilDismissed, &QEventLoop::quit);
    box.show();
    untilDismissed.exec(QEventLoop::DialogExec);
}

void Form1::NoteDeviceLost()
{
    lostMessageNext_ = true;
}

void Form1::Beep()
{
    endSound_.Play();
}

void Form1::NoteTimeUp(const QString &onSeconds)
{
    TellTheDesktop(
        QStringLiteral("Tempo scaduto"),
        QStringLiteral("%1: RTS acceso per %2 s e poi spento.").arg(runPort_, onSeconds));
}

void Form1::TellTheDesktop(const QString &summary, const QString &body)
{
    notice_.Show(summary, body);
    // The taskbar entry flashes until the window is raised.
    if (!isActiveWindow())
        AskForAttention(this);
}

void Form1::SetTicking(bool on)
{
    if (on)
        Timer1_.start(0);
    else
        Timer1_.stop();
}

void Form1::TickAt(double reading)
{
    Timer1_.start(MillisecondsUntil(clock_, reading));
}

void Form1::ShowPortOpen(bool open)
{
    ui_->Shape1->setOpenLook(open);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // A dialog that waits must not keep the program, and with it a line held
    // on, alive: it goes with the window, and the program ends as by Quit.
    for (QDialog *dialog : findChildren<QDialog *>())
        dialog->reject();
    QWidget::closeEvent(event);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    for (int port : {1, 2}) {
        if (watched != Option(port))
            continue;
        if (event->type() == QEvent::ToolTip)
            Option(port)->setToolTip(PortToolTip(port, devices_.Binding(port)));
        // The menu key reaches the button as a context-menu event from the
        // platform; Shift+F10, the other key users know for it, does not.
        if (event->type() != QEvent::KeyPress)
            continue;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            ShowDeviceMenu(port, Option(port)->rect().center());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRadioButton *Form1::Option(int port) const
{
    return port == 1 ? ui_->Option1 : ui_->Option2;
}

void Form1::ChoosePort(int port)
{
    Report(line_.ChoosePort(port));
}

void Form1::ShowDeviceMenu(int port, const QPoint &at)
{
    const PortBinding binding = devices_.Binding(port);
    // An option or a variable outranks any choice made here: the menu says so
    // and only shows the devices.
    const bool boundElsewhere =
        binding.source == BindingSource::Option || binding.source == BindingSource::Environment;

    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("DeviceMenu%1").arg(port));
    menu->setTitle(DeviceMenuTitle(port));
    menu->addSection(DeviceMenuTitle(port));
    if (boundElsewhere)
        menu->addAction(BoundElsewhereText(port, binding.source))->setEnabled(false);
    auto *group = new QActionGroup(menu);
    const auto add = [&](const QString &text, bool current) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        group->addAction(action);
        action->setChecked(current);
        action->setEnabled(!boundElsewhere);
        return action;
    };

    const QList<SerialDeviceInfo> found =
        devices_.catalogue() ? devices_.catalogue()->Present() : QList<SerialDeviceInfo>();
    for (const SerialDeviceInfo &device : found) {
        // A PC's serial console is listed as a serial port, and START refuses it.
        if (devices_.IsConsole(device.path))
            continue;
        // By default the port means its ttyS, which is listed too: the
        // default entry is the one checked then.
        // A binding to no device (an empty option, unreadable settings) is
        // none of them, though a device without a stable link has an empty one.
        const bool current =
            binding.source != BindingSource::Default && !binding.device.isEmpty() &&
            (binding.device == device.path || binding.device == device.stableLink ||
             SameDevice(binding.device, device.path));
        connect(add(DeviceMenuText(device), current), &QAction::triggered, this,
                [this, port, path = device.path] { ChooseDevice(port, path); });
    }
    connect(add(DefaultDeviceText(port), binding.source == BindingSource::Default),
            &QAction::triggered, this, [this, port] { ChooseDevice(port, QString()); });
    QAction *other = menu->addAction(OtherDeviceText());
    other->setEnabled(!boundElsewhere);
    connect(other, &QAction::triggered, this, [this, port] { AskForDevice(port); });

    menu->popup(Option(port)->mapToGlobal(at));
}

void Form1::AskForDevice(int port)
{
    auto *dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("DeviceDialog%1").arg(port));
    dialog->setWindowTitle(DeviceMenuTitle(port));
    dialog->setLabelText(OtherDevicePrompt(port));
    dialog->setCancelButtonText(CancelText());
    dialog->setTextValue(devices_.Binding(port).device);
    dialog->setWindowModality(Qt::NonModal);
    // Gone as soon as the dialog is answered, or with the dialog.
    auto *blocker = new InputBlocker(this);
    blocker->setParent(dialog);
    connect(dialog, &QDialog::finished, this, [blocker] { delete blocker; });
    // Spaces around a pasted path are no part of it: a trailing one names a
    // device that does not exist, a leading one makes a bare name of it.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, port](const QString &path) {
        if (const QString device = path.trimmed(); !device.isEmpty())
            ChooseDevice(port, device);
    });
    dialog->show();
}

void Form1::ChooseDevice(int port, const QString &device)
{
    const LineStatus fault = line_.ChooseDevice(port, device);
    if (!fault || fault->action != LineFault::Action::Choose) {
        // Taken as a click on the port's button, whose own ChoosePort the
        // choice has already run.
        const QSignalBlocker quiet(Option(port));
        Option(port)->setChecked(true);
        Option(port)->setToolTip(PortToolTip(port, devices_.Binding(port)));
    }
    Report(fault);
}

void Form1::Report(const LineStatus &fault)
{
    if (fault)
        ShowMessage(LineFaultMessage(*fault));
}
