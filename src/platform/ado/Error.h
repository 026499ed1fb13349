#pragma once
#include <QString>
#include <exception>
#include <string>

namespace ado {

// A failure as the server reports it: SQL Server's native number and text.
struct Error {
    qint32 number = 0;
    QString description;
    QString sqlState; // ODBC state where one exists, else empty
};

// Raised by the database layer's objects, the way the original components
// raised their errors; the classes above trap it and report by their results.
class Exception : public std::exception {
public:
    explicit Exception(Error e) : error_(std::move(e)), what_(error_.description.toStdString()) {}
    Exception(qint32 number, const QString& description) : Exception(Error{number, description, {}}) {}
    const Error& error() const noexcept { return error_; }
    qint32 number() const noexcept { return error_.number; }
    const QString& description() const noexcept { return error_.description; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Error error_;
    std::string what_;
};

// Numbers the layer itself raises (not the server's), kept apart from SQL Server's range.
namespace errc {
constexpr qint32 ObjectClosed = 3704;      // operation not allowed when the object is closed
constexpr qint32 NoCurrentRecord = 3021;   // EOF or BOF is true
constexpr qint32 ItemNotFound = 3265;      // no field of that name or position
constexpr qint32 InvalidArgument = 3001;   // arguments of the wrong type or out of range
constexpr qint32 ReadOnlyRecordset = 3251; // the recordset does not support updating
constexpr qint32 ProviderNotAvailable = 3706;
constexpr qint32 NetworkError = 11;                     // server unreachable (the number ODBC drivers report)
constexpr qint32 Timeout = -2147217871;                 // query time-out, as ADO reports it
constexpr qint32 PersistedFileUnreadable = -2147287038; // the file is missing or cannot be opened
constexpr qint32 PersistedFormatInvalid = -2147467259;  // not a result set in the XML persistence form
} // namespace errc

} // namespace ado
