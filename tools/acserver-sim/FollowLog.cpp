/*
 * Prints a running service's authentication log as cAcServer captures it in real time.
 * runFollowLog can log in as administrator for terminal names. It then points the capture at the
 * SQL database with the request's filter and intervals, and runs the Qt event loop. Each real-time
 * event becomes one followLine line, and the loop ends on the event count or the polled stop flag.
 */
#include "FollowLog.h"
#include "acserver/cAcServer.h"
#include <QCoreApplication>
#include <QTimer>

namespace sim {

QString followLine(qint32 logIndex, qint32 terminalId, const QString& terminalName, qint32 authType, qint16 functionKey,
                   const QString& userId, const QDateTime& when) {
    QString terminal = QStringLiteral("terminal ") + QString::number(terminalId);
    if (!terminalName.isEmpty())
        terminal += QStringLiteral(" (") + terminalName + u')';
    return QStringLiteral("%1  %2  user %3  auth %4  key %5  index %6")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), terminal, userId)
        .arg(authType)
        .arg(functionKey)
        .arg(logIndex);
}

int runFollowLog(const FollowRequest& r, QTextStream& out, const volatile int* stop) {
    acserver::cAcServer server;
    if (!r.adminId.isEmpty()) {
        // Login happens only with an administrator ID, and success is judged by Connected()
        // afterwards.
        server.AM_ConnectToServer(0, r.host, r.port);
        server.AM_CheckAdmin(r.adminId, r.adminPassword, false);
        if (!server.Connected()) {
            out << "LoginAdmin failed: " << server.ErrorDescription() << Qt::endl;
            return 1;
        }
        out << "Terminals known: " << server.Terminais()->Count() << Qt::endl;
    }
    server.setAuthLogDatabase(r.sqlServer, r.sqlLogin, r.sqlPassword);
    server.setAuthLogFilter(r.companyCode, r.code4, r.terminals);
    // With 1000 ms the intervals are 1000, 200 and 2000; the middle one is at least 1.
    server.setRealTimeIntervals({r.intervalMs, std::max(1, r.intervalMs / 5), r.intervalMs * 2});

    int seen = 0;
    QObject::connect(&server, &acserver::cAcServer::TerminalRealTimeEvent,
                     [&](qint32 index, qint32 terminal, const QString& name, qint32, qint32 authType, qint32,
                         qint16 functionKey, const QString& user, const QDateTime& when) {
                         out << followLine(index, terminal, name, authType, functionKey, user, when) << Qt::endl;
                         // With count 0 the short-circuit never increments `seen`, and only the
                         // stop flag ends the loop.
                         if (r.count > 0 && ++seen >= r.count)
                             QCoreApplication::quit();
                     });
    QTimer watch;
    // The flag is polled every 100 ms rather than waited on.
    QObject::connect(&watch, &QTimer::timeout, [stop] {
        if (*stop)
            QCoreApplication::quit();
    });
    watch.start(100);
    server.StartRealTimeEvent();
    server.RealTimeCapture().loadTick(); // fixes the start before the line below promises anything
    out << "Following the authentication log of " << r.sqlServer << " (Ctrl+C ends)" << Qt::endl;
    // Blocks until one of the quit calls above.
    QCoreApplication::exec();
    server.StopRealTimeEvent();
    return 0;
}

} // namespace sim
