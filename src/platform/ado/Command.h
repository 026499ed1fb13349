/*
 * Declares Command, which holds a statement's text, type, timeout and parameters and runs them on
 * a Connection. As Connection's friend, its Execute reaches the connection's errors_ directly.
 */
#pragma once
#include "Connection.h"
#include "Recordset.h"

namespace ado {

// A statement or stored procedure with parameters ("adodb.command").
class Command {
public:
    ConnectionPtr ActiveConnection() const { return conn_; }
    void setActiveConnection(ConnectionPtr conn) { conn_ = std::move(conn); }
    QString CommandText() const { return text_; }
    void setCommandText(const QString& text) { text_ = text; }
    CommandTypeEnum CommandType() const { return type_; }
    void setCommandType(CommandTypeEnum type) { type_ = type; }
    int CommandTimeout() const { return timeout_; }
    void setCommandTimeout(int seconds) { timeout_ = seconds; }

    Parameter CreateParameter(const QString& name, DataType type, ParameterDirection direction = adParamInput,
                              qint64 size = 0, const QVariant& value = {}) const;
    // Returns the live list, so callers may add, remove or edit parameters in place.
    std::vector<Parameter>& Parameters() { return params_; }
    Parameter& Parameters(const QString& name); // raises when absent
    // CreateParameter only builds a Parameter; it joins the command only through this call or the
    // Parameters() list.
    void appendParameter(Parameter p) { params_.push_back(std::move(p)); }

    // options: adExecuteNoRecords (128) gives nullptr.
    RecordsetPtr Execute(qint64* recordsAffected = nullptr, long options = adOptionUnspecified);

private:
    // Must be set and open when Execute runs, otherwise Execute throws 3709.
    ConnectionPtr conn_;
    QString text_;
    CommandTypeEnum type_ = adCmdText;
    int timeout_ = -1; // -1: the connection's CommandTimeout
    std::vector<Parameter> params_;
};

} // namespace ado
