#pragma once
// The real-time capture of the authentication log: three timers read the new
// rows of Ardun_AuthLog in the database "NitgenAccessManager" into a buffer,
// hand each one over once, and delete the rows handed over. Runs on the
// thread that owns it; the host connects to `delivered`.
#include "cAcServerLoginLog.h"
#include "cAcServerTerm.h"
#include "platform/ado/Connection.h"
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace acserver {

class AuthLogCapture : public QObject {
    Q_OBJECT
public:
    struct Intervals {
        int loadMs = 1000;  // tmrLoadEvent: read new rows
        int fireMs = 200;   // tmrFire: deliver the buffer (started by each load)
        int cleanMs = 2000; // tmrLimpaLogins: delete delivered rows
    };

    // terminals gives the session's current terminal cache, for the names.
    explicit AuthLogCapture(std::function<std::shared_ptr<cAcServerTermCOL>()> terminals, QObject* parent = nullptr);
    ~AuthLogCapture() override;

    // The login of the database connection; the password is kept in memory only.
    void setDatabase(const QString& server, const QString& login, const QString& password);
    // The rows' user IDs start with companyCode (one character) and code4 (four),
    // both empty: every user; terminalList holds decimal IDs each followed by ";"
    // (empty: every terminal).
    void setFilter(const QString& companyCode, const QString& code4, const QString& terminalList);
    void setIntervals(const Intervals& intervals);

    void start(); // StartRealTimeEvent
    void stop();  // StopRealTimeEvent: buffered records stay
    bool realTime() const { return realTime_; }
    QDateTime startTime() const { return startTime_; }
    const cAcServerLoginLogCOL& buffer() const { return buffer_; }

    // One tick of each timer, also for hosts that drive the capture themselves.
    void loadTick();
    void fireTick();
    void cleanTick();

signals:
    void delivered(const acserver::cAcServerLoginLog& record);

private:
    bool openDatabase();
    void showConnectionFailure(qint32 code, const QString& text);
    // " Where <filter> and <condition>" with the filter's values, shared by the select and the purge.
    QString whereClause(std::vector<QVariant>& values, const QString& condition) const;
    void purgeOlderThanStart();
    bool deleteRows(const std::vector<qint32>& logIndexes);

    std::function<std::shared_ptr<cAcServerTermCOL>()> terminals_;
    cAcServerLoginLogCOL buffer_;
    ado::ConnectionPtr conn_;
    QString server_;
    QString login_;
    QString password_;
    QString companyCode_;
    QString code4_;
    std::vector<qint32> terminalIds_;
    bool terminalFilter_ = false;
    bool realTime_ = false;
    bool firstLoadDone_ = false;
    QDateTime startTime_;
    bool busy_ = false;
    bool failureShown_ = false;
    QTimer tmrLoadEvent_;
    QTimer tmrFire_;
    QTimer tmrLimpaLogins_;
};

// The whole terminal IDs of a list such as "1;11;": pieces that are not whole
// numbers name no terminal and are left out.
std::vector<qint32> terminalIdsOfList(const QString& terminalList);

} // namespace acserver
