#pragma once
// One qualifying source database: the columns the service needs, every stored
// template converted by fidrelo, and the configuration row pointed at the new server.
#include "ProcessLauncher.h"
#include "RunEnvironment.h"
#include "SourceKind.h"

class SourcePreparation {
public:
    SourcePreparation(RunEnvironment& env, const QString& database, int databaseNumber, int databaseCount);
    void run();

    // The ten-field parameter string of fidrelo (field 3, the password, stays
    // empty: fidrelo reads it from its standard input).
    static QString fidreloParameters(const QString& database, const SourceKind& kind, bool configuration,
                                     const QString& key = {});

private:
    void addColumns();
    LaunchResult convert(bool configuration, const QString& key = {});
    void updateConfigurationRow();
    QStringList employeeKeys();

    RunEnvironment& env_;
    QString database_;
    const SourceKind& kind_;
    int databaseNumber_;
    int databaseCount_;
};
