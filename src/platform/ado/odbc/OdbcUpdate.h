#pragma once
#include "platform/ado/Types.h"
#include <QStringList>

namespace ado::odbc {

// The table a plain "SELECT ... FROM t [WHERE ...] [ORDER BY ...]" reads, or
// empty when the statement reads more than one table or is not of that shape.
QString singleSourceTable(const QString& sql);

// "[a].[b]" from "a.b" or "[a].[b]", with ']' doubled inside a part.
QString quoteName(const QString& name);

// An UPDATE of one row with its parameters in marker order.
struct UpdatePlan {
    QString sql;
    std::vector<Parameter> params;
};

// SET the changed columns; WHERE on keyColumns (base column names) when the
// result holds them all, else on the original values of every column that is
// not long. Raises when the base table or a changed column's origin is unknown.
UpdatePlan planUpdate(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                      const std::vector<bool>& changed, const QStringList& keyColumns);

} // namespace ado::odbc
