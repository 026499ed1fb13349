#pragma once
// `acserver-sim probe`: checks a server through the SDK layer the way an
// installer does before a run; prints what it finds and the SDK's code and
// text of any failure.
#include <QString>
#include <QTextStream>

namespace sim {

struct ProbeRequest {
    QString host;
    int port = 7331;
    bool appMode = false;
    QString adminId;
    QString password;
    qint32 authType = 2;
};

// 0 when the administrator's login succeeded, 1 otherwise.
int runProbe(const ProbeRequest& request, QTextStream& out);

} // namespace sim
