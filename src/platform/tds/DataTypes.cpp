/*
 * Converts values between QVariant and their TDS wire form. TypeInfo::read and TypeInfo::write
 * handle the type descriptions found in metadata and RPC parameters; typeForColumn maps an ADO
 * column to the TDS type sent in results; writeValue and readValue encode and decode one value
 * against such a TypeInfo. The layout of a value is chosen by its type class: fixed size, a
 * one-byte length, scaled time, a two-byte length or its PLP form, or the text, ntext and image
 * types. Conversion errors raise ado::Exception with server error numbers, and malformed input
 * raises ProtocolError.
 */
#include "DataTypes.h"
#include "platform/ado/Error.h"
#include "platform/core/Codepage.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tds {

namespace {

// A PLP total length of all ones marks NULL.
constexpr std::uint64_t kPlpNull = ~std::uint64_t(0);
constexpr qint64 kMaxPlpBytes = 64 * 1024 * 1024; // a parameter no client of ours comes near
// Day zero of datetime and smalldatetime values.
const QDate kEpoch1900(1900, 1, 1);
// Day zero of the three-byte date that date, datetime2 and datetimeoffset use.
const QDate kEpoch0001(1, 1, 1);

struct FixedType {
    std::uint8_t code;
    int size;
};
// Types whose values carry no length prefix; kNull has size 0.
constexpr FixedType kFixedTypes[] = {{kNull, 0}, {kInt1, 1},  {kBit, 1},      {kInt2, 2}, {kInt4, 4},   {kDateTim4, 4},
                                     {kFlt4, 4}, {kMoney, 8}, {kDateTime, 8}, {kFlt8, 8}, {kMoney4, 4}, {kInt8, 8}};

// Returns -1 for any type not listed, which readValue takes as a sign that a length byte follows.
int fixedSize(std::uint8_t code) {
    for (const FixedType& f : kFixedTypes)
        if (f.code == code)
            return f.size;
    return -1;
}

// Types whose metadata gives a one-byte maximum length. Each value then carries its own length
// byte, where 0 means NULL.
bool isByteLen(std::uint8_t t) {
    return t == kGuid || t == kIntN || t == kBitN || t == kFltN || t == kMoneyN || t == kDateTimeN || t == kDecimalN ||
           t == kNumericN || t == kDecimal || t == kNumeric;
}
// The metadata of these types is a scale byte only.
bool isScaledTime(std::uint8_t t) { return t == kTimeN || t == kDateTime2N || t == kDateTimeOffsetN; }
// Types with a two-byte length; a maxLength of kPlpMarker makes them PLP types.
bool isUShortLen(std::uint8_t t) {
    return t == kBigVarBinary || t == kBigVarChar || t == kBigBinary || t == kBigChar || t == kNVarChar || t == kNChar;
}

// The value is cut to 30 characters in the message.
[[noreturn]] void conversionFailed(const QVariant& v, const char* type) {
    throw ado::Exception(245, QString("Conversion failed when converting the value '%1' to data type %2.")
                                  .arg(v.toString().left(30), QLatin1String(type)));
}
[[noreturn]] void arithmeticOverflow(const char* type) {
    throw ado::Exception(
        8115, QString("Arithmetic overflow error converting expression to data type %1.").arg(QLatin1String(type)));
}
// SQL Server's 8009 names the parameter too; the reader does not know it here.
[[noreturn]] void unsupportedType(std::uint8_t type) {
    // The type code is formatted as two hex digits, so a code of 42 appears as 0x2A.
    throw ado::Exception(8009, QString("The incoming tabular data stream (TDS) remote procedure call (RPC) protocol "
                                       "stream is incorrect. Data type 0x%1 is unknown.")
                                   .arg(type, 2, 16, QChar('0'))
                                   .toUpper()
                                   .replace("0X", "0x"));
}
[[noreturn]] void wouldTruncate() { throw ado::Exception(8152, "String or binary data would be truncated."); }

// Falls back to a double so that text such as "12.7" converts, truncated toward zero: 12.7 becomes
// 12 and -12.7 becomes -12.
qint64 toInteger(const QVariant& v, const char* type) {
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    if (!ok) {
        const double d = v.toDouble(&ok);
        if (!ok)
            conversionFailed(v, type);
        n = static_cast<qint64>(std::trunc(d));
    }
    return n;
}

double toReal(const QVariant& v, const char* type) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        conversionFailed(v, type);
    return d;
}

QDateTime toDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    QDateTime dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(v.toString().trimmed(), "yyyy-MM-dd HH:mm:ss.zzz");
    if (!dt.isValid())
        dt = QDateTime::fromString(v.toString().trimmed(), "yyyy-MM-dd HH:mm:ss");
    if (!dt.isValid())
        throw ado::Exception(241, "Conversion failed when converting date and/or time from character string.");
    return dt;
}

// Datetimes keep their milliseconds, booleans become 1 or 0, and byte arrays are read as Latin-1,
// one character per byte.
QString toText(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? "1" : "0";
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    return v.toString();
}

// A value that is not binary is sent as its text in UTF-8.
QByteArray toBytes(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.toString().toUtf8();
}

// The bytes of a character or binary value in the type's encoding.
QByteArray payloadOf(const TypeInfo& t, const QVariant& v) {
    if (t.isUnicode())
        return toUcs2(toText(v));
    if (t.isCharacter())
        return codepage::toWindows1252(toText(v));
    return toBytes(v);
}

__extension__ typedef __int128 Int128; // 38-digit decimals need more than 64 bits

// A decimal value as an unscaled integer of the given scale.
Int128 scaledDecimal(const QVariant& v, int scale) {
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        bool neg = s.startsWith('-');
        const QString body = neg || s.startsWith('+') ? s.mid(1) : s;
        const QString whole = body.section('.', 0, 0);
        QString frac = body.section('.', 1);
        // An empty body, as in "", "-" or "+", is rejected here.
        bool ok = !body.isEmpty();
        for (QChar c : whole + frac)
            ok = ok && c.isDigit();
        if (ok) {
            Int128 n = 0;
            for (QChar c : whole)
                n = n * 10 + c.digitValue();
            for (int i = 0; i < scale; ++i)
                n = n * 10 + (i < frac.size() ? frac[i].digitValue() : 0);
            return neg ? -n : n;
        }
    }
    // Integers are scaled exactly, by multiplying by ten once per scale step.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool) {
        Int128 n = v.toLongLong();
        for (int i = 0; i < scale; ++i)
            n *= 10;
        return n;
    }
    // Any other value goes through a double rounded to the nearest unit. Beyond 1e38 units it
    // fails with error 8115.
    const double d = toReal(v, "numeric");
    const long double scaled = std::round(static_cast<long double>(d) * std::pow(10.0L, scale));
    if (std::fabs(scaled) > 1e38L)
        arithmeticOverflow("numeric");
    return static_cast<Int128>(scaled);
}

// The wire bytes of a decimal of that precision, sign byte included: precision 18 gives 9 and
// precision 38 gives 17.
int decimalBytes(int precision) { return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17; }

// Days since 1900-01-01, then the time in ticks of 1/300 s at 0.3 ticks per millisecond. For
// example, 12:00:00 (43,200,000 ms) gives 12,960,000 ticks.
void writeDateTime(Writer& w, const QDateTime& dt) {
    const auto days = static_cast<std::int32_t>(kEpoch1900.daysTo(dt.date()));
    const auto ticks = static_cast<std::uint32_t>(std::llround(dt.time().msecsSinceStartOfDay() * 0.3));
    w.i32(days).u32(ticks);
}

QDate dateFrom3(Reader& r) {
    // Three little-endian bytes holding days since 0001-01-01.
    const std::uint32_t days = r.u8() | (std::uint32_t(r.u8()) << 8) | (std::uint32_t(r.u8()) << 16);
    return kEpoch0001.addDays(days);
}

// The value is little-endian, in units of 10^-scale seconds. Multiplying by ten for each step
// below 7 turns it into 100 ns units: at scale 3, 1500 becomes 15,000,000, which is 1500 ms.
QTime timeFrom(Reader& r, int bytes, int scale) {
    std::uint64_t units = 0;
    for (int i = 0; i < bytes; ++i)
        units |= std::uint64_t(r.u8()) << (8 * i);
    for (int i = scale; i < 7; ++i)
        units *= 10;
    return QTime(0, 0).addMSecs(static_cast<int>(units / 10000)); // 100 ns units to milliseconds
}

// The total length comes first, then chunks of at most 8000 bytes, then a zero-length chunk. For
// example, 20000 bytes go out as 8000, 8000 and 4000.
void writePlp(Writer& w, const QByteArray& data) {
    w.u64(static_cast<std::uint64_t>(data.size()));
    constexpr qsizetype kChunk = 8000;
    for (qsizetype at = 0; at < data.size(); at += kChunk) {
        const QByteArray part = data.mid(at, kChunk);
        w.u32(static_cast<std::uint32_t>(part.size())).bytes(part);
    }
    w.u32(0);
}

// Chunks are gathered until the zero terminator rather than up to the announced total, and the sum
// is capped at kMaxPlpBytes.
QByteArray readPlp(Reader& r, bool* isNull) {
    const std::uint64_t total = r.u64();
    *isNull = total == kPlpNull;
    QByteArray data;
    if (*isNull)
        return data;
    for (;;) {
        const std::uint32_t n = r.u32();
        if (n == 0)
            return data;
        if (data.size() + qint64(n) > kMaxPlpBytes)
            throw ProtocolError("PLP value too long");
        data += r.bytes(n);
    }
}

// Character data is decoded to a string from UCS-2 or Windows-1252, and binary data stays a
// QByteArray.
QVariant decodeBytes(const TypeInfo& t, const QByteArray& b) {
    if (t.isUnicode())
        return fromUcs2(b.constData(), b.size());
    if (t.isCharacter())
        return codepage::fromWindows1252(b);
    return b;
}

} // namespace

QByteArray defaultCollation() { return QByteArray::fromHex("0904d00034"); }

// A type with a two-byte length is PLP only when its maxLength is the marker.
bool TypeInfo::isPlp() const { return isUShortLen(type) && maxLength == kPlpMarker; }

// Unicode types count as character types too, so they also get a collation.
bool TypeInfo::isCharacter() const { return type == kBigVarChar || type == kBigChar || type == kText || isUnicode(); }

// Writes the type byte, then a length as wide as the type class needs, any precision and scale,
// and a collation for character types. A type that matches no earlier rule gets a four-byte
// length.
void TypeInfo::write(Writer& w) const {
    w.u8(type);
    if (fixedSize(type) >= 0 || type == kDateN)
        return;
    if (isScaledTime(type)) {
        w.u8(scale);
        return;
    }
    if (isByteLen(type)) {
        w.u8(static_cast<std::uint8_t>(maxLength));
        if (type == kDecimalN || type == kNumericN || type == kDecimal || type == kNumeric)
            w.u8(precision).u8(scale);
        return;
    }
    if (isUShortLen(type))
        w.u16(static_cast<std::uint16_t>(maxLength));
    else
        w.u32(maxLength);
    if (isCharacter())
        w.bytes(collation.size() == 5 ? collation : defaultCollation());
}

// Mirrors write() and checks what the client sends. A time scale above 7, a precision outside
// 1..38, or a scale above the precision raises ProtocolError; a type with no known layout raises
// ado::Exception 8009.
TypeInfo TypeInfo::read(Reader& r) {
    TypeInfo t;
    t.type = r.u8();
    if (fixedSize(t.type) >= 0) {
        // Fixed types get their size as maxLength, which lets adoType tell their widths apart.
        t.maxLength = static_cast<std::uint32_t>(fixedSize(t.type));
        return t;
    }
    if (t.type == kDateN)
        return t;
    if (isScaledTime(t.type)) {
        t.scale = r.u8();
        if (t.scale > 7)
            throw ProtocolError("time scale above 7");
        return t;
    }
    if (isByteLen(t.type)) {
        t.maxLength = r.u8();
        if (t.type == kDecimalN || t.type == kNumericN || t.type == kDecimal || t.type == kNumeric) {
            t.precision = r.u8();
            t.scale = r.u8();
            if (t.precision < 1 || t.precision > 38 || t.scale > t.precision)
                throw ProtocolError("decimal precision out of range");
        }
        return t;
    }
    if (isUShortLen(t.type))
        t.maxLength = r.u16();
    else if (t.type == kText || t.type == kNText || t.type == kImage)
        t.maxLength = r.u32();
    else
        unsupportedType(t.type);
    if (t.isCharacter())
        t.collation = r.bytes(5);
    return t;
}

// IntN and FltN choose the ADO type by maxLength: an IntN of length 2 becomes adSmallInt, and one
// of an unlisted length becomes adInteger.
ado::DataType TypeInfo::adoType() const {
    switch (type) {
    case kInt1: return ado::adTinyInt;
    case kInt2: return ado::adSmallInt;
    case kInt4: return ado::adInteger;
    case kInt8: return ado::adBigInt;
    case kIntN:
        return maxLength == 1   ? ado::adTinyInt
               : maxLength == 2 ? ado::adSmallInt
               : maxLength == 8 ? ado::adBigInt
                                : ado::adInteger;
    case kBit:
    case kBitN: return ado::adBoolean;
    case kFlt4: return ado::adSingle;
    case kFlt8: return ado::adDouble;
    case kFltN: return maxLength == 4 ? ado::adSingle : ado::adDouble;
    case kMoney:
    case kMoney4:
    case kMoneyN: return ado::adCurrency;
    case kDecimal:
    case kDecimalN: return ado::adDecimal;
    case kNumeric:
    case kNumericN: return ado::adNumeric;
    case kGuid: return ado::adGUID;
    case kBigVarChar: return isPlp() ? ado::adLongVarChar : ado::adVarChar;
    case kBigChar: return ado::adChar;
    case kNVarChar: return isPlp() ? ado::adLongVarWChar : ado::adVarWChar;
    case kNChar: return ado::adWChar;
    case kText: return ado::adLongVarChar;
    case kNText: return ado::adLongVarWChar;
    case kImage: return ado::adLongVarBinary;
    case kBigVarBinary: return isPlp() ? ado::adLongVarBinary : ado::adVarBinary;
    case kBigBinary: return ado::adBinary;
    case kNull: return ado::adEmpty;
    default: return ado::adDBTimeStamp; // datetime, smalldatetime, date, time, datetime2, datetimeoffset
    }
}

namespace {

struct NamedType {
    const char* name;
    TypeInfo info;
};

// The declared types of the embedded server, as SQL Server describes them in COLMETADATA.
const NamedType kNamedTypes[] = {
    {"tinyint", {kIntN, 1}},
    {"smallint", {kIntN, 2}},
    {"int", {kIntN, 4}},
    {"bigint", {kIntN, 8}},
    {"bit", {kBitN, 1}},
    {"real", {kFltN, 4}},
    {"float", {kFltN, 8}},
    {"money", {kMoneyN, 8}},
    {"smallmoney", {kMoneyN, 4}},
    {"datetime", {kDateTimeN, 8}},
    {"smalldatetime", {kDateTimeN, 4}},
    {"uniqueidentifier", {kGuid, 16}},
    {"numeric", {kNumericN, 0}},
    {"decimal", {kDecimalN, 0}},
    {"char", {kBigChar, 0}},
    {"varchar", {kBigVarChar, 0}},
    {"nchar", {kNChar, 0}},
    {"nvarchar", {kNVarChar, 0}},
    {"binary", {kBigBinary, 0}},
    {"varbinary", {kBigVarBinary, 0}},
    {"timestamp", {kBigBinary, 8}},
    {"text", {kText, 0x7FFFFFFF}},
    {"ntext", {kNText, 0x7FFFFFFE}},
    {"image", {kImage, 0x7FFFFFFF}},
};

// The mapping by ADO type, for columns whose SQL type name is not in kNamedTypes. Any ADO type not
// listed is sent as nvarchar.
TypeInfo typeFromAdo(const ado::ColumnInfo& c) {
    switch (c.type) {
    case ado::adTinyInt: return {kIntN, 1};
    case ado::adSmallInt: return {kIntN, 2};
    case ado::adInteger: return {kIntN, 4};
    case ado::adBigInt: return {kIntN, 8};
    case ado::adBoolean: return {kBitN, 1};
    case ado::adSingle: return {kFltN, 4};
    case ado::adDouble: return {kFltN, 8};
    case ado::adCurrency: return {kMoneyN, 8};
    case ado::adDecimal:
    case ado::adNumeric: return {c.type == ado::adDecimal ? kDecimalN : kNumericN, 0};
    case ado::adDBTimeStamp: return {kDateTimeN, 8};
    case ado::adGUID: return {kGuid, 16};
    case ado::adChar: return {kBigChar, 0};
    case ado::adVarChar: return {kBigVarChar, 0};
    case ado::adWChar: return {kNChar, 0};
    case ado::adBinary: return {kBigBinary, 0};
    case ado::adVarBinary: return {kBigVarBinary, 0};
    case ado::adLongVarChar: return {kBigVarChar, kPlpMarker};
    case ado::adLongVarBinary: return {kBigVarBinary, kPlpMarker};
    case ado::adLongVarWChar: return {kNVarChar, kPlpMarker};
    default: return {kNVarChar, 0};
    }
}

} // namespace

// A matching sqlTypeName overrides the ADO mapping. A smalldatetime column therefore goes out as a
// 4-byte DateTimeN, although its ADO type adDBTimeStamp would give 8.
TypeInfo typeForColumn(const ado::ColumnInfo& c) {
    TypeInfo t = typeFromAdo(c);
    for (const NamedType& n : kNamedTypes)
        if (c.sqlTypeName == QLatin1String(n.name))
            t = n.info;
    // Precision defaults to 18 when it is not positive and is held to 1..38; scale is held to
    // 0..precision. maxLength follows from precision, so 10 digits give 9 bytes.
    if (t.type == kNumericN || t.type == kDecimalN) {
        t.precision = static_cast<std::uint8_t>(std::clamp(c.precision > 0 ? c.precision : 18, 1, 38));
        t.scale = static_cast<std::uint8_t>(std::clamp(c.scale, 0, int(t.precision)));
        t.maxLength = static_cast<std::uint32_t>(decimalBytes(t.precision));
    }
    if (isUShortLen(t.type) && t.maxLength == 0) {
        // (max) columns report ADO's long types; the others their length in characters or bytes.
        const bool isMax = c.type == ado::adLongVarChar || c.type == ado::adLongVarWChar ||
                           c.type == ado::adLongVarBinary || c.definedSize > 8000;
        // The length is at least 1, and Unicode types take two bytes per character. An
        // nvarchar(4001) thus needs 8002 bytes and goes out as PLP.
        const qint64 chars = std::max<qint64>(c.definedSize, 1);
        const qint64 bytes = t.isUnicode() ? chars * 2 : chars;
        t.maxLength = isMax || bytes > 8000 ? kPlpMarker : static_cast<std::uint32_t>(bytes);
    }
    if (t.isCharacter())
        t.collation = defaultCollation();
    return t;
}

// ctx matters only for types that isLong() reports: in rows they carry a text pointer, in other
// contexts they do not.
void writeValue(Writer& w, const TypeInfo& t, const QVariant& v, ValueContext ctx) {
    const bool null = !var::hasValue(v);
    if (t.isLong()) {
        if (ctx == ValueContext::Row) {
            if (null) {
                w.u8(0);
                return;
            }
            // A text pointer and timestamp; clients only test that they are there.
            w.u8(16).bytes(QByteArray(16, '\x01')).bytes(QByteArray(8, '\0'));
        } else if (null) {
            // Outside rows, a NULL long value is written as an all-ones four-byte length.
            w.u32(0xFFFFFFFF);
            return;
        }
        const QByteArray data = payloadOf(t, v);
        w.i32(static_cast<std::int32_t>(data.size())).bytes(data);
        return;
    }
    if (t.isPlp()) {
        if (null) {
            w.u64(kPlpNull);
            return;
        }
        writePlp(w, payloadOf(t, v));
        return;
    }
    if (isUShortLen(t.type)) {
        if (null) {
            w.u16(0xFFFF);
            return;
        }
        const QByteArray data = payloadOf(t, v);
        // Bytes are compared, not characters. An nvarchar(10) has maxLength 20, so 11 characters
        // fail with error 8152.
        if (data.size() > qsizetype(t.maxLength))
            wouldTruncate();
        w.u16(static_cast<std::uint16_t>(data.size())).bytes(data);
        return;
    }
    if (null) {
        w.u8(0);
        return;
    }
    switch (t.type) {
    case kIntN: {
        const qint64 n = toInteger(v, "int");
        // The range depends on the width: 1 byte allows 0..255, 2 and 4 bytes are signed 16 and 32
        // bits, and any other width is signed 64 bits.
        const qint64 lo = t.maxLength == 1 ? 0 : t.maxLength == 2 ? -32768 : t.maxLength == 4 ? INT32_MIN : INT64_MIN;
        const qint64 hi = t.maxLength == 1 ? 255 : t.maxLength == 2 ? 32767 : t.maxLength == 4 ? INT32_MAX : INT64_MAX;
        if (n < lo || n > hi)
            arithmeticOverflow("int");
        w.u8(static_cast<std::uint8_t>(t.maxLength));
        if (t.maxLength == 1)
            w.u8(static_cast<std::uint8_t>(n));
        else if (t.maxLength == 2)
            w.u16(static_cast<std::uint16_t>(n));
        else if (t.maxLength == 4)
            w.i32(static_cast<std::int32_t>(n));
        else
            w.i64(n);
        return;
    }
    // A boolean is taken as it is; anything else is read as a number where only zero is false.
    case kBitN: w.u8(1).u8(v.typeId() == QMetaType::Bool ? v.toBool() : toInteger(v, "bit") != 0); return;
    case kFltN: {
        const double d = toReal(v, "float");
        if (t.maxLength == 4) {
            // Narrowing to float may round the value; the float's bit pattern is what goes out.
            const float f = static_cast<float>(d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            w.u8(4).u32(bits);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            w.u8(8).u64(bits);
        }
        return;
    }
    case kMoneyN: {
        // Money is an integer count of ten-thousandths, so 12.5 becomes 125000. The 8-byte form
        // sends it as two 32-bit halves, high half first.
        const qint64 units = static_cast<qint64>(scaledDecimal(v, 4));
        if (t.maxLength == 4)
            w.u8(4).i32(static_cast<std::int32_t>(units));
        else
            w.u8(8)
                .u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(units) >> 32))
                .u32(static_cast<std::uint32_t>(units));
        return;
    }
    case kDecimalN:
    case kNumericN: {
        // A sign byte of 1 means positive, then the magnitude follows in size-1 little-endian
        // bytes. Anything left of the magnitude after those bytes means the value does not fit
        // that precision's size.
        Int128 n = scaledDecimal(v, t.scale);
        const bool negative = n < 0;
        if (negative)
            n = -n;
        const int size = decimalBytes(t.precision);
        w.u8(static_cast<std::uint8_t>(size)).u8(negative ? 0 : 1);
        for (int i = 0; i < size - 1; ++i) {
            w.u8(static_cast<std::uint8_t>(n & 0xFF));
            n >>= 8;
        }
        if (n != 0)
            arithmeticOverflow("numeric");
        return;
    }
    case kDateTimeN: {
        const QDateTime dt = toDateTime(v);
        if (t.maxLength == 4) {
            // smalldatetime keeps whole minutes; seconds and milliseconds are dropped.
            const int minutes = dt.time().hour() * 60 + dt.time().minute();
            w.u8(4)
                .u16(static_cast<std::uint16_t>(kEpoch1900.daysTo(dt.date())))
                .u16(static_cast<std::uint16_t>(minutes));
        } else {
            w.u8(8);
            writeDateTime(w, dt);
        }
        return;
    }
    case kGuid: {
        const QUuid u = QUuid::fromString(v.toString().trimmed());
        // QUuid gives a null id for text it cannot parse. Text that starts with eight zeros is let
        // through as the nil id.
        if (u.isNull() && !v.toString().trimmed().startsWith("00000000"))
            conversionFailed(v, "uniqueidentifier");
        // data1 to data3 go through the Writer's integer calls and data4 as raw bytes, matching
        // how readValue reads them.
        w.u8(16).u32(u.data1).u16(u.data2).u16(u.data3).bytes(QByteArray(reinterpret_cast<const char*>(u.data4), 8));
        return;
    }
    default:
        throw ado::Exception(50000, "The server cannot send a value of TDS type " + QString::number(t.type, 16) + ".");
    }
}

// The cases follow the order of writeValue: long types, PLP, two-byte lengths, then types with a
// fixed size or a length byte, where a length of 0 means NULL.
QVariant readValue(Reader& r, const TypeInfo& t) {
    if (t.type == kText || t.type == kNText || t.type == kImage) {
        const std::uint32_t n = r.u32();
        if (n == 0xFFFFFFFF)
            return var::null();
        if (qint64(n) > kMaxPlpBytes)
            throw ProtocolError("long value too long");
        return decodeBytes(t, r.bytes(n));
    }
    if (t.isPlp()) {
        bool null = false;
        const QByteArray b = readPlp(r, &null);
        return null ? var::null() : decodeBytes(t, b);
    }
    if (isUShortLen(t.type)) {
        const std::uint16_t n = r.u16();
        if (n == 0xFFFF)
            return var::null();
        return decodeBytes(t, r.bytes(n));
    }
    int size = fixedSize(t.type);
    std::uint8_t code = t.type;
    if (size < 0) {
        // Types outside kFixedTypes carry their size in a length byte.
        size = r.u8();
        if (size == 0)
            return var::null();
    }
    if (code == kNull)
        return var::null();
    // start lets the final check confirm that exactly size bytes were used. A size the type does
    // not allow leaves out invalid and fails the same check.
    const qsizetype start = r.position();
    QVariant out;
    switch (code) {
    case kInt1:
    case kInt2:
    case kInt4:
    case kInt8:
    case kIntN:
        if (size == 1)
            out = int(r.u8());
        else if (size == 2)
            out = int(static_cast<std::int16_t>(r.u16()));
        else if (size == 4)
            out = int(r.i32());
        else if (size == 8)
            out = qlonglong(static_cast<qint64>(r.u64()));
        break;
    case kBit:
    case kBitN: out = r.u8() != 0; break;
    case kFlt4:
    case kFlt8:
    case kFltN:
        if (size == 4) {
            const std::uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            out = double(f);
        } else if (size == 8) {
            const std::uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            out = d;
        }
        break;
    case kMoney:
    case kMoney4:
    case kMoneyN:
        if (size == 4) {
            // Money is read back as ten-thousandths, so 125000 becomes 12.5.
            out = r.i32() / 10000.0;
        } else if (size == 8) {
            const std::uint64_t hi = r.u32();
            const std::uint64_t lo = r.u32();
            out = static_cast<qint64>((hi << 32) | lo) / 10000.0;
        }
        break;
    case kDecimal:
    case kNumeric:
    case kDecimalN:
    case kNumericN: {
        const bool positive = r.u8() != 0;
        Int128 n = 0;
        // The magnitude is size-1 bytes with the least significant first, so it is folded from the
        // last byte down.
        const QByteArray mag = r.bytes(size - 1);
        if (mag.size() > 16)
            throw ProtocolError("decimal value too long");
        for (qsizetype i = mag.size(); i-- > 0;)
            n = (n << 8) | static_cast<std::uint8_t>(mag[i]);
        if (!positive)
            n = -n;
        // Whole decimals that fit in 64 bits stay exact integers; the rest become doubles, so
        // 12345 at scale 2 reads as 123.45.
        if (t.scale == 0 && n >= INT64_MIN && n <= INT64_MAX)
            out = qlonglong(static_cast<qint64>(n));
        else
            out = static_cast<double>(static_cast<long double>(n) / std::pow(10.0L, t.scale));
        break;
    }
    case kDateTime:
    case kDateTim4:
    case kDateTimeN:
        if (size == 8) {
            const std::int32_t days = r.i32();
            const std::uint32_t ticks = r.u32();
            out =
                QDateTime(kEpoch1900.addDays(days), QTime(0, 0).addMSecs(static_cast<int>(std::llround(ticks / 0.3))));
        } else if (size == 4) {
            const std::uint16_t days = r.u16();
            const std::uint16_t minutes = r.u16();
            out = QDateTime(kEpoch1900.addDays(days), QTime(0, 0).addSecs(minutes * 60));
        }
        break;
    case kDateN:
        if (size == 3)
            out = QDateTime(dateFrom3(r), QTime(0, 0));
        break;
    case kTimeN:
        // A time on its own is given the date 1900-01-01.
        if (size >= 3 && size <= 5)
            out = QDateTime(kEpoch1900, timeFrom(r, size, t.scale));
        break;
    case kDateTime2N:
    case kDateTimeOffsetN: {
        // datetime2 is the time bytes followed by 3 date bytes, and datetimeoffset adds a 2-byte
        // offset in minutes. A datetimeoffset of size 10 therefore leaves 5 time bytes.
        const int timeBytes = size - 3 - (code == kDateTimeOffsetN ? 2 : 0);
        if (timeBytes >= 3 && timeBytes <= 5) {
            const QTime time = timeFrom(r, timeBytes, t.scale);
            const QDate date = dateFrom3(r);
            QDateTime dt(date, time);
            if (code == kDateTimeOffsetN)
                dt = dt.addSecs(60 * static_cast<std::int16_t>(r.u16())); // stored as UTC
            out = dt;
        }
        break;
    }
    case kGuid:
        if (size == 16) {
            QUuid u;
            u.data1 = r.u32();
            u.data2 = r.u16();
            u.data3 = r.u16();
            const QByteArray d4 = r.bytes(8);
            std::memcpy(u.data4, d4.constData(), 8);
            // The id is returned as uppercase text without braces, a form that writeValue's
            // QUuid::fromString accepts back.
            out = u.toString(QUuid::WithoutBraces).toUpper();
        }
        break;
    default: break;
    }
    if (!out.isValid() || r.position() != start + size)
        throw ProtocolError("value of the wrong length for its type");
    return out;
}

} // namespace tds
