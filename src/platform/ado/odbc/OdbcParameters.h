#pragma once
#include "OdbcApi.h"
#include "platform/ado/Types.h"
#include <deque>

namespace ado::odbc {

// Binds a command's parameters to a statement with SQLBindParameter and, once
// every result was read, writes the output values back. The buffers live here,
// so the binding must outlive the execution.
class ParameterBinding {
public:
    // Binds in the order given; the caller puts a return value first.
    ParameterBinding(SQLHSTMT stmt, const std::vector<Parameter*>& params);
    void readOutputs() const;

private:
    struct Slot {
        Parameter* param;
        SQLSMALLINT cType;
        QByteArray buffer;
        SQLLEN indicator;
    };
    void bind(SQLHSTMT stmt, SQLUSMALLINT number, Parameter& p);
    std::deque<Slot> slots_; // stable addresses: the driver keeps pointers into them
};

// "{call name(?,?)}" or "{? = call name(?)}" for a stored procedure. The name
// may hold letters, digits, _ @ # $, dots and brackets; anything else is refused.
QString procedureCall(const QString& name, const std::vector<Parameter>& params);

// The parameters in binding order: a return value first, then the others as given.
std::vector<Parameter*> bindingOrder(std::vector<Parameter>& params);

} // namespace ado::odbc
