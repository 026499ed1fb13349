#pragma once
// TDS data types: the TYPE_INFO of a column or parameter, how SQL Server would
// describe a result column, and the encoding of values in rows and parameters.
#include "Wire.h"
#include "platform/ado/Types.h"
#include <QVariant>

namespace tds {

enum TypeCode : std::uint8_t {
    kNull = 0x1F,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTim4 = 0x3A,
    kFlt4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFlt8 = 0x3E,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    kGuid = 0x24,
    kIntN = 0x26,
    kDecimal = 0x37,
    kNumeric = 0x3F,
    kBitN = 0x68,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kFltN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimeN = 0x6F,
    kDateN = 0x28,
    kTimeN = 0x29,
    kDateTime2N = 0x2A,
    kDateTimeOffsetN = 0x2B,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
    kText = 0x23,
    kImage = 0x22,
    kNText = 0x63,
};

constexpr std::uint32_t kPlpMarker = 0xFFFF; // maxLength of a (max) type: values are partially length-prefixed

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case/kana/width-insensitive, sort id 52.
QByteArray defaultCollation();

struct TypeInfo {
    TypeInfo() = default;
    TypeInfo(std::uint8_t code, std::uint32_t length = 0, std::uint8_t prec = 0, std::uint8_t sc = 0,
             QByteArray coll = {})
        : type(code), maxLength(length), precision(prec), scale(sc), collation(std::move(coll)) {}

    std::uint8_t type = kNVarChar;
    std::uint32_t maxLength = 0; // bytes; kPlpMarker for (max)
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    QByteArray collation; // character types only

    bool isPlp() const;
    bool isLong() const { return type == kText || type == kNText || type == kImage; }
    bool isUnicode() const { return type == kNVarChar || type == kNChar || type == kNText; }
    bool isCharacter() const;
    bool isBinary() const { return type == kBigVarBinary || type == kBigBinary || type == kImage; }

    void write(Writer& w) const;
    static TypeInfo read(Reader& r); // raises ProtocolError for types a client may not send

    // The type and size an ado::Parameter carries for this TDS type.
    ado::DataType adoType() const;
};

// How SQL Server describes a result column of this declared type.
TypeInfo typeForColumn(const ado::ColumnInfo& c);

// A value in a row (with a text pointer for text/ntext/image) or in a RETURNVALUE.
// Raises ado::Exception 245/8115 when the value does not fit the type.
enum class ValueContext { Row, Parameter };
void writeValue(Writer& w, const TypeInfo& t, const QVariant& v, ValueContext ctx);
// A parameter value as the client sent it; NULL is var::null().
QVariant readValue(Reader& r, const TypeInfo& t);

} // namespace tds
