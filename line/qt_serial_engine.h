// The engine over a real operating-system port: a tty descriptor of its own,
// watched by the Qt event loop.
#pragma once

#include "serial_engine.h"

#include <QSocketNotifier>
#include <QString>
#include <memory>

class QtSerialEngine final : public SerialEngine {
public:
    QtSerialEngine();
    ~QtSerialEngine() override;
    QtSerialEngine(const QtSerialEngine &) = delete;
    QtSerialEngine &operator=(const QtSerialEngine &) = delete;

    // Opening an engine that is already open closes the old port first.
    EngineStatus Open(const QString &device, const LineSettings &settings) override;
    bool IsOpen() const override { return fd_ >= 0; }
    EngineStatus SetRts(bool on) override;
    EngineStatus SetDtr(bool on) override;
    EngineStatus Close() override;

private:
    EngineStatus DriveLine(int line, bool on);
    void Readable();
    // Closes the descriptor and gives up the lock; the errno of the close, or 0.
    int Release();

    int fd_ = -1;
    QString lockPath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool inReadable_ = false;
};
