#pragma once
// A table's structure as sp_help describes it, and the "Create Table" script
// that makes a copy of it under another name.
#include "platform/ado/Recordset.h"
#include <QString>
#include <vector>

namespace sql {

// One column of the source table, in sp_help's order.
struct ColumnDescription {
    QString name;
    QString type;
    qint16 length = 0; // characters for nchar/nvarchar, bytes otherwise; -1 for (max)
    qint16 precision = 0;
    qint16 scale = 0;
    bool nullable = true;
    QString defaultText; // the expression as sp_help shows it, e.g. "((0))"; empty when none
    bool identity = false;
    qint32 seed = 0;
    qint32 increment = 0;
    bool rowGuid = false;
    bool primaryKey = false; // the column alone is the primary key

    bool operator==(const ColumnDescription&) const = default;
};

// Reads the answer of "sp_help <table>" from its first result set on: the
// column list, the identity and row-GUID columns, and the constraint list
// (found by its columns, since sp_help leaves out the index and constraint
// sets of a table that has none). Raises ado::Exception when a set cannot be read.
std::vector<ColumnDescription> readTableDescription(const ado::RecordsetPtr& spHelp);

// The script that creates a table named destTable with these columns: one
// "Create Table" statement and, for a single-column key, its ALTER TABLE;
// statements separated by carriage returns. Constraint names are "PK_<dest>"
// and "DF_<dest>_<column>"; for a temporary table ("#...") tempTag goes between
// "PK"/"DF" and the "_", since such names must be unique across sessions.
// Constraint names longer than SQL Server's 128 characters are cut there.
QString createTableScript(const std::vector<ColumnDescription>& columns, const QString& destTable,
                          const QString& tempTag);

// A tag that no other call returns (32 hexadecimal digits), for createTableScript.
QString uniqueConstraintTag();

} // namespace sql
