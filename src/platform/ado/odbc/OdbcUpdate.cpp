/*
 * Finds, from the SQL text of a plain single-table SELECT, which table and columns a result came
 * from, and builds the parameterised UPDATE that writes one edited row back. plainSelect
 * recognises the statement shape with a regular expression, and selectItems and kindOf split and
 * classify its select list so that markBaseColumns can attach base table and column names to the
 * result columns. planUpdate then uses those names, the catalog facts and the row's original
 * values, with decimals taken from the row locator's exact text, to build SET and WHERE clauses
 * whose parameters follow marker order.
 */
#include "OdbcUpdate.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QRegularExpression>
#include <optional>

namespace ado::odbc {

namespace {

constexpr qint32 kInsufficientBaseInfo = -2147467259;

// One name part: either bracketed, with "]]" standing for a literal ']', as in "[Order Details]",
// or a run of word characters and '#', '@' or '$', as in "#tmp".
const QString kPart = R"((?:\[(?:[^\]]|\]\])+\]|[\w#@$]+))";

[[noreturn]] void insufficientBaseInfo() {
    throw Exception(kInsufficientBaseInfo, "Insufficient base table information for updating or refreshing.");
}

struct PlainSelect {
    QString table;
    QString list; // the select list as written
};

// Capture 1 is the select list and capture 2 the possibly dotted table name. DISTINCT, TOP n, WITH
// (NOLOCK), a trailing WHERE or ORDER BY, and one final semicolon are allowed, and no other ';'
// may appear.
std::optional<PlainSelect> plainSelect(const QString& sql) {
    static const QRegularExpression re(
        R"(^\s*select\s+(?:distinct\s+)?(?:top\s+\d+\s+)?([^;]+?)\s+from\s+()" + kPart + R"((?:\s*\.\s*)" + kPart +
            R"()*)\s*(?:with\s*\(\s*nolock\s*\)\s*)?(?:(?:where|order\s+by)\b[^;]*)?;?\s*$)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression partRe(kPart);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return std::nullopt;
    // A join or a second table after FROM does not match; tables in a WHERE subquery do not matter.
    QStringList parts;
    // Joining the matched parts drops any spaces around the dots: "dbo . Orders" becomes
    // "dbo.Orders".
    auto it = partRe.globalMatch(m.captured(2));
    while (it.hasNext())
        parts << it.next().captured(0);
    return PlainSelect{parts.join('.'), m.captured(1)};
}

// The parts of a possibly qualified, possibly bracketed name, brackets removed.
QStringList nameParts(const QString& name) {
    // Group 1 is a bracketed part with its "]]" unescaped, and group 2 an unbracketed part,
    // trimmed: "[a]]b].c" gives "a]b" and "c".
    static const QRegularExpression partRe(R"(\[((?:[^\]]|\]\])+)\]|([^.\[\]]+))");
    QStringList parts;
    auto it = partRe.globalMatch(name);
    while (it.hasNext()) {
        const auto m = it.next();
        parts << (m.captured(1).isEmpty() ? m.captured(2).trimmed() : m.captured(1).replace("]]", "]"));
    }
    return parts;
}

QString lastPart(const QString& name) { return nameParts(name).value(nameParts(name).size() - 1); }

// Only the last parts are compared, case-insensitively, so "dbo.Orders" and "[orders]" count as
// the same table.
bool sameTable(const QString& a, const QString& b) {
    return lastPart(a).compare(lastPart(b), Qt::CaseInsensitive) == 0;
}

// Splits a select list at the commas outside parentheses, brackets and quotes.
QStringList selectItems(const QString& list) {
    // Inside a quote only its closing character matters; a doubled '' just closes and reopens. "a,
    // f(b, c), [x,y]" gives three items, and an empty list gives one empty item.
    QStringList items;
    int depth = 0;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '[')
            quote = ']';
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            items << list.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    items << list.mid(start).trimmed();
    return items;
}

enum class ItemKind { Star, Column, Other };

// "*" and "t.*" are stars, and a bare dotted name is a column whose last part is stored in column;
// anything with an alias or operator is Other and leaves column untouched.
ItemKind kindOf(const QString& item, QString* column) {
    static const QRegularExpression starRe("^(?:" + kPart + R"(\s*\.\s*)*\*$)");
    static const QRegularExpression columnRe("^" + kPart + R"((?:\s*\.\s*)" + kPart + ")*$");
    if (starRe.match(item).hasMatch())
        return ItemKind::Star;
    if (!columnRe.match(item).hasMatch())
        return ItemKind::Other;
    *column = lastPart(item);
    return ItemKind::Column;
}

QString baseColumnOf(const ColumnInfo& c) { return c.baseColumn.isEmpty() ? c.name : c.baseColumn; }

// With no base-table metadata at all every column is taken to be the table's;
// with some, a column without it is an expression.
bool fromTarget(const ResultTable& t, const ColumnInfo& c, const QString& target) {
    if (!c.baseTable.isEmpty())
        return sameTable(c.baseTable, target);
    for (const auto& other : t.columns)
        if (!other.baseTable.isEmpty())
            return false;
    return true;
}

Parameter parameterFor(const ColumnInfo& c, const QVariant& value) {
    return Parameter{c.name, c.type, adParamInput, c.definedSize, value};
}

// Every type not named here, including adLongVarWChar, compares as nvarchar(max).
QString maxCounterpart(DataType t) {
    switch (t) {
    case adLongVarBinary: return "varbinary(max)";
    case adLongVarChar: return "varchar(max)";
    default: return "nvarchar(max)";
    }
}

bool isDecimal(DataType t) { return t == adNumeric || t == adDecimal || t == adCurrency; }

// The value a row was read with, decimals in their exact text when the row's
// locator still agrees with the value (an earlier update changes the value).
QVariant originalValue(const ResultTable& t, std::size_t row, std::size_t col) {
    const QVariant& value = t.rows[row][col];
    // The locator, one exact text per column, is trusted only while its number still equals the
    // value: "12.3400" against 12.34 is sent as the text, but after an update to 15 the stale text
    // disagrees and the value is used.
    if (!isDecimal(t.columns[col].type) || row >= t.rowLocators.size())
        return value;
    const QVariant exact = t.rowLocators[row].toList().value(static_cast<qsizetype>(col));
    if (exact.typeId() == QMetaType::QString && exact.toString().toDouble() == value.toDouble())
        return exact;
    return value;
}

} // namespace

QString singleSourceTable(const QString& sql) {
    const auto s = plainSelect(sql);
    return s ? s->table : QString();
}

void markBaseColumns(ResultTable& table, const QString& sql) {
    const auto s = plainSelect(sql);
    if (!s)
        return;
    const QStringList items = selectItems(s->list);
    std::vector<ItemKind> kinds;
    QStringList names;
    for (const QString& item : items) {
        QString column;
        kinds.push_back(kindOf(item, &column));
        names << column;
    }
    const bool allStars = std::all_of(kinds.begin(), kinds.end(), [](ItemKind k) { return k == ItemKind::Star; });
    const bool anyStar = std::any_of(kinds.begin(), kinds.end(), [](ItemKind k) { return k == ItemKind::Star; });
    // A star beside other items hides which result column came from which item.
    if (anyStar && !allStars)
        return;
    // Items are matched to columns by position, so the counts must agree: "select a, b+1 from t"
    // names column 0 after "a" and leaves the expression alone.
    if (!allStars && static_cast<std::size_t>(items.size()) != table.columns.size())
        return;
    table.baseTable = s->table;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        ColumnInfo& c = table.columns[i];
        // A column the driver attributes to some other table is left as reported.
        if (!c.baseTable.isEmpty() && !sameTable(c.baseTable, s->table))
            continue;
        if (allStars || kinds[i] == ItemKind::Column) {
            c.baseTable = s->table;
            if (c.baseColumn.isEmpty())
                c.baseColumn = allStars ? c.name : names[static_cast<qsizetype>(i)];
        }
    }
}

// "a]b" becomes "[a]]b]", and "dbo.t" or "[dbo].[t]" becomes "[dbo].[t]".
QString quoteName(const QString& name) {
    // A plain name as a driver reports it is one part; brackets or dots mean a written multi-part name.
    if (!name.contains('[') && !name.contains('.'))
        return '[' + QString(name).replace("]", "]]") + ']';
    QStringList parts;
    for (QString p : nameParts(name))
        parts << '[' + p.replace("]", "]]") + ']';
    return parts.join('.');
}

QString declarationOf(const QString& typeName, qint64 columnSize, int decimalDigits) {
    // "int identity", "decimal() identity": the type is the first word, without parentheses.
    const QString type = typeName.trimmed().section(' ', 0, 0).section('(', 0, 0).toLower();
    static const QStringList sized = {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"};
    static const QStringList scaled = {"decimal", "numeric"};
    static const QStringList uncomparable = {"text", "ntext", "image", "xml", "sql_variant", "timestamp"};
    if (type.isEmpty() || uncomparable.contains(type))
        return {};
    if (sized.contains(type)) {
        // Sizes above 4000 for the n types or 8000 for the others mean a (max) column: "nvarchar"
        // of 50 gives "nvarchar(50)", and of 2147483647 gives "nvarchar(max)"; "numeric" 18 and 4
        // gives "numeric(18,4)".
        const qint64 limit = type.startsWith('n') ? 4000 : 8000;
        return columnSize > 0 && columnSize <= limit ? QString("%1(%2)").arg(type).arg(columnSize) : type + "(max)";
    }
    if (scaled.contains(type))
        return QString("%1(%2,%3)").arg(type).arg(columnSize).arg(decimalDigits);
    return type;
}

UpdatePlan planUpdate(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                      const std::vector<bool>& changed, const TableFacts& facts) {
    const QString target = table.baseTable;
    if (target.isEmpty())
        insufficientBaseInfo();
    UpdatePlan plan;
    QStringList sets;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        // changed is read for every result column, so it must hold at least as many entries as
        // there are columns.
        if (!changed[i])
            continue;
        const ColumnInfo& c = table.columns[i];
        if (!fromTarget(table, c, target))
            insufficientBaseInfo();
        sets << quoteName(baseColumnOf(c)) + " = ?";
        plan.params.push_back(parameterFor(c, newValues[i]));
    }
    // An empty plan tells the caller that there is nothing to send.
    if (sets.isEmpty())
        return {};

    std::vector<std::size_t> whereColumns;
    for (const QString& key : facts.keyColumns) {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (fromTarget(table, table.columns[i], target) &&
                baseColumnOf(table.columns[i]).compare(key, Qt::CaseInsensitive) == 0) {
                whereColumns.push_back(i);
                break;
            }
    }
    // The key is used only when every key column appears in the result; a partial key could match
    // several rows.
    const bool byKey =
        !facts.keyColumns.isEmpty() && whereColumns.size() == static_cast<std::size_t>(facts.keyColumns.size());
    if (!byKey) {
        whereColumns.clear();
        // Without SQL Server's dialect, long columns cannot be cast to a comparable type, so they
        // are left out of the fallback WHERE.
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if ((facts.sqlServerDialect || !isLongType(table.columns[i].type)) &&
                fromTarget(table, table.columns[i], target))
                whereColumns.push_back(i);
    }
    if (whereColumns.empty())
        insufficientBaseInfo();

    QStringList conditions;
    for (std::size_t i : whereColumns) {
        const ColumnInfo& c = table.columns[i];
        const QString column = quoteName(baseColumnOf(c));
        const QVariant original = originalValue(table, rowIndex, i);
        // IS NULL takes no parameter, so plan.params stays in step with the '?' markers.
        if (var::isNull(original) || var::isEmpty(original)) {
            conditions << column + " IS NULL";
            continue;
        }
        // A parameter is compared in its column's own type: a datetime column never equals
        // the datetime2 a driver declares, and a decimal travels as its exact text. Long
        // values cannot be compared as they are; their (max) counterparts can.
        if (isLongType(c.type)) {
            conditions << "CAST(" + column + " AS " + maxCounterpart(c.type) + ") = ?";
        } else {
            const QString declared = facts.declarations.value(baseColumnOf(c).toLower());
            conditions << (declared.isEmpty() ? column + " = ?" : column + " = CAST(? AS " + declared + ")");
        }
        Parameter p = parameterFor(c, original);
        // Sending the decimal's exact text as a string avoids a conversion through a binary number
        // that could change its last digits.
        if (original.typeId() == QMetaType::QString && isDecimal(c.type))
            p.type = adVarWChar;
        plan.params.push_back(std::move(p));
    }
    // The result looks like "UPDATE [dbo].[t] SET [a] = ? WHERE [id] = CAST(? AS int)"; TOP (1) is
    // added only for a match on all values under SQL Server's dialect.
    plan.sql = QString("UPDATE %1%2 SET %3 WHERE %4")
                   .arg(byKey || !facts.sqlServerDialect ? QString() : "TOP (1) ", quoteName(target), sets.join(", "),
                        conditions.join(" AND "));
    return plan;
}

} // namespace ado::odbc
