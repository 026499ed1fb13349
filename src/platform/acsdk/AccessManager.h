#pragma once
// The SDK's root object for the service: one connection, the administrator
// login, the server options and the four managers that share its connection.
#include "LogManager.h"
#include "TerminalEvent.h"
#include "TerminalManager.h"
#include "TerminalUserManager.h"
#include "UserManager.h"
#include <array>

namespace acsdk {

class AccessManager {
public:
    AccessManager();
    ~AccessManager();
    AccessManager(const AccessManager&) = delete;
    AccessManager& operator=(const AccessManager&) = delete;

    qint32 LastError() const { return lastError_; }

    // LastError 0, 0x30010001 (no administrator yet) or 0x3001000D: the server answered.
    void Connect(qint32 windowHandle, const QString& serverIP, qint32 port);
    void Disconnect();
    void LoginAdmin(const QString& adminId, const QString& password, qint32 authType);

    void ReadOptions();
    void WriteOptions();
    qint32 ServerOption(int n) const; // n from 1 to 10; 0 outside
    void setServerOption(int n, qint32 value);
    qint32 ServerOption1() const { return ServerOption(1); }
    qint32 ServerOption2() const { return ServerOption(2); }
    qint32 ServerOption3() const { return ServerOption(3); }
    qint32 ServerOption4() const { return ServerOption(4); }
    qint32 ServerOption5() const { return ServerOption(5); }
    qint32 ServerOption6() const { return ServerOption(6); }
    qint32 ServerOption7() const { return ServerOption(7); }
    qint32 ServerOption8() const { return ServerOption(8); }
    qint32 ServerOption9() const { return ServerOption(9); }
    qint32 ServerOption10() const { return ServerOption(10); }

    std::shared_ptr<acsdk::UserManager> UserManager() const { return users_; }
    std::shared_ptr<acsdk::TerminalManager> TerminalManager() const { return terminals_; }
    std::shared_ptr<acsdk::TerminalUserManager> TerminalUserManager() const { return terminalUsers_; }
    std::shared_ptr<acsdk::LogManager> LogManager() const { return log_; }
    acsdk::TerminalEvent& objTerminalEvent() { return events_; }

    // Delivers events that arrived since the last call.
    void PollEvents();
    // Call time-out in milliseconds (setting AcServer/CallTimeoutMs by default).
    void setTimeoutMs(int ms);

private:
    void onEvent(const wire::Message& m);

    std::shared_ptr<Channel> channel_;
    std::shared_ptr<acsdk::UserManager> users_;
    std::shared_ptr<acsdk::TerminalManager> terminals_;
    std::shared_ptr<acsdk::TerminalUserManager> terminalUsers_;
    std::shared_ptr<acsdk::LogManager> log_;
    acsdk::TerminalEvent events_;
    std::array<qint32, 10> options_{};
    qint32 lastError_ = 0;
};

} // namespace acsdk
