#pragma once
// The run's trace: database Telvane, table ConvLog, one row per step.
#include "platform/ado/Connection.h"
#include <QString>

class ConversionLog {
public:
    // Creates the database, opens connLog and makes sure of the table and its
    // columns. False when connLog does not open (errCode / errDescription say why).
    bool prepare(const ado::ConnectionPtr& connMaster, const QString& server, const QString& login,
                 const QString& password, qint32& errCode, QString& errDescription);

    // Writes one line; removes the apostrophes of Text in place. A failed insert is lost silently.
    void InsertTelvaneLog(QString& Text, qint16 InvalidFPError = 0);
    void InsertTelvaneLog(const QString& Text, qint16 InvalidFPError = 0);

    ado::ConnectionPtr connection() const { return connLog_; }
    void close();

private:
    ado::ConnectionPtr connLog_;
};
