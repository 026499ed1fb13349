#pragma once
// A settings file of the test's own with the ODBC keys it needs; the user's file is never touched.
#include <QString>
#include <QTemporaryDir>

namespace odbctest {

inline const QString kFreeTdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
inline const QString kSqliteOdbcLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class OdbcTestSettings {
public:
    // An empty driver leaves Odbc/Driver unset (the default applies); the same for attributes.
    explicit OdbcTestSettings(const QString& driver = {}, const QString& attributes = {});
    ~OdbcTestSettings(); // the file in use before is in use again
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace odbctest
