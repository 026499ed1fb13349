/*
 * Builds parameters and runs the command text on the active connection's session, sharing that
 * connection's Errors list and timeouts.
 */
#include "Command.h"

namespace ado {

Parameter Command::CreateParameter(const QString& name, DataType type, ParameterDirection direction, qint64 size,
                                   const QVariant& value) const {
    return Parameter{name, type, direction, size, value};
}

// Names match case-insensitively, and the first match wins when names repeat. The returned
// reference stays valid only until params_ grows.
Parameter& Command::Parameters(const QString& name) {
    for (auto& p : params_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw Exception(errc::ItemNotFound,
                    "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

RecordsetPtr Command::Execute(qint64* recordsAffected, long options) {
    if (!conn_ || conn_->State() != ObjectState::Open)
        throw Exception(3709, "The connection cannot be used to perform this operation. It is either closed or "
                              "invalid in this context.");
    // A negative timeout of the command's own means the connection's CommandTimeout is used; zero
    // is passed through as it is.
    const int timeout = timeout_ >= 0 ? timeout_ : conn_->CommandTimeout();
    // Cleared before the call, so if execute throws, no earlier messages remain.
    conn_->errors_.clear();
    BatchResult batch = conn_->session().execute(text_, params_, type_, timeout);
    conn_->errors_ = batch.errors();
    if (recordsAffected)
        *recordsAffected = batch.rowsAffected;
    // With adExecuteNoRecords, the first statement error is thrown here and nullptr is returned.
    // errors_ and recordsAffected are already set by then.
    if (options != adOptionUnspecified && (options & adExecuteNoRecords)) {
        batch.raiseFirstError(0, batch.statements.size());
        return nullptr;
    }
    return Recordset::fromBatch(conn_, std::move(batch), adOpenForwardOnly, adLockReadOnly);
}

} // namespace ado
