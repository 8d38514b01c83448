#include "form1.h"

#include "ui_form1.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>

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

Form1::Form1(SerialEngine &engine, const Clock &clock, EnvironmentLookup environment,
             QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Form1>()), MSComm1_(engine, environment),
      line_(MSComm1_, *this), timing_(*this, line_, clock)
{
    SubstituteDesignFont();
    ui_->setupUi(this);
    move(property("screenPosition").toPoint());
    ui_->Option1->setToolTip(DevicePath(1, environment));
    ui_->Option2->setToolTip(DevicePath(2, environment));
    ui_->Text1->setFocus();

    Timer1_.setObjectName(QStringLiteral("Timer1"));
    Timer1_.setParent(this);
    Timer1_.setTimerType(Qt::PreciseTimer);
    Timer1_.setInterval(1);

    connect(ui_->Command1, &QPushButton::clicked, this, [this] { timing_.StartRequest(); });
    connect(ui_->Command2, &QPushButton::clicked, this, [this] { timing_.Stop(); });
    connect(ui_->Command4, &QPushButton::clicked, this, [this] { timing_.Reset(); });
    connect(ui_->Command3, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });
    connect(&Timer1_, &QTimer::timeout, this, [this] { timing_.Tick(); });
    line_.OnPortLost([this](const LineFault &fault) { timing_.PortLost(fault); });
    connect(ui_->Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChoosePort(1);
    });
    connect(ui_->Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChoosePort(2);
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
    // Ticks go on while a message waits for OK, and one of them may have news
    // of its own: it joins the box on screen rather than piling another on it.
    if (shownMessage_) {
        if (!shownMessage_->text().split(u'\n').contains(text))
            shownMessage_->setText(shownMessage_->text() + u'\n' + text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, this);
    shownMessage_ = &box;
    box.exec();
}

void Form1::Beep()
{
    QApplication::beep();
}

void Form1::SetTicking(bool on)
{
    if (on)
        Timer1_.start();
    else
        Timer1_.stop();
}

void Form1::ShowPortOpen(bool open)
{
    ui_->Shape1->setOpenLook(open);
}

void Form1::ChoosePort(int port)
{
    Report(line_.ChoosePort(port));
}

void Form1::Report(const LineStatus &fault)
{
    if (fault)
        ShowMessage(LineFaultMessage(*fault));
}
