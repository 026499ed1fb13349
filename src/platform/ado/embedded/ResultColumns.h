#pragma once
// The column descriptions of the result sets the system procedures send.
#include "platform/ado/Types.h"

namespace ado::embedded {

inline ColumnInfo column(const QString& name, DataType type, qint64 size, bool nullable = true) {
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.definedSize = size;
    c.nullable = nullable;
    return c;
}

inline ColumnInfo sysname(const QString& name, bool nullable = true) { return column(name, adVarWChar, 128, nullable); }
inline ColumnInfo smallint(const QString& name) { return column(name, adSmallInt, 2); }
inline ColumnInfo integer(const QString& name) { return column(name, adInteger, 4); }

} // namespace ado::embedded
