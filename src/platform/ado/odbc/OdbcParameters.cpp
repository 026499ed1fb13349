/*
 * Binds stored-procedure and command parameters to an ODBC statement and reads output values back.
 * bindingOrder orders the parameters and procedureCall writes one marker for each.
 * ParameterBinding binds them numbered from 1, each with a Slot owning the buffer and indicator
 * the driver reads and writes. After execution, readOutputs decodes every non-input slot with the
 * C type bind chose, so the two must stay in step whenever a type mapping changes.
 */
#include "OdbcParameters.h"
#include "OdbcDiagnostics.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QRegularExpression>
#include <cstring>

namespace ado::odbc {

namespace {

// Minimum buffer length, in characters, for a text output parameter.
constexpr qint64 kDefaultOutputChars = 4000;

// Return values bind as outputs; any direction not listed binds as input.
SQLSMALLINT ioType(ParameterDirection d) {
    switch (d) {
    case adParamOutput:
    case adParamReturnValue: return SQL_PARAM_OUTPUT;
    case adParamInputOutput: return SQL_PARAM_INPUT_OUTPUT;
    default: return SQL_PARAM_INPUT;
    }
}

// Only these two send their value; bind gives every other direction a NULL indicator.
bool isInput(ParameterDirection d) { return d == adParamInput || d == adParamInputOutput; }

// A parameter declared without a type takes it from its value.
DataType effectiveType(const Parameter& p) {
    if (p.type != adEmpty)
        return p.type;
    // Any type not listed, strings and empty variants included, binds as Unicode text.
    switch (p.value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt: return adInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return adBigInt;
    case QMetaType::Double:
    case QMetaType::Float: return adDouble;
    case QMetaType::Bool: return adBoolean;
    case QMetaType::QDateTime:
    case QMetaType::QDate: return adDBTimeStamp;
    case QMetaType::QByteArray: return adVarBinary;
    default: return adVarWChar;
    }
}

// Copies the value's bytes into a buffer the driver can be pointed at.
template <typename T> QByteArray raw(const T& v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof v); }

template <typename T> T fromRaw(const QByteArray& b) {
    T v{};
    // Copies no more than the buffer holds, so a short buffer leaves the rest of the value zero.
    std::memcpy(&v, b.constData(), std::min<std::size_t>(sizeof v, static_cast<std::size_t>(b.size())));
    return v;
}

} // namespace

// Parameter numbers follow the vector order, starting at 1.
ParameterBinding::ParameterBinding(SQLHSTMT stmt, const std::vector<Parameter*>& params) {
    SQLUSMALLINT number = 1;
    for (Parameter* p : params)
        bind(stmt, number++, *p);
}

void ParameterBinding::bind(SQLHSTMT stmt, SQLUSMALLINT number, Parameter& p) {
    const DataType type = effectiveType(p);
    const bool input = isInput(p.direction);
    // An output-only parameter, or an input without a value, starts as SQL_NULL_DATA; each branch
    // sets a byte length only when not null.
    const bool null = !input || !var::hasValue(p.value);
    // The slot is placed first so its buffer and indicator are filled in place before their
    // addresses go to SQLBindParameter.
    Slot& s = slots_.emplace_back(Slot{&p, SQL_C_WCHAR, {}, null ? SQL_NULL_DATA : 0});
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;

    switch (type) {
    case adTinyInt:
    case adSmallInt:
    case adInteger:
        s.cType = SQL_C_SLONG;
        // Tiny and small integers travel as a 32-bit C long; only the declared SQL type differs.
        sqlType = type == adInteger ? SQL_INTEGER : type == adSmallInt ? SQL_SMALLINT : SQL_TINYINT;
        s.buffer = raw(static_cast<SQLINTEGER>(p.value.toInt()));
        break;
    case adBigInt:
        s.cType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        s.buffer = raw(static_cast<SQLBIGINT>(p.value.toLongLong()));
        break;
    case adSingle:
    case adDouble:
        s.cType = SQL_C_DOUBLE;
        sqlType = type == adSingle ? SQL_REAL : SQL_DOUBLE;
        s.buffer = raw(p.value.toDouble());
        break;
    case adBoolean:
        s.cType = SQL_C_BIT;
        sqlType = SQL_BIT;
        s.buffer = raw(static_cast<unsigned char>(p.value.toBool() ? 1 : 0));
        break;
    case adDBTimeStamp: {
        s.cType = SQL_C_TYPE_TIMESTAMP;
        sqlType = SQL_TYPE_TIMESTAMP;
        // 23 characters with 3 fractional digits describe a timestamp to the millisecond.
        columnSize = 23;
        digits = 3;
        const QDateTime dt = p.value.toDateTime();
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = static_cast<SQLSMALLINT>(dt.date().year());
        ts.month = static_cast<SQLUSMALLINT>(dt.date().month());
        ts.day = static_cast<SQLUSMALLINT>(dt.date().day());
        ts.hour = static_cast<SQLUSMALLINT>(dt.time().hour());
        ts.minute = static_cast<SQLUSMALLINT>(dt.time().minute());
        ts.second = static_cast<SQLUSMALLINT>(dt.time().second());
        // ODBC fractions are nanoseconds: 250 ms becomes 250000000.
        ts.fraction = static_cast<SQLUINTEGER>(dt.time().msec()) * 1000000u;
        s.buffer = raw(ts);
        break;
    }
    case adNumeric:
    case adDecimal:
    case adCurrency: {
        // Decimals travel as text so that no digit is lost on the way.
        s.cType = SQL_C_CHAR;
        sqlType = SQL_NUMERIC;
        const QString text = null ? QString() : p.value.toString();
        const qsizetype dot = text.indexOf('.');
        columnSize = 38;
        // Scale is the number of digits after the dot: "12.345" gives 3, no dot gives 0, or 4 for
        // currency. Precision is always 38.
        digits = static_cast<SQLSMALLINT>(dot < 0 ? (type == adCurrency ? 4 : 0) : text.size() - dot - 1);
        // Latin-1 keeps each digit as one byte, and the buffer is padded to at least 65 bytes so
        // an output value has room: "12.345" still gets 65 bytes.
        s.buffer = text.toLatin1();
        s.buffer.resize(std::max<qsizetype>(s.buffer.size(), 64) + 1, '\0');
        if (!null)
            s.indicator = static_cast<SQLLEN>(text.size());
        break;
    }
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: {
        s.cType = SQL_C_BINARY;
        const QByteArray data = null ? QByteArray() : p.value.toByteArray();
        // Capacity is the largest of the declared size, the data length and 1, and above 8000
        // bytes the type becomes long binary. Size 0 with 10000 bytes of data gives 10000 and
        // SQL_LONGVARBINARY.
        const qint64 capacity = std::max<qint64>({p.size, data.size(), 1});
        sqlType = type == adLongVarBinary || capacity > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
        columnSize = static_cast<SQLULEN>(capacity);
        s.buffer = data;
        // Only non-input directions get room for bytes written back; a pure input buffer is
        // exactly the data.
        if (p.direction != adParamInput)
            s.buffer.resize(capacity);
        if (!null)
            s.indicator = static_cast<SQLLEN>(data.size());
        break;
    }
    default: {
        s.cType = SQL_C_WCHAR;
        const QString text = null ? QString() : p.value.toString();
        // Only the three narrow types declare a non-Unicode SQL type; the C side is UTF-16 in
        // every case.
        const bool unicode = type != adChar && type != adVarChar && type != adLongVarChar;
        // Length in characters. A pure output never goes below 4000: declared size 50 still gives
        // 4000. An input-output takes the larger of size and text. Above 4000 Unicode or 8000
        // narrow characters, the type becomes long.
        const qint64 chars = std::max<qint64>({p.size, text.size(), input ? 1 : kDefaultOutputChars});
        const bool isLong = type == adLongVarChar || type == adLongVarWChar || chars > (unicode ? 4000 : 8000);
        sqlType = unicode ? (isLong ? SQL_WLONGVARCHAR : SQL_WVARCHAR) : (isLong ? SQL_LONGVARCHAR : SQL_VARCHAR);
        columnSize = static_cast<SQLULEN>(chars);
        // Copies the UTF-16 code units as raw bytes, two per unit.
        s.buffer = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        // A pure input holds the text plus a two-byte terminator; other directions hold chars+1
        // units, so 4000 characters gives 8002 bytes.
        s.buffer.resize(((p.direction == adParamInput ? text.size() : chars) + 1) * 2, '\0');
        if (!null)
            s.indicator = static_cast<SQLLEN>(text.size() * 2);
        break;
    }
    }
    // A null or empty value would leave no storage, so one byte gives the driver a real address.
    if (s.buffer.isEmpty())
        s.buffer.resize(1, '\0');
    // The full byte size is the buffer length, which bounds what the driver may write back into an
    // output.
    check(SQLBindParameter(stmt, number, ioType(p.direction), s.cType, sqlType, columnSize, digits, s.buffer.data(),
                           static_cast<SQLLEN>(s.buffer.size()), &s.indicator),
          SQL_HANDLE_STMT, stmt, Phase::Statement, "SQLBindParameter");
}

// Input slots are skipped, and a NULL indicator nulls the value whatever the type; the rest are
// decoded by the C type they were bound with.
void ParameterBinding::readOutputs() const {
    for (const Slot& s : slots_) {
        if (s.param->direction == adParamInput)
            continue;
        if (s.indicator == SQL_NULL_DATA) {
            s.param->value = var::null();
            continue;
        }
        // SQL_NO_TOTAL takes the whole buffer; otherwise the reported length is clamped to the
        // buffer, since it may exceed what fitted.
        const qsizetype length =
            s.indicator == SQL_NO_TOTAL ? s.buffer.size() : std::min<qsizetype>(s.indicator, s.buffer.size());
        switch (s.cType) {
        case SQL_C_SLONG: s.param->value = static_cast<int>(fromRaw<SQLINTEGER>(s.buffer)); break;
        case SQL_C_SBIGINT: s.param->value = static_cast<qlonglong>(fromRaw<SQLBIGINT>(s.buffer)); break;
        case SQL_C_DOUBLE: s.param->value = fromRaw<double>(s.buffer); break;
        case SQL_C_BIT: s.param->value = fromRaw<unsigned char>(s.buffer) != 0; break;
        case SQL_C_TYPE_TIMESTAMP: {
            const auto ts = fromRaw<SQL_TIMESTAMP_STRUCT>(s.buffer);
            s.param->value = QDateTime(QDate(ts.year, ts.month, ts.day),
                                       QTime(ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000)));
            break;
        }
        case SQL_C_CHAR: {
            const QString text = QString::fromLatin1(s.buffer.constData(), length);
            bool ok = false;
            const qlonglong n = text.toLongLong(&ok);
            // Decimal text comes back as qlonglong when it parses as an integer, otherwise as
            // double: "12.50" gives 12.5.
            s.param->value = ok ? QVariant(n) : QVariant(text.toDouble());
            break;
        }
        case SQL_C_BINARY: s.param->value = s.buffer.left(length); break;
        default:
            // length is in bytes, halved to UTF-16 units.
            s.param->value = QString::fromUtf16(reinterpret_cast<const char16_t*>(s.buffer.constData()), length / 2);
            break;
        }
    }
}

QString procedureCall(const QString& name, const std::vector<Parameter>& params) {
    // Besides the characters the header lists, spaces also match; the trimmed name is both tested
    // and written into the call.
    static const QRegularExpression valid(R"(^[\w@#$.\[\] ]+$)");
    if (!valid.match(name.trimmed()).hasMatch())
        throw Exception(errc::InvalidArgument, QString("\"%1\" is not a valid procedure name.").arg(name));
    bool returns = false;
    int inputs = 0;
    // Every parameter but a return value gets a '?', matching the order bindingOrder gives: a
    // return value and two inputs give "{? = call dbo.p(?,?)}". No parameters gives "{call
    // name()}".
    for (const auto& p : params) {
        if (p.direction == adParamReturnValue)
            returns = true;
        else
            ++inputs;
    }
    QStringList marks;
    for (int i = 0; i < inputs; ++i)
        marks << "?";
    return QString("{%1call %2(%3)}").arg(returns ? "? = " : "", name.trimmed(), marks.join(','));
}

// The result points into params, so the vector must not be resized or moved while the pointers are
// in use.
std::vector<Parameter*> bindingOrder(std::vector<Parameter>& params) {
    std::vector<Parameter*> order;
    for (auto& p : params)
        if (p.direction == adParamReturnValue)
            order.push_back(&p);
    for (auto& p : params)
        if (p.direction != adParamReturnValue)
            order.push_back(&p);
    return order;
}

} // namespace ado::odbc
