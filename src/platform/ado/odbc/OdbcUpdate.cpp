#include "OdbcUpdate.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QRegularExpression>

namespace ado::odbc {

namespace {

constexpr qint32 kInsufficientBaseInfo = -2147467259;

QString baseColumnOf(const ColumnInfo& c) { return c.baseColumn.isEmpty() ? c.name : c.baseColumn; }

// With no base-table metadata at all every column is taken to be the table's;
// with some, a column without it is an expression.
bool fromTarget(const ResultTable& t, const ColumnInfo& c, const QString& target) {
    if (!c.baseTable.isEmpty())
        return c.baseTable.compare(target, Qt::CaseInsensitive) == 0;
    for (const auto& other : t.columns)
        if (!other.baseTable.isEmpty())
            return false;
    return true;
}

Parameter parameterFor(const ColumnInfo& c, const QVariant& value) {
    return Parameter{c.name, c.type, adParamInput, c.definedSize, value};
}

} // namespace

QString singleSourceTable(const QString& sql) {
    static const QString part = R"((?:\[(?:[^\]]|\]\])+\]|[\w#@$]+))";
    static const QRegularExpression re(
        R"(^\s*select\s+(?:distinct\s+)?(?:top\s+\d+\s+)?[^;]+?\s+from\s+()" + part + R"((?:\s*\.\s*)" + part +
            R"()*)\s*(?:with\s*\(\s*nolock\s*\)\s*)?(?:(?:where|order\s+by)\b[^;]*)?;?\s*$)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression partRe(part);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    // A join or a second table after FROM does not match; tables in a WHERE subquery do not matter.
    QStringList parts;
    auto it = partRe.globalMatch(m.captured(1));
    while (it.hasNext())
        parts << it.next().captured(0);
    return parts.join('.');
}

QString quoteName(const QString& name) {
    // A plain name as a driver reports it is one part; brackets or dots mean a written multi-part name.
    if (!name.contains('[') && !name.contains('.'))
        return '[' + QString(name).replace("]", "]]") + ']';
    static const QRegularExpression partRe(R"(\[((?:[^\]]|\]\])+)\]|([^.\[\]]+))");
    QStringList parts;
    auto it = partRe.globalMatch(name);
    while (it.hasNext()) {
        const auto m = it.next();
        QString p = m.captured(1).isEmpty() ? m.captured(2).trimmed() : m.captured(1).replace("]]", "]");
        parts << '[' + p.replace("]", "]]") + ']';
    }
    return parts.join('.');
}

UpdatePlan planUpdate(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                      const std::vector<bool>& changed, const QStringList& keyColumns) {
    const QString target = table.baseTable;
    if (target.isEmpty())
        throw Exception(kInsufficientBaseInfo, "Insufficient base table information for updating or refreshing.");
    const Row& original = table.rows.at(rowIndex);
    UpdatePlan plan;
    QStringList sets;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (!changed[i])
            continue;
        const ColumnInfo& c = table.columns[i];
        if (!fromTarget(table, c, target))
            throw Exception(kInsufficientBaseInfo, "Insufficient base table information for updating or refreshing.");
        sets << quoteName(baseColumnOf(c)) + " = ?";
        plan.params.push_back(parameterFor(c, newValues[i]));
    }
    if (sets.isEmpty())
        return {};

    std::vector<std::size_t> whereColumns;
    for (const QString& key : keyColumns) {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (fromTarget(table, table.columns[i], target) &&
                baseColumnOf(table.columns[i]).compare(key, Qt::CaseInsensitive) == 0) {
                whereColumns.push_back(i);
                break;
            }
    }
    if (keyColumns.isEmpty() || whereColumns.size() != static_cast<std::size_t>(keyColumns.size())) {
        whereColumns.clear();
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (!isLongType(table.columns[i].type) && fromTarget(table, table.columns[i], target))
                whereColumns.push_back(i);
    }
    if (whereColumns.empty())
        throw Exception(kInsufficientBaseInfo, "Insufficient base table information for updating or refreshing.");

    QStringList conditions;
    for (std::size_t i : whereColumns) {
        const ColumnInfo& c = table.columns[i];
        if (var::isNull(original[i]) || var::isEmpty(original[i])) {
            conditions << quoteName(baseColumnOf(c)) + " IS NULL";
        } else {
            conditions << quoteName(baseColumnOf(c)) + " = ?";
            plan.params.push_back(parameterFor(c, original[i]));
        }
    }
    plan.sql = "UPDATE " + quoteName(target) + " SET " + sets.join(", ") + " WHERE " + conditions.join(" AND ");
    return plan;
}

} // namespace ado::odbc
