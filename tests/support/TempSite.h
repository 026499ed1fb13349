#pragma once
// A temporary embedded site with a known sa password, removed with the object.
#include "platform/ado/Connection.h"
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TempSite {
public:
    explicit TempSite(QString saPassword = "Sa-Pass#1"); // raises ado::Exception when the site cannot be made
    TempSite(const TempSite&) = delete;
    TempSite& operator=(const TempSite&) = delete;

    QString dir() const { return dir_.path(); }
    QString server() const { return "embedded:" + dir_.path(); } // the name a connection string gives
    const QString& saPassword() const { return password_; }

    // "Provider=SQLOLEDB.1;...;User ID=<user>;Initial Catalog=<database>;Data Source=<server>" (no password).
    QString connectionString(const QString& database = "master", const QString& user = "sa") const;
    // An open connection as sa (or as user with password); raises ado::Exception.
    ado::ConnectionPtr connect(const QString& database = "master") const;
    ado::ConnectionPtr connect(const QString& database, const QString& user, const QString& password) const;
    void createDatabase(const QString& name) const; // "Create Database <name>" as sa

private:
    QTemporaryDir dir_;
    QString password_;
};

} // namespace testsupport
