/*
 * Builds the tokens of a TDS server reply. Callers turn each ado::ColumnInfo into a ColumnDesc
 * with describeColumn, then pass the same column vector to colMetadata, browseInfo and row, so
 * column numbers, types and NULL handling agree across those tokens. Each TokenWriter method
 * appends one token to its single Writer buffer and returns the writer for chaining. Tokens with a
 * length field wrap their body in Writer::Length16, which fills in the length when the guard ends.
 * severityOf supplies the severity byte for an error number.
 */
#include "Tokens.h"
#include "platform/core/Variant.h"

namespace tds {

namespace {

// Bits of the 16-bit flags word written for each COLMETADATA column and each RETURNVALUE; they are
// OR-ed together, so each is a single distinct bit.
enum ColumnFlags : std::uint16_t {
    kFlagNullable = 0x0001,
    kFlagUpdatable = 0x0004,
    kFlagUpdatableUnknown = 0x0008,
    kFlagIdentity = 0x0010,
};

struct Severity {
    std::int32_t number;
    std::uint8_t severity;
};

// The numbers whose severity is not 16 (from SQL Server's message table).
constexpr Severity kSeverities[] = {
    {18456, 14}, {18452, 14}, {4060, 11}, {102, 15},   {156, 15},   {105, 15},   {170, 15},   {911, 16},
    {2812, 16},  {5701, 10},  {5703, 10}, {15469, 10}, {15470, 10}, {15472, 10}, {15647, 10}, {3621, 10},
};

} // namespace

// Linear search in which the first match wins: severityOf(4060) gives 11, and any number not in
// the table gives 16.
std::uint8_t severityOf(std::int32_t number) {
    for (const Severity& s : kSeverities)
        if (s.number == number)
            return s.severity;
    return 16;
}

ColumnDesc describeColumn(const ado::ColumnInfo& c) {
    ColumnDesc d;
    d.name = c.name;
    d.type = typeForColumn(c);
    d.nullable = c.nullable;
    d.identity = c.isIdentity;
    // A column counts as updatable only when it has a base table and is not an identity column, so
    // a computed column with an empty baseTable is never marked updatable.
    d.updatable = !c.baseTable.isEmpty() && !c.isIdentity;
    // The table name is kept only for long types, because colMetadata writes the table-name part
    // only for them.
    if (d.type.isLong())
        d.table = c.baseTable;
    d.baseTable = c.baseTable;
    d.baseColumn = c.baseColumn;
    d.key = c.isKey;
    return d;
}

TokenWriter& TokenWriter::colMetadata(const std::vector<ColumnDesc>& columns) {
    // Layout: token byte, column count, then for each column a zero user type, the flags, the type
    // info, the table name for long types, and the name.
    w_.u8(kColMetadata).u16(static_cast<std::uint16_t>(columns.size()));
    for (const ColumnDesc& c : columns) {
        // Identity takes precedence over updatable. A nullable identity column gets 0x0011, and a
        // nullable updatable one gets 0x0009.
        std::uint16_t flags = c.nullable ? kFlagNullable : 0;
        if (c.identity)
            flags |= kFlagIdentity;
        else if (c.updatable)
            flags |= kFlagUpdatableUnknown;
        w_.u32(0).u16(flags);
        c.type.write(w_);
        if (c.type.isLong()) {
            // Only the long types name their table: a schema and a table part.
            if (c.table.isEmpty())
                w_.u8(0);
            else
                w_.u8(2).usVarchar("dbo").usVarchar(c.table);
        }
        // bVarchar cuts the name to 255 UTF-16 units so that its length fits in one byte.
        w_.bVarchar(c.name);
    }
    return *this;
}

TokenWriter& TokenWriter::browseInfo(const std::vector<ColumnDesc>& columns) {
    enum ColInfoStatus : std::uint8_t { kExpression = 0x04, kKey = 0x08, kDifferentName = 0x20 };
    QStringList tables;
    // Tables are deduplicated case-insensitively and kept in order of first appearance; a column's
    // table number is its 1-based position in this list.
    for (const ColumnDesc& c : columns)
        if (!c.baseTable.isEmpty() && !tables.contains(c.baseTable, Qt::CaseInsensitive))
            tables << c.baseTable;
    if (tables.isEmpty())
        return *this; // nothing to tell, and an empty TABNAME makes FreeTDS drop the connection
    w_.u8(kTabName);
    {
        // The braces end this guard before kColInfo is written, so TABNAME's length covers only
        // its own body; without them the length would also include the COLINFO token.
        Writer::Length16 length(w_);
        for (const QString& t : tables)
            w_.u8(2).usVarchar("dbo").usVarchar(t);
    }
    w_.u8(kColInfo);
    // This guard lasts until the method returns, so COLINFO's length covers every column entry.
    Writer::Length16 length(w_);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnDesc& c = columns[i];
        // Example: columns from Orders, Customers and an expression give tables [Orders,
        // Customers]. The Orders column gets 1, the Customers column 2, and the expression 0 with
        // kExpression set.
        const int table = c.baseTable.isEmpty() ? 0 : static_cast<int>(tables.indexOf(c.baseTable)) + 1;
        std::uint8_t status = table == 0 ? kExpression : 0;
        if (c.key)
            status |= kKey;
        // A column counts as renamed only when it has a table and a base name that differs from
        // its name (case-sensitive). An alias Total of base Amount sets 0x20 and then writes
        // Amount.
        const bool renamed = table != 0 && !c.baseColumn.isEmpty() && c.baseColumn != c.name;
        if (renamed)
            status |= kDifferentName;
        // Each entry is a 1-based column number, a table number and a status byte, all one byte
        // each.
        w_.u8(static_cast<std::uint8_t>(i + 1)).u8(static_cast<std::uint8_t>(table)).u8(status);
        if (renamed)
            w_.bVarchar(c.baseColumn);
    }
    return *this;
}

TokenWriter& TokenWriter::row(const std::vector<ColumnDesc>& columns, const ado::Row& values) {
    bool anyNull = false;
    // A value that is absent because values is shorter than columns counts as NULL, the same as an
    // empty variant.
    for (std::size_t i = 0; i < columns.size(); ++i)
        anyNull = anyNull || i >= values.size() || !var::hasValue(values[i]);
    if (!anyNull) {
        w_.u8(kRow);
        for (std::size_t i = 0; i < columns.size(); ++i)
            writeValue(w_, columns[i].type, values[i], ValueContext::Row);
        return *this;
    }
    w_.u8(kNbcRow);
    // The bitmap has one bit per column, rounded up to whole bytes. With 10 columns it takes 2
    // bytes, and a NULL in column index 9 sets bit 1 of byte 1.
    QByteArray bitmap((static_cast<qsizetype>(columns.size()) + 7) / 8, '\0');
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (i >= values.size() || !var::hasValue(values[i]))
            bitmap[static_cast<qsizetype>(i / 8)] =
                static_cast<char>(bitmap[static_cast<qsizetype>(i / 8)] | (1 << (i % 8)));
    w_.bytes(bitmap);
    // Only the non-NULL values follow the bitmap, in column order; NULL columns are represented
    // only by their bit.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (i < values.size() && var::hasValue(values[i]))
            writeValue(w_, columns[i].type, values[i], ValueContext::Row);
    return *this;
}

TokenWriter& TokenWriter::done(Token token, std::uint16_t status, std::uint16_t command, std::uint64_t rows) {
    // The row count is written as 64 bits.
    w_.u8(token).u16(status).u16(command).u64(rows);
    return *this;
}

TokenWriter& TokenWriter::message(Token token, std::int32_t number, std::uint8_t state, std::uint8_t severity,
                                  const QString& text, const QString& server, const QString& procedure,
                                  std::int32_t line) {
    w_.u8(token);
    Writer::Length16 length(w_);
    // The message text uses a 2-byte length; the server and procedure names use 1-byte lengths and
    // are cut to 255 characters.
    w_.i32(number).u8(state).u8(severity).usVarchar(text).bVarchar(server).bVarchar(procedure).i32(line);
    return *this;
}

TokenWriter& TokenWriter::envChange(EnvChange type, const QString& newValue, const QString& oldValue) {
    w_.u8(kEnvChange);
    Writer::Length16 length(w_);
    // The type byte comes first, then the new value, then the old one.
    w_.u8(type).bVarchar(newValue).bVarchar(oldValue);
    return *this;
}

TokenWriter& TokenWriter::envChangeBytes(EnvChange type, const QByteArray& newValue, const QByteArray& oldValue) {
    w_.u8(kEnvChange);
    Writer::Length16 length(w_);
    // Same layout as envChange, for values that are raw bytes rather than text.
    w_.u8(type).bVarbyte(newValue).bVarbyte(oldValue);
    return *this;
}

TokenWriter& TokenWriter::loginAck(std::uint32_t tdsVersion, const QString& program, std::uint32_t programVersion) {
    w_.u8(kLoginAck);
    Writer::Length16 length(w_);
    // Both versions are written most significant byte first: 0x74000004 goes out as 74 00 00 04.
    w_.u8(1) // SQL_TSQL
        .u8(static_cast<std::uint8_t>(tdsVersion >> 24))
        .u8(static_cast<std::uint8_t>(tdsVersion >> 16))
        .u8(static_cast<std::uint8_t>(tdsVersion >> 8))
        .u8(static_cast<std::uint8_t>(tdsVersion))
        .bVarchar(program)
        .u8(static_cast<std::uint8_t>(programVersion >> 24))
        .u8(static_cast<std::uint8_t>(programVersion >> 16))
        .u8(static_cast<std::uint8_t>(programVersion >> 8))
        .u8(static_cast<std::uint8_t>(programVersion));
    return *this;
}

TokenWriter& TokenWriter::append(const TokenWriter& other) {
    // Copies the other writer's bytes as they are; the other writer keeps its contents.
    w_.bytes(other.data());
    return *this;
}

TokenWriter& TokenWriter::returnStatus(std::int32_t status) {
    w_.u8(kReturnStatus).i32(status);
    return *this;
}

TokenWriter& TokenWriter::returnValue(std::uint16_t ordinal, const QString& name, const TypeInfo& type,
                                      const QVariant& value) {
    // The ordinal and name are followed by a status byte, a zero user type and the nullable flag.
    // The type info and the value come next, and the value is written in Parameter context.
    w_.u8(kReturnValue).u16(ordinal).bVarchar(name).u8(0x01).u32(0).u16(kFlagNullable);
    type.write(w_);
    writeValue(w_, type, value, ValueContext::Parameter);
    return *this;
}

} // namespace tds
