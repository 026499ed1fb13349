/*
 * Creates an embedded site in a temporary directory with a chosen sa password and opens
 * connections to it by building provider connection strings. The directory, and so the site, is
 * removed when the object is destroyed.
 */
#include "TempSite.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Error.h"
#include "platform/ado/embedded/EmbeddedProvider.h"

namespace testsupport {

TempSite::TempSite(QString saPassword) : password_(std::move(saPassword)) {
    if (!dir_.isValid())
        throw ado::Exception(ado::errc::InvalidArgument, "cannot make a temporary directory");
    ado::embedded::createSite(dir_.path(), password_);
}

QString TempSite::connectionString(const QString& database, const QString& user) const {
    ado::ConnectionString cs;
    cs.set("Provider", "SQLOLEDB.1");
    cs.set("Persist Security Info", "False");
    cs.set("User ID", user);
    cs.set("Initial Catalog", database);
    cs.set("Data Source", server());
    return cs.toString();
}

// Signs in as sa with the password the site was made with.
ado::ConnectionPtr TempSite::connect(const QString& database) const { return connect(database, "sa", password_); }

ado::ConnectionPtr TempSite::connect(const QString& database, const QString& user, const QString& password) const {
    auto conn = ado::Connection::create();
    conn->Open(connectionString(database, user), {}, password);
    return conn;
}

void TempSite::createDatabase(const QString& name) const {
    // Doubling ']' keeps the name inside the brackets: "a]b" becomes [a]]b].
    connect()->Execute("Create Database [" + QString(name).replace("]", "]]") + "]", nullptr, ado::adExecuteNoRecords);
}

} // namespace testsupport
