#pragma once
#include "platform/ado/Types.h"
#include <QHash>
#include <QStringList>

namespace ado::odbc {

// The table a plain "SELECT ... FROM t [WHERE ...] [ORDER BY ...]" reads, or
// empty when the statement reads more than one table or is not of that shape.
QString singleSourceTable(const QString& sql);

// Names the base table and column of every result column that a plain
// single-table SELECT reads straight from its table ("*" or a bare column
// name), whatever the driver reported. SQL Server names the table only for
// text, ntext and image columns, so the statement is the one reliable source.
// Expressions and aliases are left as the driver described them.
void markBaseColumns(ResultTable& table, const QString& sql);

// "[a].[b]" from "a.b" or "[a].[b]", with ']' doubled inside a part.
QString quoteName(const QString& name);

// What the catalog says about a table that is being updated.
struct TableFacts {
    QStringList keyColumns;               // primary key columns; empty when the table has none
    QHash<QString, QString> declarations; // lower-case column name -> "datetime", "numeric(18,4)", ...
    bool sqlServerDialect = true;         // UPDATE TOP (n) and CAST(... AS varbinary(max)) are understood
};

// The declaration of a column from what SQLColumns reports (TYPE_NAME, COLUMN_SIZE,
// DECIMAL_DIGITS); empty for the types that cannot be compared (text, ntext, image).
QString declarationOf(const QString& typeName, qint64 columnSize, int decimalDigits);

// An UPDATE of one row with its parameters in marker order.
struct UpdatePlan {
    QString sql;
    std::vector<Parameter> params;
};

// SET the changed columns; WHERE on the key when the result holds all of it,
// else on the original values of every column, each compared in its column's
// declared type (text, ntext and image through their (max) counterparts, which
// only SQL Server's dialect allows), and then only the first matching row (rows
// that agree in every value cannot be told apart). Raises when the base table
// or a changed column's origin is unknown.
UpdatePlan planUpdate(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                      const std::vector<bool>& changed, const TableFacts& facts);

} // namespace ado::odbc
