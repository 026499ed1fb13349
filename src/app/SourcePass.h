#pragma once
// The source pass: list the payroll and time-attendance databases, keep those
// that belong to a working access server, take its settings from them, and
// hand each one on as soon as it qualifies (the run prepares it; a rehearsal
// only reads it).
#include "RunEnvironment.h"
#include "SourceKind.h"
#include <functional>
#include <vector>

// The payroll and time-attendance databases of the server, in the server's order.
QStringList candidateDatabases(const ado::ConnectionPtr& connMaster);

// The access server's settings as one configuration row holds them.
struct ConfigurationRow {
    bool present = false; // false: the configuration table has no row
    QString address;
    qint16 port = 0;
    QString adminPassword; // deciphered; never logged
    qint16 adminAuthType = 0;
    QString adminRf1;
    QString adminRf2;
};
// Reads the first configuration row of an open source database.
ConfigurationRow readConfigurationRow(const ado::ConnectionPtr& conn, const SourceKind& kind);

// Whether a database qualified, and why not.
struct SourceVerdict {
    QString database;
    bool qualifies = false;
    QString why; // empty when it qualifies
};

class SourcePass {
public:
    // What is done with a qualifying database while connSource is open on it.
    using Handler = std::function<void(RunEnvironment& env, const QString& database, int number, int count)>;

    // With no handler each qualifying database is prepared for the service.
    explicit SourcePass(RunEnvironment& env, Handler handler = {});
    void run();
    const std::vector<SourceVerdict>& verdicts() const { return verdicts_; }

private:
    // Reads the first configuration row into the context; true when the database qualifies.
    bool qualifies(const QString& database);
    bool accessServerAccepts();
    bool refuse(const QString& why);

    RunEnvironment& env_;
    Handler handler_;
    QString why_;
    std::vector<SourceVerdict> verdicts_;
};
