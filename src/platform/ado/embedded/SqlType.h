#pragma once
#include "platform/ado/Types.h"
#include <QString>
#include <optional>

namespace ado::embedded {

// What the translator knows about an expression's type before it runs.
enum class Kind { Unknown, Text, Number, DateTime, Binary };

// What a value handed in (a parameter, a variable's value) is, for the conversions applied to it.
Kind kindOfValue(const QVariant& v);

// A T-SQL data type as declared: nvarchar(10), numeric(18,0), image ...
struct SqlType {
    QString name;   // lower case: "nvarchar", "numeric", ...
    int length = 0; // characters or bytes for the string and binary types; -1 = max
    int precision = 0;
    int scale = 0;

    // Fills in the sizes a declaration leaves out (varchar = varchar(1), numeric = numeric(18,0)).
    static std::optional<SqlType> make(const QString& name, std::optional<int> a, std::optional<int> b);

    bool isCharacter() const; // char, varchar, nchar, nvarchar, text, ntext
    bool isUnicode() const;
    bool isLong() const; // text, ntext, image, (n)varchar(max), varbinary(max)
    bool isBinary() const;
    bool isInteger() const;      // tinyint .. bigint
    bool isExactNumeric() const; // numeric, decimal, money
    bool isDateTime() const;
    Kind kind() const;

    QString declaration() const; // "nvarchar(10)", "numeric(18,0)", "int"
    // The bytes a value takes: the fixed size of a number or date type, a decimal's by its precision;
    // nullopt for the character and binary types, whose values vary.
    std::optional<int> fixedStorage() const;
    int storageLength() const;                   // as sp_help's Length: fixed size, declared bytes, 16 for long types
    std::optional<int> displayPrecision() const; // as sp_help's Prec; none for character and date types
    std::optional<int> displayScale() const;
    QString sqliteAffinity() const; // the column type written into the SQLite schema
    DataType adoType() const;
    qint64 adoDefinedSize() const;
    int adoPrecision() const;

    // What sp_columns reports (ODBC 2 numbering, SQL Server's sizes).
    int odbcType() const;
    qint64 columnPrecision() const;
    qint64 columnLength() const;
    std::optional<int> columnScale() const;
    std::optional<int> radix() const;
    int ssDataType(bool nullable) const;
};

} // namespace ado::embedded
