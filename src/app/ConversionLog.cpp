/*
 * Keeps the run's trace in its own SQL Server database. prepare opens the log connection and
 * shapes the ConvLog table. InsertTelvaneLog writes one row per call and does nothing until
 * prepare has opened that connection, or after close.
 */
#include "ConversionLog.h"
#include "sql/CSql.h"
#include "util/EDiv.h"

bool ConversionLog::prepare(const ado::ConnectionPtr& connMaster, const QString& server, const QString& login,
                            const QString& password, qint32& errCode, QString& errDescription) {
    // An existing database makes this fail quietly; that is what lets a run be repeated.
    sharedEDiv().RunSQL(connMaster, "Create Database Telvane");
    connLog_ = ado::Connection::create();
    // The log connection gets a 600-second timeout. When it fails, CreateDBConnection fills
    // errCode and errDescription and the table is left alone.
    if (!sharedCSql().CreateDBConnection(connLog_, server, "Telvane", login, password, 600, errCode, errDescription, 0))
        return false;
    // The results of creating the table and its fields are not checked, so the same steps run
    // whether or not they already exist.
    sharedCSql().SQLCreateTable(connLog_, "ConvLog");
    sharedCSql().SQLAddField(connLog_, "ConvLog", "LogDate", "nvarchar (10) null");
    sharedCSql().SQLAddField(connLog_, "ConvLog", "LogText", "text null");
    sharedCSql().SQLAddField(connLog_, "ConvLog", "InvalidFPError", "smallint null");
    return true;
}

void ConversionLog::InsertTelvaneLog(QString& Text, qint16 InvalidFPError) {
    // With every apostrophe gone the text cannot leave its literal.
    Text.remove('\'');
    if (!connLog_ || connLog_->State() != ado::ObjectState::Open)
        return;
    // LogDate is filled by the server's GetDate(), and InvalidFPError goes in as a bare number.
    sharedEDiv().RunSQL(connLog_, "Insert Into ConvLog (LogDate, LogText, InvalidFPError) values (GetDate(), '" + Text +
                                      "', " + QString::number(InvalidFPError) + ")");
}

// Strips a copy, so the caller's constant text keeps its apostrophes.
void ConversionLog::InsertTelvaneLog(const QString& Text, qint16 InvalidFPError) {
    QString copy = Text;
    InsertTelvaneLog(copy, InvalidFPError);
}

// Only an open connection is closed, so close may follow a failed prepare or be called twice.
void ConversionLog::close() {
    if (connLog_ && connLog_->State() == ado::ObjectState::Open)
        connLog_->Close();
}
