#pragma once
// Closing what an operation opened, on every path: a failure to close is not
// the caller's concern once the operation has its answer.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace sqlclose {

inline void closeQuietly(const ado::ConnectionPtr& conn) {
    try {
        if (conn && conn->State() == ado::ObjectState::Open)
            conn->Close();
    } catch (const ado::Exception&) {
    }
}

inline void closeQuietly(const ado::RecordsetPtr& rs) {
    try {
        if (rs && rs->State() == ado::ObjectState::Open)
            rs->Close();
    } catch (const ado::Exception&) {
    }
}

// Closes the connection when the scope ends, however it ends.
class CloseOnExit {
public:
    explicit CloseOnExit(ado::ConnectionPtr conn) : conn_(std::move(conn)) {}
    ~CloseOnExit() { closeQuietly(conn_); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    ado::ConnectionPtr conn_;
};

} // namespace sqlclose
