/*
 * Turns the result sets of sp_help into column descriptions, and those into a Create Table script.
 * readTableDescription walks the result sets, recognises each kind by two of its column names
 * through kSets, and gathers the rows into an SpHelp. It then puts the identity, row-GUID and
 * constraint facts onto the columns, in that order. createTableScript writes one line per column
 * with its type, size part, nullability and default constraint, then adds an ALTER TABLE for each
 * primary-key column.
 */
#include "TableScript.h"
#include "platform/core/Variant.h"
#include "util/SqlNames.h"
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace sql {

using sqlnames::bracketed;

namespace {

// A value without content (var::hasValue false) reads as an empty string rather than as the
// variant's own text.
QString textOf(ado::Recordset& rs, const char* field) {
    const QVariant v = rs.Fields(field).Value();
    return var::hasValue(v) ? v.toString() : QString();
}

// The numeric value of a cell, 0 when blank (sp_help writes Prec and Scale as char(5)).
qint64 numberOf(ado::Recordset& rs, const char* field) {
    // For example, "  18 " gives 18; blank or non-numeric text gives 0; fractions round to the
    // nearest integer, with halves going away from zero.
    bool ok = false;
    const double d = textOf(rs, field).trimmed().toDouble(&ok);
    return ok ? std::llround(d) : 0;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// sp_help gives bytes; nchar and nvarchar are declared in characters of two bytes.
// Halves go to the even neighbour; -1 ((max)) stays.
qint16 declaredLength(const QString& type, qint64 bytes) {
    // Other types and -1 pass through unchanged. For example, nvarchar with 100 bytes gives 50; 7
    // bytes give 3.5, which goes to 4; 9 bytes give 4.5, which also goes to 4.
    const QString t = type.toLower();
    if (bytes < 0 || (t != "nchar" && t != "nvarchar"))
        return static_cast<qint16>(bytes);
    qint64 half = bytes / 2;
    if (bytes % 2 != 0 && half % 2 != 0)
        ++half;
    return static_cast<qint16>(half);
}

// What the result sets of sp_help say, before it is put on the columns.
struct SpHelp {
    std::vector<ColumnDescription> columns;
    std::vector<std::tuple<QString, qint32, qint32>> identity; // column, seed, increment
    // Names of the columns sp_help lists as RowGuidCol.
    QStringList rowGuid;
    std::vector<std::pair<QString, QString>> constraints; // constraint_type, constraint_keys
};

void readColumn(ado::Recordset& rs, SpHelp& h) {
    // Nullable counts as true only for "yes", ignoring case and surrounding blanks; any other text
    // gives false.
    ColumnDescription c;
    c.name = textOf(rs, "Column_name");
    c.type = textOf(rs, "Type");
    c.length = declaredLength(c.type, numberOf(rs, "Length"));
    c.precision = static_cast<qint16>(numberOf(rs, "Prec"));
    c.scale = static_cast<qint16>(numberOf(rs, "Scale"));
    c.nullable = textOf(rs, "Nullable").trimmed().compare("yes", Qt::CaseInsensitive) == 0;
    h.columns.push_back(std::move(c));
}

void readIdentity(ado::Recordset& rs, SpHelp& h) {
    // Every identity row is kept, but applyIdentity uses only the first.
    h.identity.emplace_back(textOf(rs, "Identity"), static_cast<qint32>(numberOf(rs, "Seed")),
                            static_cast<qint32>(numberOf(rs, "Increment")));
}

void readRowGuid(ado::Recordset& rs, SpHelp& h) { h.rowGuid << textOf(rs, "RowGuidCol"); }

void readConstraint(ado::Recordset& rs, SpHelp& h) {
    h.constraints.emplace_back(textOf(rs, "constraint_type"), textOf(rs, "constraint_keys"));
}

// Each set of sp_help that matters, known by two of its columns.
struct SetKind {
    // A result set is recognised only when it has both column and alsoColumn. readRow consumes the
    // current row of the recordset.
    const char* column;
    const char* alsoColumn;
    void (*readRow)(ado::Recordset&, SpHelp&);
};
// The first kind not yet seen whose two columns both appear claims a set, and each kind is read
// from at most one set.
const SetKind kSets[] = {
    {"Column_name", "Nullable", readColumn},
    {"Identity", "Seed", readIdentity},
    {"RowGuidCol", "RowGuidCol", readRowGuid},
    {"constraint_type", "constraint_keys", readConstraint},
};

// sp_help names the column of a default in its type: "DEFAULT on column X".
QString defaultColumn(const QString& constraintType) {
    // For example, "DEFAULT on column Price" gives "Price"; the prefix is matched ignoring case,
    // and any other type gives an empty string.
    static const QString prefix = QStringLiteral("DEFAULT on column ");
    if (!constraintType.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    return constraintType.mid(prefix.size());
}

// Only the first identity row is used, and only the first column whose name matches it ignoring
// case gets the flag; no match leaves every column unchanged.
void applyIdentity(const SpHelp& h, std::vector<ColumnDescription>& columns) {
    if (h.identity.empty())
        return;
    const auto& [name, seed, increment] = h.identity.front();
    for (ColumnDescription& c : columns)
        if (sameName(c.name, name)) {
            c.identity = true;
            c.seed = seed;
            c.increment = increment;
            return;
        }
}

void applyConstraints(const SpHelp& h, std::vector<ColumnDescription>& columns) {
    for (const auto& [type, keys] : h.constraints) {
        // The constraint type is searched for "primary key" in any case. A composite key such as
        // "Id, Name" equals no single column name, so it marks no column.
        const bool primaryKey = type.toLower().contains("primary key");
        const QString defaultOf = defaultColumn(type);
        for (ColumnDescription& c : columns) {
            // keys name every column of the key: one that equals a column is a key of that column alone
            if (primaryKey && sameName(keys, c.name))
                c.primaryKey = true;
            // The default's expression is taken from constraint_keys as sp_help shows it, e.g.
            // "((0))".
            if (!defaultOf.isEmpty() && sameName(defaultOf, c.name))
                c.defaultText = keys;
        }
    }
}

// A constraint's name, cut to the 128 characters SQL Server allows; a temporary
// table's tag comes first, so the cut never takes it off.
QString constraintName(const QString& name) { return bracketed(name.left(128)); }

enum class SizePart { None, Length, PrecisionScale, RowGuid };

// The type must equal a listed name, ignoring case. Types not listed, such as int or datetime, get
// no size part.
SizePart sizePartOf(const QString& type) {
    static const std::pair<const char*, SizePart> kTypes[] = {
        {"binary", SizePart::Length},
        {"char", SizePart::Length},
        {"nchar", SizePart::Length},
        {"nvarchar", SizePart::Length},
        {"varbinary", SizePart::Length},
        {"varchar", SizePart::Length},
        {"decimal", SizePart::PrecisionScale},
        {"numeric", SizePart::PrecisionScale},
        {"uniqueidentifier", SizePart::RowGuid},
    };
    const QString t = type.toLower();
    for (const auto& [name, part] : kTypes)
        if (t == QLatin1String(name))
            return part;
    return SizePart::None;
}

QString sizePart(const ColumnDescription& c) {
    switch (sizePartOf(c.type)) {
    // For example, length 50 gives "(50)", and -1 gives "(max)".
    case SizePart::Length: return '(' + (c.length == -1 ? QStringLiteral("max") : QString::number(c.length)) + ')';
    case SizePart::PrecisionScale: {
        // For example, decimal with precision 18 and scale 0 as an identity starting at 1 by 1
        // gives "(18,0) IDENTITY (1,1)".
        QString part = '(' + QString::number(c.precision) + ',' + QString::number(c.scale) + ')';
        if (c.identity)
            part += " IDENTITY (" + QString::number(c.seed) + ',' + QString::number(c.increment) + ')';
        return part;
    }
    case SizePart::RowGuid:
        // the type is already written before the size part
        return c.rowGuid ? QStringLiteral("ROWGUIDCOL") : QString();
    case SizePart::None: break;
    }
    return {};
}

} // namespace

std::vector<ColumnDescription> readTableDescription(const ado::RecordsetPtr& spHelp) {
    // seen records which kinds of set have already been read, so a later set with the same columns
    // is skipped.
    SpHelp h;
    bool seen[std::size(kSets)] = {};
    // Result sets are followed through NextRecordset until there are none or one is not open.
    for (auto rs = spHelp; rs && rs->State() == ado::ObjectState::Open; rs = rs->NextRecordset()) {
        for (std::size_t k = 0; k < std::size(kSets); ++k) {
            if (seen[k] || !rs->hasField(kSets[k].column) || !rs->hasField(kSets[k].alsoColumn))
                continue;
            seen[k] = true;
            // The whole set is read to Eof, and then the break keeps it from being offered to the
            // later kinds.
            for (; !rs->Eof(); rs->MoveNext())
                kSets[k].readRow(*rs, h);
            break;
        }
    }
    // The columns must exist before identity, row-GUID and constraint facts are applied, so these
    // steps come after all sets are read.
    applyIdentity(h, h.columns);
    for (ColumnDescription& c : h.columns)
        c.rowGuid =
            std::any_of(h.rowGuid.begin(), h.rowGuid.end(), [&](const QString& n) { return sameName(n, c.name); });
    applyConstraints(h, h.columns);
    return h.columns;
}

QString createTableScript(const std::vector<ColumnDescription>& columns, const QString& destTable,
                          const QString& tempTag) {
    // The tag is used only when destTable starts with '#', whatever tempTag holds.
    const QString tag = destTable.startsWith(u'#') ? tempTag : QString();
    const QString table = "[dbo]." + bracketed(destTable);
    QStringList lines;
    for (const ColumnDescription& c : columns) {
        // For example, column Price of type decimal (10,2), not nullable, with default "((0))" on
        // destination "Copy" gets a constraint built from "DF_Copy_Price" and the clause DEFAULT
        // (((0))).
        QString line =
            bracketed(c.name) + ' ' + bracketed(c.type) + ' ' + sizePart(c) + (c.nullable ? " NULL" : " NOT NULL");
        if (!c.defaultText.isEmpty())
            line += " CONSTRAINT " + constraintName("DF" + tag + '_' + destTable + '_' + c.name) + " DEFAULT (" +
                    c.defaultText + ") ";
        lines << line;
    }
    // Column lines are joined by ", " and a CR, and the script ends with " ON [PRIMARY]"; each
    // later statement starts on a new CR-separated line.
    QString script = "Create Table " + table + " (\r" + lines.join(", \r") + ")  ON [PRIMARY]";
    // Each column marked primaryKey adds its own ALTER TABLE, and all of them use the same name
    // built from "PK", the tag and destTable.
    for (const ColumnDescription& c : columns)
        if (c.primaryKey)
            script += "\rALTER TABLE " + table + " WITH NOCHECK ADD CONSTRAINT " +
                      constraintName("PK" + tag + '_' + destTable) + " PRIMARY KEY  NONCLUSTERED ( " +
                      bracketed(c.name) + " )  ON [PRIMARY]";
    return script;
}

// Id128 writes the UUID as 32 hexadecimal digits with no braces or dashes.
QString uniqueConstraintTag() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace sql
