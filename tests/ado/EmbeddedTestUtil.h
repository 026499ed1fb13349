#pragma once
// Small helpers shared by the embedded server's tests.
#include "platform/ado/Command.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "support/TempSite.h"
#include <functional>
#include <gtest/gtest.h>

namespace embeddedtest {

// Runs f and returns the number of the ado::Exception it raised (0 when none).
inline int errorNumber(const std::function<void()>& f, QString* text = nullptr) {
    try {
        f();
    } catch (const ado::Exception& e) {
        if (text)
            *text = e.description();
        return e.number();
    }
    return 0;
}

inline void exec(const ado::ConnectionPtr& c, const QString& sql) { c->Execute(sql, nullptr, ado::adExecuteNoRecords); }

// The first field of the first row of a query.
inline QVariant scalar(const ado::ConnectionPtr& c, const QString& sql) {
    auto rs = c->Execute(sql);
    if (!rs || rs->State() != ado::ObjectState::Open || rs->Eof())
        return {};
    return rs->Fields(0).Value();
}

// A table made the way the product makes its tables: the key column first,
// then each column added on its own.
inline void makeStandardTable(const ado::ConnectionPtr& c, const QString& table) {
    exec(c, " create table " + table + " ( NumRegisto numeric (18,0) identity (1,1) not null )");
    exec(c, "ALTER TABLE [dbo].[" + table + "] WITH NOCHECK ADD  CONSTRAINT [PK_" + table +
                "] PRIMARY KEY  NONCLUSTERED  ( [NumRegisto] )  ON [PRIMARY]");
}

inline std::vector<QString> fieldNames(const ado::RecordsetPtr& rs) {
    std::vector<QString> names;
    for (int i = 0; i < rs->FieldCount(); ++i)
        names.push_back(rs->Fields(i).Name());
    return names;
}

} // namespace embeddedtest
