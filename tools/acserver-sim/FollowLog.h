#pragma once
// `acserver-sim follow-log`: follows a service's authentication log the way
// a client application captures it (cAcServer's real-time events) and prints
// each authentication as it arrives, so that an installer can see that the
// terminals report.
#include <QDateTime>
#include <QString>
#include <QTextStream>

namespace sim {

struct FollowRequest {
    QString host;
    int port = 7331;
    QString adminId;       // for the terminal names; empty: names are not shown
    QString adminPassword; // never printed
    QString sqlServer;
    QString sqlLogin;
    QString sqlPassword; // never printed
    QString companyCode; // with code4: only those users; both empty: every user
    QString code4;
    QString terminals; // "1;5;" or empty for every terminal
    int intervalMs = 1000;
    int count = 0; // stop after that many events; 0: until stopped
};

// Runs the application's event loop until `count` events arrived or *stop is
// set (polled); 0 on a normal end, 1 when the access server refused the login.
int runFollowLog(const FollowRequest& request, QTextStream& out, const volatile int* stop);

// One printed line: time, terminal (and name), user, authentication type, function key, log index.
QString followLine(qint32 logIndex, qint32 terminalId, const QString& terminalName, qint32 authType, qint16 functionKey,
                   const QString& userId, const QDateTime& when);

} // namespace sim
