/*
 * Implements the access-server session declared in cAcServer.h on top of the SDK's AccessManager
 * and the four managers taken from it (user, terminal, terminal-user, log). The four managers are
 * fetched together after each connect and dropped together before every reconnection. Each
 * terminal, user and log operation runs its SDK call through withReconnect, which stores the SDK
 * code in errorCode_. On ConnectionFail it goes through reconnect, AM_ConnectToServer and
 * AM_CheckAdmin before a single retry. AM_CheckAdmin logs in with one of the built-in
 * administrators made in the constructor and then reloads the terminal cache, which the log list,
 * firmware update and real-time capture look up by terminal key.
 */
#include "cAcServer.h"
#include "bio/ConvertFP.h"
#include "platform/acsdk/AcServerErrorText.h"
#include "platform/acsdk/ErrorCodes.h"
#include "platform/core/Settings.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include <QRegularExpression>

namespace acserver {

using acsdk::err::ConnectionFail;

namespace {

// Count of built-in administrator entries the constructor creates; their IDs run from 9999999000
// to 9999999099.
constexpr int kBuiltInAdministrators = 100;
// Authentication type sent with every administrator login and with each built-in administrator
// AM_CheckAdmin creates.
constexpr qint32 kAdminAuthType = 2;
constexpr int kMaxServerNameLength = 29;

// Pads with leading zeros but never shortens: zeroPad(7, 4) gives "0007", while zeroPad(1234, 3)
// gives "1234".
QString zeroPad(qint64 value, int width) { return QString::number(value).rightJustified(width, '0'); }

// The number a text starts with, blanks ignored; 0 when it starts with none.
double leadingNumber(const QString& text) {
    QString s = text;
    // Blanks are removed before matching, so " 1 2.5" reads as 12.5; only the start is matched, so
    // "42abc" gives 42 and "abc" or an empty text gives 0.
    s.remove(u' ');
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const auto m = number.match(s);
    return m.hasMatch() ? m.captured(0).toDouble() : 0.0;
}

} // namespace

// Only the first run of '#' is replaced: with pattern "PW##", entry 7 gives "PW07" and entry 123
// gives "PW123", since zeroPad does not cut. A pattern with no '#' gives the same password for
// every entry.
QString builtInAdminPassword(int entry) {
    const QString pattern = settings::valueOrDefault("AcServer/BuiltInAdminPassword", "####").toString();
    static const QRegularExpression run(QStringLiteral("#+"));
    const auto m = run.match(pattern);
    if (!m.hasMatch())
        return pattern;
    return pattern.left(m.capturedStart()) + zeroPad(entry, int(m.capturedLength())) + pattern.mid(m.capturedEnd());
}

QString serverUserName(const QString& name) {
    if (name.size() <= kMaxServerNameLength)
        return name;
    // A name over 29 characters such as "Ana Beatriz Carvalho Monteiro Dias" becomes "Ana Dias". A
    // single long word is cut to its first 29 characters, and a long name of only blanks gives an
    // empty name.
    const QStringList words = name.split(' ', Qt::SkipEmptyParts);
    QString shortened = words.value(0);
    if (words.size() > 1)
        shortened += ' ' + words.last();
    shortened = textutil::trimBlanks(shortened);
    return shortened.size() > kMaxServerNameLength ? shortened.left(kMaxServerNameLength) : shortened;
}

QString cardNumber(const QString& rf1, const QString& rf2) {
    if (textutil::isBlank(rf1) || textutil::isBlank(rf2))
        return {};
    // Each part contributes the number it starts with, the first scaled by 16777216: "2" and "10"
    // give 2 × 16777216 + 10 = 33554442. A part that is not blank but starts with no digit counts
    // as 0. Up to 15 significant digits are written before 'g' switches to exponent form.
    return QString::number(leadingNumber(rf1) * 16777216.0 + leadingNumber(rf2), 'g', 15);
}

cAcServer::cAcServer(QObject* parent)
    : QObject(parent), terminais_(std::make_shared<cAcServerTermCOL>()), capture_([this] { return terminais_; }) {
    // Every record the capture delivers is relayed field by field as TerminalRealTimeEvent.
    connect(&capture_, &AuthLogCapture::delivered, this, [this](const cAcServerLoginLog& r) {
        emit TerminalRealTimeEvent(r.LogIndex, r.TerminalID, r.TerminalName, r.EventType, r.AuthType, r.SystemLogType,
                                   r.FunctionKey, r.UserID, r.EventTime);
    });
    // Entry i gets ID "9999999" plus i on three digits (i = 7 gives "9999999007"). Its password
    // comes from builtInAdminPassword(i) and is kept in the third field, which AM_CheckAdmin later
    // logs in with.
    for (int i = 0; i < kBuiltInAdministrators; ++i)
        admins_.add(QStringLiteral("9999999") + zeroPad(i, 3), QStringLiteral("Administrador Nitgen"),
                    builtInAdminPassword(i));
}

cAcServer::~cAcServer() = default;

QString cAcServer::ErrorDescription() const { return acsdk::AcServerErrorText(errorCode_); }

// Takes all four managers from the current AccessManager. They must be fetched again whenever am_
// is replaced, since the operations below reach the server only through these members.
void cAcServer::fetchManagers() {
    userManager_ = am_->UserManager();
    terminalManager_ = am_->TerminalManager();
    terminalUserManager_ = am_->TerminalUserManager();
    logManager_ = am_->LogManager();
}

bool cAcServer::AM_ConnectToServer(qint32 WindowHandle, const QString& serverIP, qint32 ServerPort) {
    // An open session returns at once: no new manager is made and the stored address is left
    // unchanged. Only AM_CheckAdmin sets connected_, so AM_Disconnect must clear it for a
    // reconnection to get past this line.
    if (connected_)
        return true;
    am_ = std::make_unique<acsdk::AccessManager>();
    // The sync callback is set on each new AccessManager before connecting and forwards to
    // objTerminalEvent_OnTerminalSyncStatus.
    am_->objTerminalEvent().OnTerminalSyncStatus = [this](qint32 terminal, qint32 status, qint32 done, qint32 total,
                                                          qint32 eventNumber) {
        objTerminalEvent_OnTerminalSyncStatus(terminal, status, done, total, eventNumber);
    };
    fetchManagers();
    am_->Connect(WindowHandle, serverIP, ServerPort);
    readError(am_->LastError());
    // The address is kept even when the connection fails, so reconnect and AM_CheckAdmin can
    // connect again with the same values.
    serverIP_ = serverIP;
    windowHandle_ = WindowHandle;
    serverPort_ = ServerPort;
    // AdminNotFound and UserNotFound count as success here; the administrator login that follows
    // decides the session.
    return errorCode_ == 0 || errorCode_ == acsdk::err::AdminNotFound || errorCode_ == acsdk::err::UserNotFound;
}

bool cAcServer::AM_Disconnect() {
    // Cleared even when there is no manager; the result is true whatever the SDK does.
    connected_ = false;
    if (am_)
        am_->Disconnect();
    return true;
}

bool cAcServer::AM_CheckAdmin(const QString& ADminID, const QString& AdminPWD, bool User9999) {
    // With User9999, the caller's credentials are tried first and every built-in administrator is
    // made to exist on the server. Without it, only the login loop below runs, as in reconnect.
    if (User9999) {
        if (!am_) {
            readError(ConnectionFail);
            return false;
        }
        am_->LoginAdmin(ADminID, AdminPWD, kAdminAuthType);
        readError(am_->LastError());
        if (errorCode_ != 0) {
            // a refused first login: put the server's options in order and let the caller create the administrator
            am_->ReadOptions();
            // The ten values are written in order as options 1 to 10, then read back.
            const qint32 options[10] = {10, 2, 2, 101, 5, 7, 101, 3, 0, 0};
            for (int n = 1; n <= 10; ++n)
                am_->setServerOption(n, options[n - 1]);
            am_->WriteOptions();
            am_->ReadOptions();
            return false;
        }
        const QByteArray noTemplate;
        for (const auto& admin : admins_) {
            // An ID that is absent, or whose lookup failed with another code (nullopt), is added
            // with its kept password, no fingerprint, privilege 1 and the admin authentication
            // type.
            if (User_CheckUserInDB(admin->Codigo) != std::optional<bool>(true))
                User_AddUser(admin->Codigo, admin->Descricao, admin->Afecta, QString(), noTemplate, 0, QString(),
                             QString(), QString(), 1, kAdminAuthType);
        }
    }

    // Tries the built-in administrators in order, each on a freshly built session. The old
    // AccessManager is disconnected before it is released, and its managers go with it. ADminID
    // and AdminPWD are not used here. The loop stops at the first login with code 0 or at a login
    // ConnectionFail; any other login error moves on to the next entry.
    for (const auto& admin : admins_) {
        AM_Disconnect();
        am_.reset();
        userManager_.reset();
        terminalManager_.reset();
        terminalUserManager_.reset();
        logManager_.reset();
        // Lets pending UI events run between attempts.
        ui::DoEvents();
        if (AM_ConnectToServer(windowHandle_, serverIP_, serverPort_)) {
            am_->LoginAdmin(admin->Codigo, admin->Afecta, kAdminAuthType);
            readError(am_->LastError());
            if (errorCode_ == 0) {
                connected_ = true;
                break;
            }
            if (errorCode_ == ConnectionFail) {
                connected_ = false;
                break;
            }
        } else if (errorCode_ == ConnectionFail) {
            // A failed connect ends the method only on ConnectionFail; any other connect code
            // moves on to the next entry.
            connected_ = false;
            return false;
        }
    }
    // Reached whenever no connect failed with ConnectionFail, whether or not a login succeeded, so
    // the result is true; callers read Connected() and ErrorCode() for the outcome.
    Terminal_LoadTerminais();
    return true;
}

bool cAcServer::reconnect() {
    // A reconnection started while one is running returns false at once, for example when the
    // reload at the end of AM_CheckAdmin meets a lost connection. This bounds the recursion to
    // kMaxReconnectNesting levels.
    if (reconnectDepth_ >= kMaxReconnectNesting)
        return false;
    ++reconnectDepth_;
    AM_ConnectToServer(windowHandle_, serverIP_, serverPort_);
    // With User9999 false, only the built-in login loop and the terminal reload run. After a
    // successful login, errorCode_ holds the reload's code.
    AM_CheckAdmin(QString(), QString(), false);
    --reconnectDepth_;
    return errorCode_ == 0;
}

// Runs call at most twice. A first ConnectionFail triggers reconnect, and the second run's code is
// returned even if it is ConnectionFail again. The call reads the manager members through this on
// each run, so the retry uses the new session's managers.
template <class Call> qint32 cAcServer::withReconnect(Call&& call) {
    bool reconnected = false;
    for (;;) {
        // Checked on every pass, since a session may have been torn down; no call is made without
        // an AccessManager.
        if (!am_)
            return readError(ConnectionFail);
        readError(call());
        if (errorCode_ != ConnectionFail || reconnected)
            return errorCode_;
        reconnected = true;
        if (!reconnect())
            return errorCode_;
    }
}

// ---- terminals

bool cAcServer::Terminal_LoadTerminais() {
    const qint32 code = withReconnect([&] {
        terminalManager_->Refresh();
        return terminalManager_->LastError();
    });
    if (code != 0)
        return false;

    // A failed refresh returns above and leaves the previous cache in place. The new list replaces
    // the pointer, so holders of the old shared list keep its old contents.
    terminais_ = std::make_shared<cAcServerTermCOL>();
    for (const acsdk::TerminalItem& t : *terminalManager_)
        terminais_->add(t.ID, t.Name, t.Description, t.Status, t.IPAddress, QString(), t.HardwareID,
                        QString::number(t.FWVersion), QString::number(t.FWMinorVersion), terminalKey(t.ID));
    // The second pass over positions 1 to Count selects each terminal. It writes each MAC byte as
    // two uppercase hex digits (bytes 0x0A, 0xFF give "0AFF") and replaces the hardware ID with
    // the selected terminal's.
    for (int i = 1; i <= terminais_->Count(); ++i) {
        auto record = terminais_->Item(i);
        terminalManager_->SelectTerminal(record->ID);
        QString mac;
        for (char byte : terminalManager_->MACAddress())
            mac += QString::number(quint8(byte), 16).toUpper().rightJustified(2, '0');
        record->MacAddr = mac;
        record->HardwareID = terminalManager_->SelectedHardwareID();
    }
    return true;
}

std::optional<bool> cAcServer::Terminal_EnrolTerminal(qint32 TerminalID, QString& TerminalName,
                                                      QString& TerminalDescription, bool AddAdmin) {
    // Defaults are written back through the references: ID 5 with an empty name becomes "Terminal
    // 5", and a blank description becomes a single space.
    if (TerminalName.isEmpty())
        TerminalName = QStringLiteral("Terminal ") + QString::number(TerminalID);
    if (textutil::isBlank(TerminalDescription))
        TerminalDescription = QStringLiteral(" ");
    const qint32 code = withReconnect([&] {
        terminalManager_->TerminalID = TerminalID;
        terminalManager_->TerminalName = TerminalName;
        terminalManager_->TerminalDescription = TerminalDescription;
        terminalManager_->EnrolFlag = 1;
        terminalManager_->Enrol();
        return terminalManager_->LastError();
    });
    // Failure gives false rather than nullopt.
    if (code != 0)
        return false;
    // The result of adding the run administrator is not checked; the enrolment alone decides the
    // return value.
    if (AddAdmin)
        User_AddUserToTerminal(kRunAdministratorId, TerminalID);
    return true;
}

std::optional<bool> cAcServer::Terminal_UpdateTerminalInfo(qint32 TerminalID, QString& TerminalName,
                                                           QString& TerminalDescription) {
    if (TerminalName.isEmpty())
        TerminalName = QStringLiteral("Terminal ") + QString::number(TerminalID);
    if (textutil::isBlank(TerminalDescription))
        TerminalDescription = QStringLiteral(" ");
    return withReconnect([&] {
               // The terminal is selected before its name and description are set and written
               // back.
               terminalManager_->SelectTerminal(TerminalID);
               terminalManager_->TerminalName = TerminalName;
               terminalManager_->TerminalDescription = TerminalDescription;
               terminalManager_->UpdateTerminal(TerminalID);
               return terminalManager_->LastError();
           }) == 0;
}

std::optional<bool> cAcServer::Terminal_SyncronizeTerminal(qint32 TerminalID) {
    return withReconnect([&] {
               terminalManager_->Synchronize(TerminalID, 0, 0, true, 0);
               return terminalManager_->LastError();
           }) == 0;
}

bool cAcServer::Terminal_DeleteTerminal(qint32 TerminalID) {
    return withReconnect([&] {
               terminalManager_->SelectTerminal(TerminalID);
               terminalManager_->DeleteTerminal(TerminalID, true);
               return terminalManager_->LastError();
           }) == 0;
}

bool cAcServer::Terminal_DeleteAllUsersInTerminal(qint32 TerminalID) {
    return withReconnect([&] {
               // Clears with modes 0, 1 and 2 in turn; the code returned is the one read after the
               // last clear.
               terminalUserManager_->ClearTerminalUsers(TerminalID, 0);
               terminalUserManager_->ClearTerminalUsers(TerminalID, 1);
               terminalUserManager_->ClearTerminalUsers(TerminalID, 2);
               return terminalUserManager_->LastError();
           }) == 0;
}

bool cAcServer::Terminal_ResetNotice(qint32 TerminalID) {
    // The cached notice image is cleared before the server is asked, whatever the server answers.
    if (auto record = terminais_->Item(terminalKey(TerminalID)))
        record->ImgNotice.clear();
    return withReconnect([&] {
               terminalManager_->ResetNotice(TerminalID);
               return terminalManager_->LastError();
           }) == 0;
}

bool cAcServer::Terminal_UpdateFirmware(qint32 TerminalID, const QString& FirmwareFile) {
    // The hardware ID comes from the cache, so the terminal must have been loaded first. An
    // unknown terminal fails without contacting the server.
    const auto record = terminais_->Item(terminalKey(TerminalID));
    if (!record)
        return false;
    return withReconnect([&] {
               terminalManager_->UpdateFirmware(TerminalID, record->HardwareID, FirmwareFile);
               return terminalManager_->LastError();
           }) == 0;
}

std::shared_ptr<CCTotalizador> cAcServer::Terminal_GetTerminalUserList(qint32 TerminalID) {
    const qint32 code = withReconnect([&] {
        terminalUserManager_->ListMode = 1;
        terminalUserManager_->LoadTerminalUsers(TerminalID);
        return terminalUserManager_->LastError();
    });
    if (code != 0)
        return nullptr;
    auto list = std::make_shared<CCTotalizador>();
    // Each listed user is selected in the user manager to read its privilege, which is added as
    // text with an empty second field.
    for (const acsdk::TerminalUserItem& item : *terminalUserManager_) {
        userManager_->SelectUser(item.UserID);
        list->add(item.UserID, QString(), QString::number(userManager_->Privilege));
    }
    return list;
}

bool cAcServer::Terminal_UpdateLogo(qint32, const QByteArray&) { return false; }

bool cAcServer::Terminal_UpdateNotice(qint32, const QByteArray&, qint16) { return false; }

// ---- users

void cAcServer::fillUser(acsdk::UserManager& um, const UserArgs& u) const {
    um.UserID = u.UserID;
    um.UserName = serverUserName(u.UserName);
    um.UserFlagA = 0;
    um.Privilege = u.UserPrivilege;
    um.UserFlagB = 0;
    um.UserTextA = QString();
    um.UserKey = u.UserID;
    um.UserTextB = QString();
    // Every user is valid from 1990-01-01 to 2999-12-31 and has UserKey equal to UserID; flags and
    // free texts are reset.
    um.StartDate = QDate::fromString(QStringLiteral("1990-01-01"), Qt::ISODate);
    um.EndDate = QDate::fromString(QStringLiteral("2999-12-31"), Qt::ISODate);
    um.Password = textutil::isBlank(u.UserPwd) ? QString() : u.UserPwd;
    um.CardNumber = cardNumber(u.UserRf1, u.UserRf2);
    um.FingerData = var::null();
    um.TemplateCount = 0;
    // Template data takes precedence over FIR text. Data with a non-zero count is sent as is,
    // while data with a zero count sends no fingerprint and the FIR text is ignored. Only without
    // data is the FIR text converted, with ConvertFP reporting its template count through count.
    if (!u.UserFirData.isEmpty()) {
        if (u.UserTemplateCount != 0) {
            um.FingerData = u.UserFirData;
            um.TemplateCount = u.UserTemplateCount;
        }
    } else if (!u.UserFir.isEmpty()) {
        qint16 count = 0;
        um.FingerData = bio::ConvertFP(u.UserFir, count);
        um.TemplateCount = count;
    }
    um.AuthType = u.UserAuthenticationType;
}

std::optional<bool> cAcServer::User_CheckUserInDB(const QString& UserID) {
    const qint32 code = withReconnect([&] {
        userManager_->SelectUser(UserID);
        return userManager_->LastError();
    });
    // Three outcomes: true when selected, false only for NoUser, and nullopt for any other
    // failure, including a lost connection after the retry.
    if (code == 0)
        return true;
    if (code == acsdk::err::NoUser)
        return false;
    return std::nullopt;
}

bool cAcServer::User_CheckUserInTerminal(const QString& UserID, qint32 TerminalID) {
    const qint32 code = withReconnect([&] {
        terminalUserManager_->LoadTerminalUsers(TerminalID);
        return terminalUserManager_->LastError();
    });
    // A failed load also gives false, so absence and failure are told apart only by ErrorCode.
    if (code != 0)
        return false;
    for (const acsdk::TerminalUserItem& item : *terminalUserManager_)
        if (item.UserID == UserID)
            return true;
    return false;
}

std::optional<bool> cAcServer::User_AddUser(const QString& UserID, const QString& UserName, const QString& UserPwd,
                                            const QString& UserFir, const QByteArray& UserFirData,
                                            qint16 UserTemplateCount, const QString& UserRf1, const QString& UserRf2,
                                            const QString& /*UserExtra*/, qint32 UserPrivilege,
                                            qint32 UserAuthenticationType) {
    const UserArgs args{UserID,        UserName,
                        UserPwd,       UserFir,
                        UserFirData,   UserTemplateCount,
                        UserRf1,       UserRf2,
                        UserPrivilege, UserAuthenticationType};
    const qint32 code = withReconnect([&] {
        // The user manager is fetched from the current AccessManager inside the call, so a retry
        // after reconnection fills the new session's manager.
        userManager_ = am_->UserManager();
        fillUser(*userManager_, args);
        userManager_->AddUser();
        return userManager_->LastError();
    });
    // Success is true and failure is nullopt; false is never returned. UserExtra is ignored.
    return code == 0 ? std::optional<bool>(true) : std::nullopt;
}

std::optional<bool> cAcServer::User_UpdateUser(const QString& UserID, const QString& UserName, const QString& UserPwd,
                                               const QString& UserFir, const QByteArray& UserFirData,
                                               qint16 UserTemplateCount, const QString& UserRf1, const QString& UserRf2,
                                               const QString& /*UserExtra*/, qint32 UserPrivilege,
                                               qint32 UserAuthenticationType) {
    const qint32 selected = withReconnect([&] {
        userManager_->SelectUser(UserID);
        return userManager_->LastError();
    });
    // Only the selection is retried on a lost connection; the update and post-update run once. A
    // failed selection gives nullopt, and a failed update gives false.
    if (selected != 0)
        return std::nullopt;
    // UserArgs holds references to the parameters; the braced temporary lives until fillUser
    // returns.
    fillUser(*userManager_, {UserID, UserName, UserPwd, UserFir, UserFirData, UserTemplateCount, UserRf1, UserRf2,
                             UserPrivilege, UserAuthenticationType});
    userManager_->UpdateUser(UserID);
    if (readError(userManager_->LastError()) != 0)
        return false;
    // Runs only after an update that returned code 0, and its own code is not read.
    userManager_->UserPostUpdate(UserID);
    return true;
}

bool cAcServer::User_DeleteUser(const QString& UserID) {
    return withReconnect([&] {
               userManager_->DeleteUser(UserID, true);
               return userManager_->LastError();
           }) == 0;
}

bool cAcServer::User_AddUserToTerminal(const QString& UserID, qint32 TerminalID) {
    return withReconnect([&] {
               terminalUserManager_->AddTerminalUser(TerminalID, UserID, 2, true);
               return terminalUserManager_->LastError();
           }) == 0;
}

bool cAcServer::User_RemoveTerminalUser(const QString& UserID, qint32 TerminalID) {
    return withReconnect([&] {
               terminalUserManager_->RemoveTerminalUser(TerminalID, UserID);
               return terminalUserManager_->LastError();
           }) == 0;
}

std::optional<bool> cAcServer::User_UpdateUserImage(const QString&, const QByteArray&) { return std::nullopt; }

// ---- authentication log

void cAcServer::setAuthLogDatabase(const QString& server, const QString& login, const QString& password) {
    capture_.setDatabase(server, login, password);
}

void cAcServer::setAuthLogFilter(const QString& companyCode, const QString& code4, const QString& terminalList) {
    capture_.setFilter(companyCode, code4, terminalList);
}

void cAcServer::setRealTimeIntervals(const AuthLogCapture::Intervals& intervals) { capture_.setIntervals(intervals); }

void cAcServer::StartRealTimeEvent() { capture_.start(); }

void cAcServer::StopRealTimeEvent() { capture_.stop(); }

std::shared_ptr<cAcServerLoginLogCOL> cAcServer::GetLoginLogList(const QDateTime& InicialDate, const QDateTime& EndDate,
                                                                 const QString& UserID) {
    const qint32 code = withReconnect([&] {
        logManager_->FromDate = InicialDate;
        logManager_->ToDate = EndDate;
        // The user filter is switched on only for a non-empty UserID, and the query is capped at
        // 30000 records.
        logManager_->FilterByUser = UserID.isEmpty() ? 0 : 1;
        if (!UserID.isEmpty())
            logManager_->FilterUserID = UserID;
        logManager_->LogFlag = 1;
        logManager_->LogLimit = 30000;
        logManager_->LoadLog();
        return logManager_->LastError();
    });
    if (code != 0)
        return nullptr;
    auto list = std::make_shared<cAcServerLoginLogCOL>();
    // LogIndex arrives as text, is parsed with leadingNumber and is truncated to qint32. The
    // terminal name comes from the cache, or stays empty for an unknown terminal. Event type 0 and
    // system log type -1 are fixed, and records are added without a key, so none is dropped as a
    // duplicate.
    for (const acsdk::LogItem& item : *logManager_) {
        const auto terminal = terminais_->Item(terminalKey(item.TerminalID));
        list->add(qint32(leadingNumber(item.LogIndex)), item.TerminalID, terminal ? terminal->TermName : QString(), 0,
                  acsdk::authTypeOfLogType(item.LogType), -1, qint16(item.FunctionKey), item.UserID, item.EventTime);
    }
    list->Sort();
    return list;
}

void cAcServer::objTerminalEvent_OnTerminalSyncStatus(qint32 terminal, qint32 status, qint32 done, qint32 total,
                                                      qint32) {
    constexpr qint32 kSyncFinished = 0x264;
    // Status is relayed only while the capture runs in real time.
    if (!capture_.realTime())
        return;
    // A report with done 0 emits progress 100 and then completion.
    if (done == 0) {
        emit TerminalSyncProgress(terminal, 100);
        emit TerminalSyncComplete(terminal);
    }
    // When done equals total, a status of kSyncFinished emits completion. Any other status with a
    // non-zero total emits progress from done / total, rounded half to even.
    if (total == done) {
        if (status == kSyncFinished)
            emit TerminalSyncComplete(terminal);
        else if (total != 0)
            emit TerminalSyncProgress(terminal, roundHalfEven(double(done) / total));
    }
}

} // namespace acserver
