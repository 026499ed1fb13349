/*
 * Turns T-SQL type declarations into SqlType values and answers, from the lower-case name plus
 * length, precision and scale, what other code needs to know about them: the translation Kind of a
 * type or of a bound value, the SQLite column affinity to write, and the sizes and codes reported
 * to ADO and in sp_help and sp_columns metadata. make is the one place that folds aliases and
 * fills in default sizes, so the other members only need to compare canonical spellings. One table
 * of fixed-size facts feeds storage and display precision and scale. The ADO and ODBC mappings
 * keep their own tables, and a name missing from them falls back to variable-length Unicode codes.
 */
#include "SqlType.h"

namespace ado::embedded {

namespace {
// Size reported for text, image and every max-length type in the ADO and column metadata: the
// largest signed 32-bit value.
constexpr qint64 kMaxLong = 2147483647;

// The comparison is exact and case-sensitive, so it only matches names already lower-cased the way
// make stores them.
bool oneOf(const QString& n, std::initializer_list<const char*> names) {
    for (const char* x : names)
        if (n == QLatin1String(x))
            return true;
    return false;
}
} // namespace

// Bool counts as Number and a QDate is handled like a QDateTime; an invalid QVariant or any other
// type id gives Unknown.
Kind kindOfValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate: return Kind::DateTime;
    case QMetaType::QString: return Kind::Text;
    case QMetaType::QByteArray: return Kind::Binary;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return Kind::Number;
    default: return Kind::Unknown;
    }
}

// Aliases are folded before the size checks, so sysname becomes nvarchar(128) whatever a held. The
// result is nullopt for a name not listed below or for sizes out of range.
std::optional<SqlType> SqlType::make(const QString& rawName, std::optional<int> a, std::optional<int> b) {
    SqlType t;
    t.name = rawName.toLower();
    if (t.name == "sysname") {
        t.name = "nvarchar";
        a = 128;
    }
    if (t.name == "integer")
        t.name = "int";
    if (t.name == "dec")
        t.name = "decimal";
    if (t.name == "double")
        t.name = "float";
    if (oneOf(t.name, {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"})) {
        t.length = a.value_or(1);
        // Accepts 1 to 8000, or -1 for max; varchar(0) and varchar(8001) are rejected, and a bare
        // varchar gets length 1.
        if (t.length == 0 || t.length < -1 || t.length > 8000)
            return std::nullopt;
    } else if (oneOf(t.name, {"numeric", "decimal"})) {
        t.precision = a.value_or(18);
        t.scale = b.value_or(0);
        // Scale may equal precision, as in numeric(5,5), but not exceed it; a bare numeric becomes
        // numeric(18,0).
        if (t.precision < 1 || t.precision > 38 || t.scale < 0 || t.scale > t.precision)
            return std::nullopt;
    } else if (t.name == "money") {
        t.precision = 19;
        t.scale = 4;
    } else if (t.name == "smallmoney") {
        t.precision = 10;
        t.scale = 4;
    } else if (t.name == "float") {
        // A requested precision up to 24 gives real, and anything larger or none gives float with
        // 53: float(10) becomes real, float(30) stays float.
        t.precision = a.value_or(53) <= 24 ? 24 : 53;
        if (t.precision == 24)
            t.name = "real";
    } else if (!oneOf(t.name, {"text", "ntext", "image", "int", "smallint", "tinyint", "bigint", "bit", "real",
                               "datetime", "smalldatetime", "uniqueidentifier", "timestamp"})) {
        return std::nullopt;
    }
    return t;
}

bool SqlType::isCharacter() const { return oneOf(name, {"char", "varchar", "nchar", "nvarchar", "text", "ntext"}); }
bool SqlType::isUnicode() const { return oneOf(name, {"nchar", "nvarchar", "ntext"}); }
// length == -1 covers varchar(max), nvarchar(max) and varbinary(max).
bool SqlType::isLong() const { return oneOf(name, {"text", "ntext", "image"}) || length == -1; }
bool SqlType::isBinary() const { return oneOf(name, {"binary", "varbinary", "image", "timestamp"}); }
bool SqlType::isInteger() const { return oneOf(name, {"tinyint", "smallint", "int", "bigint"}); }
bool SqlType::isExactNumeric() const { return oneOf(name, {"numeric", "decimal", "money", "smallmoney"}); }
bool SqlType::isDateTime() const { return name == "datetime" || name == "smalldatetime"; }

// uniqueidentifier is treated as text and timestamp as binary; everything left, including bit and
// money, is Number.
Kind SqlType::kind() const {
    if (isCharacter() || name == "uniqueidentifier")
        return Kind::Text;
    if (isBinary())
        return Kind::Binary;
    if (isDateTime())
        return Kind::DateTime;
    return Kind::Number;
}

namespace {

// The facts of the types whose size is fixed: storage bytes, and precision and scale as
// sp_help shows them (-1 for none).
struct FixedTypeFacts {
    const char* name;
    int storage;
    int precision;
    int scale;
};
// Searched linearly by name. numeric and decimal are left out because their storage depends on
// precision.
const FixedTypeFacts kFixedTypes[] = {
    {"tinyint", 1, 3, 0},
    {"smallint", 2, 5, 0},
    {"int", 4, 10, 0},
    {"bigint", 8, 19, 0},
    {"bit", 1, 1, 0},
    {"real", 4, 24, -1},
    {"float", 8, 53, -1},
    {"money", 8, 19, 4},
    {"smallmoney", 4, 10, 4},
    {"datetime", 8, -1, -1},
    {"smalldatetime", 4, -1, -1},
    {"uniqueidentifier", 16, -1, -1},
    {"timestamp", 8, -1, -1},
};

const FixedTypeFacts* fixedFacts(const QString& name) {
    for (const FixedTypeFacts& f : kFixedTypes)
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// Turns the table's -1 marker into "none".
std::optional<int> unlessNegative(int v) { return v < 0 ? std::nullopt : std::optional<int>(v); }

} // namespace

std::optional<int> SqlType::fixedStorage() const {
    if (const FixedTypeFacts* f = fixedFacts(name))
        return f->storage;
    if (name == "numeric" || name == "decimal")
        return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
    return std::nullopt;
}

int SqlType::storageLength() const {
    if (const auto fixed = fixedStorage())
        return *fixed;
    if (name == "text" || name == "ntext" || name == "image")
        return 16;
    // Unicode types count two bytes per character: nvarchar(10) gives 20, varchar(max) gives -1.
    return length < 0 ? -1 : length * (isUnicode() ? 2 : 1);
}

// float and real report 24 and 53 bits; the date types and uniqueidentifier report none because
// their table precision is -1.
std::optional<int> SqlType::displayPrecision() const {
    if (const FixedTypeFacts* f = fixedFacts(name))
        return unlessNegative(f->precision);
    return name == "numeric" || name == "decimal" ? std::optional<int>(precision) : std::nullopt;
}

std::optional<int> SqlType::displayScale() const {
    if (const FixedTypeFacts* f = fixedFacts(name))
        return unlessNegative(f->scale);
    return name == "numeric" || name == "decimal" ? std::optional<int>(scale) : std::nullopt;
}

// The name is the one make stored, so a float(10) declaration prints as real.
QString SqlType::declaration() const {
    if (oneOf(name, {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"}))
        return name + '(' + (length == -1 ? QString("max") : QString::number(length)) + ')';
    if (oneOf(name, {"numeric", "decimal"}))
        return name + '(' + QString::number(precision) + ',' + QString::number(scale) + ')';
    return name;
}

// Dates are stored as TEXT. Exact numerics get INTEGER only with scale 0, so numeric(18,0) is
// INTEGER while numeric(18,2) and money (scale 4) fall through to NUMERIC.
QString SqlType::sqliteAffinity() const {
    if (isCharacter() || name == "uniqueidentifier")
        return "TEXT";
    if (isBinary())
        return "BLOB";
    if (isDateTime())
        return "TEXT";
    if (isInteger() || name == "bit" || (isExactNumeric() && scale == 0))
        return "INTEGER";
    if (name == "float" || name == "real")
        return "REAL";
    return "NUMERIC";
}

DataType SqlType::adoType() const {
    static const std::pair<const char*, DataType> map[] = {
        {"char", adChar},
        {"varchar", adVarChar},
        {"text", adLongVarChar},
        {"nchar", adWChar},
        {"nvarchar", adVarWChar},
        {"ntext", adLongVarWChar},
        {"binary", adBinary},
        {"varbinary", adVarBinary},
        {"image", adLongVarBinary},
        {"timestamp", adBinary},
        {"int", adInteger},
        {"smallint", adSmallInt},
        {"tinyint", adTinyInt},
        {"bigint", adBigInt},
        {"bit", adBoolean},
        {"numeric", adNumeric},
        {"decimal", adNumeric},
        {"money", adCurrency},
        {"smallmoney", adCurrency},
        {"float", adDouble},
        {"real", adSingle},
        {"datetime", adDBTimeStamp},
        {"smalldatetime", adDBTimeStamp},
        {"uniqueidentifier", adGUID},
    };
    // A -1 length turns varchar into adLongVarChar, nvarchar into adLongVarWChar and varbinary
    // into adLongVarBinary. A name not in the table reports adVarWChar.
    for (const auto& [n, t] : map)
        if (name == QLatin1String(n)) {
            if (length == -1)
                return t == adVarChar ? adLongVarChar : t == adVarWChar ? adLongVarWChar : adLongVarBinary;
            return t;
        }
    return adVarWChar;
}

// Character and binary types report their declared length in characters or bytes, not doubled for
// nchar. numeric and decimal always report 19 whatever their precision.
qint64 SqlType::adoDefinedSize() const {
    if (name == "text" || name == "image" || length == -1)
        return kMaxLong;
    if (name == "ntext")
        return 1073741823;
    if (oneOf(name, {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"}))
        return length;
    if (name == "int" || name == "real" || name == "smallmoney" || name == "smalldatetime")
        return 4;
    if (name == "smallint" || name == "bit")
        return 2;
    if (name == "tinyint")
        return 1;
    if (name == "bigint" || name == "float" || name == "money" || name == "datetime" || name == "timestamp")
        return 8;
    if (name == "uniqueidentifier")
        return 16;
    return 19; // numeric, decimal
}

// float and real report 15 and 7 decimal digits, not the 53 and 24 bits that displayPrecision
// gives. Types with no precision report 255.
int SqlType::adoPrecision() const {
    if (isExactNumeric())
        return precision;
    if (name == "int")
        return 10;
    if (name == "smallint")
        return 5;
    if (name == "tinyint")
        return 3;
    if (name == "bigint")
        return 19;
    if (name == "float")
        return 15;
    if (name == "real")
        return 7;
    if (name == "datetime")
        return 23;
    if (name == "smalldatetime")
        return 16;
    return 255;
}

// ODBC 2 type codes. A -1 length maps varchar 12 to -1, nvarchar -9 to -10 and varbinary -3 to -4;
// unknown names report 12.
int SqlType::odbcType() const {
    static const std::pair<const char*, int> map[] = {
        {"char", 1},
        {"varchar", 12},
        {"text", -1},
        {"nchar", -8},
        {"nvarchar", -9},
        {"ntext", -10},
        {"binary", -2},
        {"varbinary", -3},
        {"image", -4},
        {"timestamp", -2},
        {"int", 4},
        {"smallint", 5},
        {"tinyint", -6},
        {"bigint", -5},
        {"bit", -7},
        {"numeric", 2},
        {"decimal", 3},
        {"money", 3},
        {"smallmoney", 3},
        {"float", 6},
        {"real", 7},
        {"datetime", 11},
        {"smalldatetime", 11},
        {"uniqueidentifier", -11},
    };
    for (const auto& [n, t] : map)
        if (name == QLatin1String(n))
            return length == -1 ? (t == 12 ? -1 : t == -9 ? -10 : -4) : t;
    return 12;
}

// uniqueidentifier reports 36 and bit 1; remaining numbers and dates defer to adoPrecision, so
// float gives 15.
qint64 SqlType::columnPrecision() const {
    if (name == "text" || name == "image" || length == -1)
        return kMaxLong;
    if (name == "ntext")
        return 1073741823;
    if (oneOf(name, {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"}))
        return length;
    if (name == "uniqueidentifier")
        return 36;
    if (name == "timestamp")
        return 8;
    if (name == "bit")
        return 1;
    return adoPrecision();
}

// In bytes: nvarchar(10) gives 20 and numeric(10,2) gives 12 (precision + 2); money gives 21 and
// smallmoney 12. int, float and the rest fall back to adoDefinedSize, e.g. int 4 and float 8.
qint64 SqlType::columnLength() const {
    if (name == "text" || name == "image" || length == -1)
        return kMaxLong;
    if (name == "ntext")
        return 2147483646;
    if (name == "nchar" || name == "nvarchar")
        return 2 * qint64(length);
    if (oneOf(name, {"char", "varchar", "binary", "varbinary"}))
        return length;
    if (isExactNumeric())
        return name == "money" ? 21 : name == "smallmoney" ? 12 : precision + 2;
    if (name == "datetime")
        return 16;
    if (name == "bit" || name == "tinyint")
        return 1;
    return adoDefinedSize();
}

// datetime reports scale 3 and smalldatetime 0. Character, binary, float, real and
// uniqueidentifier report none.
std::optional<int> SqlType::columnScale() const {
    if (isExactNumeric())
        return scale;
    if (isInteger() || name == "bit")
        return 0;
    if (name == "datetime")
        return 3;
    if (name == "smalldatetime")
        return 0;
    return std::nullopt;
}

// Every numeric type, float and real included, reports base 10; all others report none.
std::optional<int> SqlType::radix() const {
    if (isExactNumeric() || isInteger() || name == "float" || name == "real")
        return 10;
    return std::nullopt;
}

// Nullable numbers share one code per family, e.g. 38 for all four integer types and 109 for float
// and real, while non-nullable ones get a code per type. bit and the character and binary types
// ignore nullable; varchar and nvarchar both give 39, which is also the answer for unknown names.
int SqlType::ssDataType(bool nullable) const {
    if (name == "int" || name == "smallint" || name == "tinyint" || name == "bigint")
        return nullable ? 38 : name == "int" ? 56 : name == "smallint" ? 52 : name == "tinyint" ? 48 : 127;
    if (name == "bit")
        return 50;
    if (name == "numeric")
        return nullable ? 108 : 63;
    if (name == "decimal")
        return nullable ? 106 : 55;
    if (name == "money" || name == "smallmoney")
        return nullable ? 110 : (name == "money" ? 60 : 122);
    if (name == "float" || name == "real")
        return nullable ? 109 : (name == "float" ? 62 : 59);
    if (name == "datetime" || name == "smalldatetime")
        return nullable ? 111 : (name == "datetime" ? 61 : 58);
    if (name == "char" || name == "nchar")
        return 47;
    if (name == "varchar" || name == "nvarchar")
        return 39;
    if (name == "text" || name == "ntext")
        return 35;
    if (name == "binary" || name == "timestamp")
        return 45;
    if (name == "varbinary")
        return 37;
    if (name == "image")
        return 34;
    return 39;
}

} // namespace ado::embedded
