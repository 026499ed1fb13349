#pragma once
// `acserver-sim auth`: makes a terminal of a running service record one
// authentication, as if the user had just identified there, so that a
// capture can be watched live.
#include <QString>
#include <QTextStream>

namespace sim {

struct AuthRequest {
    QString host;
    int port = 7331;
    QString adminId;
    QString password; // the administrator's, never printed
    QString userId;
    qint32 terminalId = 0;
    qint32 logType = 128; // fingerprint
    qint32 functionKey = 0;
};

// 0 when the service recorded it (its log index is printed), 1 otherwise.
int runAuth(const AuthRequest& request, QTextStream& out);

} // namespace sim
