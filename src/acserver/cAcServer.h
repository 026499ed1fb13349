#pragma once
// One session with the access server through the SDK: connect, log an
// administrator in, keep the last SDK error, cache the terminal list, and
// register terminals and users. Every operation reports by its result and
// ErrorCode; a connection lost during a call is reconnected once and the
// call repeated (reconnect-once rule).
#include "AuthLogCapture.h"
#include "CTotalizador.h"
#include "cAcServerLoginLog.h"
#include "cAcServerTerm.h"
#include "platform/acsdk/AccessManager.h"
#include "platform/ui/ListViewControl.h"
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class CListViewManager;

namespace acserver {

// The ID of the run's own administrator on the access server.
inline const QString kRunAdministratorId = QStringLiteral("9999999999");

class cAcServer : public QObject {
    Q_OBJECT
public:
    explicit cAcServer(QObject* parent = nullptr);
    ~cAcServer() override;
    cAcServer(const cAcServer&) = delete;
    cAcServer& operator=(const cAcServer&) = delete;

    bool Connected() const { return connected_; }
    qint32 ErrorCode() const { return errorCode_; }
    QString ErrorDescription() const;
    acsdk::AccessManager* AccessManager() const { return am_.get(); }
    std::shared_ptr<cAcServerTermCOL> Terminais() const { return terminais_; }
    // The 100 service administrators this session creates and logs in with.
    const CCTotalizador& BuiltInAdministrators() const { return admins_; }

    // session
    bool AM_ConnectToServer(qint32 WindowHandle, const QString& serverIP, qint32 ServerPort);
    bool AM_Disconnect();
    bool AM_CheckAdmin(const QString& ADminID, const QString& AdminPWD, bool User9999 = false);

    // terminals
    bool Terminal_LoadTerminais();
    std::optional<bool> Terminal_EnrolTerminal(qint32 TerminalID, QString& TerminalName, QString& TerminalDescription,
                                               bool AddAdmin = false);
    std::optional<bool> Terminal_UpdateTerminalInfo(qint32 TerminalID, QString& TerminalName,
                                                    QString& TerminalDescription);
    std::optional<bool> Terminal_SyncronizeTerminal(qint32 TerminalID);
    bool Terminal_DeleteTerminal(qint32 TerminalID);
    bool Terminal_DeleteAllUsersInTerminal(qint32 TerminalID);
    bool Terminal_ResetNotice(qint32 TerminalID);
    bool Terminal_UpdateFirmware(qint32 TerminalID, const QString& FirmwareFile);
    std::shared_ptr<CCTotalizador> Terminal_GetTerminalUserList(qint32 TerminalID);        // nullptr after a failure
    bool Terminal_UpdateLogo(qint32 TerminalID, const QByteArray& ImageData);              // never sent: always false
    bool Terminal_UpdateNotice(qint32 TerminalID, const QByteArray& Notice, qint16 Tempo); // never sent: always false

    // terminal list display (cAcServerLvw.cpp): the host hands over a list view,
    // the session binds a manager to it and fills one row per cached terminal
    ui::ListViewControl* lvwTerminais() const { return lvwTerminais_; }
    void setLvwTerminais(ui::ListViewControl* lvw) { lvwTerminais_ = lvw; }
    std::shared_ptr<CListViewManager> clsLvwTerminais() const { return clsLvwTerminais_; }
    void setClsLvwTerminais(std::shared_ptr<CListViewManager> manager) { clsLvwTerminais_ = std::move(manager); }
    QVariant Terminal_CreateLvwCols(); // always Empty
    bool Terminal_LoadTerminaisToLvw();

    // users
    std::optional<bool> User_CheckUserInDB(const QString& UserID);
    bool User_CheckUserInTerminal(const QString& UserID, qint32 TerminalID);
    std::optional<bool> User_AddUser(const QString& UserID, const QString& UserName, const QString& UserPwd,
                                     const QString& UserFir, const QByteArray& UserFirData, qint16 UserTemplateCount,
                                     const QString& UserRf1, const QString& UserRf2, const QString& UserExtra,
                                     qint32 UserPrivilege, qint32 UserAuthenticationType);
    std::optional<bool> User_UpdateUser(const QString& UserID, const QString& UserName, const QString& UserPwd,
                                        const QString& UserFir, const QByteArray& UserFirData, qint16 UserTemplateCount,
                                        const QString& UserRf1, const QString& UserRf2, const QString& UserExtra,
                                        qint32 UserPrivilege, qint32 UserAuthenticationType);
    bool User_DeleteUser(const QString& UserID);
    bool User_AddUserToTerminal(const QString& UserID, qint32 TerminalID);
    bool User_RemoveTerminalUser(const QString& UserID, qint32 TerminalID);
    std::optional<bool> User_UpdateUserImage(const QString& UserID, const QByteArray& UserImage); // never sent

    // authentication log: the host names the capture's database login and filter
    // (AuthLogCapture) before StartRealTimeEvent; the password is kept in memory only.
    void setAuthLogDatabase(const QString& server, const QString& login, const QString& password);
    void setAuthLogFilter(const QString& companyCode, const QString& code4, const QString& terminalList);
    void setRealTimeIntervals(const AuthLogCapture::Intervals& intervals);
    AuthLogCapture& RealTimeCapture() { return capture_; }
    void StartRealTimeEvent();
    void StopRealTimeEvent();
    // The log of a period (and of one user when UserID is not empty), sorted; nullptr on failure.
    std::shared_ptr<cAcServerLoginLogCOL> GetLoginLogList(const QDateTime& InicialDate, const QDateTime& EndDate,
                                                          const QString& UserID = {});
    // The SDK's terminal synchronisation status, relayed while the capture runs
    // (connected to AccessManager::objTerminalEvent by AM_ConnectToServer).
    void objTerminalEvent_OnTerminalSyncStatus(qint32 terminal, qint32 status, qint32 done, qint32 total, qint32);

signals:
    void TerminalRealTimeEvent(qint32 LogIndex, qint32 TerminalID, const QString& TerminalName, qint32 EventType,
                               qint32 AuthType, qint32 SystemLogType, qint16 FunctionKey, const QString& UserID,
                               const QDateTime& EventTime);
    void TerminalSyncComplete(qint32 TerminalID);
    void TerminalSyncProgress(qint32 TerminalID, qint32 Progress);

public:
    // How deep a reconnection may start another one (the reload at the end of
    // AM_CheckAdmin can itself meet a lost connection).
    static constexpr int kMaxReconnectNesting = 1;

private:
    struct UserArgs {
        const QString& UserID;
        const QString& UserName;
        const QString& UserPwd;
        const QString& UserFir;
        const QByteArray& UserFirData;
        qint16 UserTemplateCount;
        const QString& UserRf1;
        const QString& UserRf2;
        qint32 UserPrivilege;
        qint32 UserAuthenticationType;
    };

    void fetchManagers();
    void fillUser(acsdk::UserManager& um, const UserArgs& u) const;
    qint32 readError(qint32 code) { return errorCode_ = code; }
    // Reconnects and logs in again; true when ErrorCode is 0 afterwards.
    bool reconnect();
    // Runs `call` (which returns the SDK's code); on a lost connection reconnects
    // once and runs it again. Returns the final code, also left in ErrorCode.
    template <class Call> qint32 withReconnect(Call&& call);

    std::unique_ptr<acsdk::AccessManager> am_;
    std::shared_ptr<acsdk::UserManager> userManager_;
    std::shared_ptr<acsdk::TerminalManager> terminalManager_;
    std::shared_ptr<acsdk::TerminalUserManager> terminalUserManager_;
    std::shared_ptr<acsdk::LogManager> logManager_;

    qint32 errorCode_ = 0;
    bool connected_ = false;
    QString serverIP_;
    qint32 serverPort_ = 0;
    qint32 windowHandle_ = 0;
    int reconnectDepth_ = 0;
    std::shared_ptr<cAcServerTermCOL> terminais_;
    CCTotalizador admins_;
    QPointer<ui::ListViewControl> lvwTerminais_;
    std::shared_ptr<CListViewManager> clsLvwTerminais_;
    AuthLogCapture capture_;
};

// The built-in administrators' password for entry i: the setting
// AcServer/BuiltInAdminPassword with its run of '#' replaced by i zero-padded
// to that many digits (default "####": entry 7 has "0007").
QString builtInAdminPassword(int entry);

// The name as the server takes it: unchanged up to 29 characters, else the
// first and last words, cut to 29 characters.
QString serverUserName(const QString& name);
// The card number sent for the two card parts; empty unless both are given.
QString cardNumber(const QString& rf1, const QString& rf2);

} // namespace acserver
