/*
 * Keeps a connection string without its password, opens a Session from the parsed settings, and
 * runs batches and transactions on it. session() is the gate that throws when the connection is
 * closed.
 */
#include "Connection.h"
#include "ConnectionString.h"
#include "Recordset.h"

namespace ado {

Connection::~Connection() = default;

// Password and its Pwd alias are moved into pendingPassword_ until Open. The stored string is
// rebuilt by toString, so "Server=a;Pwd=x" is stored as "Server=a" and x is held aside.
void Connection::setConnectionString(const QString& text) {
    ado::ConnectionString cs = ConnectionString::parse(text);
    if (cs.contains("Password")) {
        pendingPassword_ = cs.value("Password");
        cs.remove("Password");
    }
    connectionString_ = cs.toString();
}

// While open, answers from the session; while closed, from Initial Catalog or its Database alias
// in the string.
QString Connection::DefaultDatabase() const {
    if (session_)
        return session_->currentDatabase();
    return ado::ConnectionString::parse(connectionString_).value("Initial Catalog");
}

// Throws 3705 when already open. A non-empty argument replaces the stored string first.
void Connection::Open(const QString& connectionString, const QString& userId, const QString& password, long) {
    if (session_)
        throw Exception(3705, "Operation is not allowed when the object is open.");
    if (!connectionString.isEmpty())
        setConnectionString(connectionString);
    const ado::ConnectionString cs = ConnectionString::parse(connectionString_);
    ConnectParams p;
    p.server = cs.value("Data Source");
    p.database = cs.value("Initial Catalog");
    // Explicit arguments win over the string's User ID and the held-back password.
    p.user = userId.isEmpty() ? cs.value("User ID") : userId;
    p.password = password.isEmpty() ? pendingPassword_ : password;
    const QString integrated = cs.value("Integrated Security").toLower();
    // Integrated Security, or its alias Trusted_Connection, counts as on only for sspi, true or
    // yes, in any letter case.
    p.integratedSecurity = integrated == "sspi" || integrated == "true" || integrated == "yes";
    p.loginTimeoutSec = connectionTimeout_;
    p.workstation = cs.value("Workstation ID");
    p.application = cs.value("Application Name");
    // pendingPassword_ is cleared only after openSession returns, so if opening throws, the
    // password is kept for another Open.
    session_ = openSession(p);
    pendingPassword_.clear();
}

void Connection::Close() {
    if (!session_)
        throw Exception(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
    session_.reset();
}

Session& Connection::session() {
    if (!session_)
        throw Exception(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
    return *session_;
}

// Runs as adCmdText with no parameters, using the connection's own commandTimeout_.
RecordsetPtr Connection::Execute(const QString& commandText, qint64* recordsAffected, long options) {
    std::vector<Parameter> none;
    errors_.clear();
    BatchResult batch = session().execute(commandText, none, adCmdText, commandTimeout_);
    errors_ = batch.errors();
    if (recordsAffected)
        *recordsAffected = batch.rowsAffected;
    if (options != adOptionUnspecified && (options & adExecuteNoRecords)) {
        batch.raiseFirstError(0, batch.statements.size());
        return nullptr;
    }
    // shared_from_this needs the connection to be owned by a shared_ptr, which create() ensures
    // because the constructor is private.
    return Recordset::fromBatch(shared_from_this(), std::move(batch), adOpenForwardOnly, adLockReadOnly);
}

void Connection::BeginTrans() { session().beginTransaction(); }
void Connection::CommitTrans() { session().commitTransaction(); }
void Connection::RollbackTrans() { session().rollbackTransaction(); }

} // namespace ado
