/*
 * Keeps the T-SQL description of each user table (column types, identity settings, defaults, keys,
 * indexes) in the __acc_* tables of the SQLite file, and builds SQLite DDL that matches it. A
 * table whose name starts with '#' is routed by inSchema to tables of the same shape in the
 * connection's temp schema, which are made on the first save of such a table. Catalog::table reads
 * a definition from those rows and caches it by lower-case name. saveTable and dropTable rewrite
 * or remove the rows and evict the cache entry, so the next lookup reads fresh rows.
 */
#include "Catalog.h"
#include "Sqlite.h"
#include <algorithm>

namespace ado::embedded {

// Both double their own quote character, so the result stays a single token: a"b becomes "a""b"
// and O'Neil becomes 'O''Neil'.
QString quoteId(const QString& name) { return '"' + QString(name).replace('"', "\"\"") + '"'; }
QString quoteLiteral(const QString& text) { return '\'' + QString(text).replace('\'', "''") + '\''; }

// Linear search, ignoring case, in declaration order, so the index returned is the column's
// position in columns.
int TableDef::columnIndex(const QString& n) const {
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        if (columns[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const ColumnDef* TableDef::column(const QString& n) const {
    const int i = columnIndex(n);
    return i < 0 ? nullptr : &columns[i];
}

// The first column marked identity, or nullptr when none is.
const ColumnDef* TableDef::identityColumn() const {
    for (const auto& c : columns)
        if (c.identity)
            return &c;
    return nullptr;
}

const IndexDef* TableDef::index(const QString& n) const {
    for (const auto& ix : indexes)
        if (ix.name.compare(n, Qt::CaseInsensitive) == 0)
            return &ix;
    return nullptr;
}

// The first index flagged primaryKey, in list order, which is rowid order when table() filled the
// list.
const IndexDef* TableDef::primaryKey() const {
    for (const auto& ix : indexes)
        if (ix.primaryKey)
            return &ix;
    return nullptr;
}

// Only the first character is tested, so '##T' is treated the same as '#T'.
bool isTemporaryName(const QString& name) { return name.startsWith('#'); }

namespace {

// A temporary table's catalog rows live beside it in the connection's temp schema, under
// names of their own: a temp table named like the database's own catalog would hide it.
QString inSchema(bool temp, const char* sql) {
    // In temp mode "__acc_columns" becomes "temp.__acc_tmp_columns" and "sqlite_schema" becomes
    // "temp.sqlite_schema"; otherwise the text comes back unchanged. Every statement that must
    // serve both kinds of table passes through here.
    QString s = QString::fromLatin1(sql);
    if (temp)
        s.replace("__acc_", "temp.__acc_tmp_").replace("sqlite_schema", "temp.sqlite_schema");
    return s;
}

} // namespace

void Catalog::createSchema(sqlite3* db) { createSchemaIn(db, false); }

// IF NOT EXISTS lets this run on a file that already has the tables. Names in __acc_objects are
// unique regardless of case, so tables, named defaults and constraints share one namespace per
// schema.
void Catalog::createSchemaIn(sqlite3* db, bool temp) {
    execSql(db, inSchema(
                    temp,
                    "CREATE TABLE IF NOT EXISTS __acc_objects(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE "
                    "COLLATE NOCASE, type TEXT NOT NULL, parent TEXT COLLATE NOCASE, created TEXT NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS __acc_columns(tbl TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL "
                    "COLLATE NOCASE, ordinal INTEGER NOT NULL, type TEXT NOT NULL, length INTEGER NOT NULL, "
                    "prec INTEGER NOT NULL, scale INTEGER NOT NULL, nullable INTEGER NOT NULL, is_identity INTEGER NOT "
                    "NULL, seed INTEGER NOT NULL, increment INTEGER NOT NULL, default_text TEXT, default_sqlite TEXT, "
                    "PRIMARY KEY(tbl, name));"
                    "CREATE TABLE IF NOT EXISTS __acc_indexes(tbl TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL "
                    "COLLATE NOCASE, is_unique INTEGER NOT NULL, is_primary_key INTEGER NOT NULL, is_unique_constraint "
                    "INTEGER NOT NULL, is_clustered INTEGER NOT NULL, columns TEXT NOT NULL, descending TEXT NOT NULL, "
                    "sqlite_name TEXT, PRIMARY KEY(tbl, name));"));
    // The extras table is made together with the main ones, so files set up here have it from the
    // start; hasColumnExtras covers files without it.
    createColumnExtrasIn(db, temp);
}

// What a column carries beyond its type: a named default, ROWGUIDCOL. A table of its own, so that
// databases made before it was kept open unchanged; it is made when first written.
void Catalog::createColumnExtras(sqlite3* db) { createColumnExtrasIn(db, false); }

void Catalog::createColumnExtrasIn(sqlite3* db, bool temp) {
    execSql(db, inSchema(temp, "CREATE TABLE IF NOT EXISTS __acc_column_extras(tbl TEXT NOT NULL COLLATE NOCASE, "
                               "name TEXT NOT NULL COLLATE NOCASE, default_name TEXT, is_rowguidcol INTEGER NOT "
                               "NULL, PRIMARY KEY(tbl, name))"));
}

// Asked on every call rather than cached, because saveTable can create the extras table partway
// through a session.
bool Catalog::hasColumnExtras(bool temp) {
    Statement st(db_, temp
                          ? "SELECT 1 FROM temp.sqlite_schema WHERE type = 'table' AND name = '__acc_tmp_column_extras'"
                          : "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '__acc_column_extras'");
    return st.step();
}

// Cached in tempSchema_ until invalidate() clears it or saveTable creates the schema. The temp
// schema belongs to the connection, so a new connection starts without one.
bool Catalog::hasTemporarySchema() {
    if (!tempSchema_) {
        Statement st(db_, "SELECT 1 FROM temp.sqlite_schema WHERE type = 'table' AND name = '__acc_tmp_objects'");
        tempSchema_ = st.step();
    }
    return *tempSchema_;
}

// A '#' name with no temp catalog is reported absent without a query. On a cache hit the shared
// definition is returned; the pointer stays valid only until saveTable, dropTable or invalidate
// evicts that entry.
const TableDef* Catalog::table(const QString& name) {
    const QString key = name.toLower();
    const bool temp = isTemporaryName(name);
    if (temp && !hasTemporarySchema())
        return nullptr;
    if (auto it = tables_.constFind(key); it != tables_.constEnd())
        return it.value().get();
    auto t = std::make_shared<TableDef>();
    {
        Statement st(db_,
                     inSchema(temp, "SELECT name, type, length, prec, scale, nullable, is_identity, seed, increment, "
                                    "default_text, default_sqlite FROM __acc_columns WHERE tbl = ? ORDER BY ordinal"));
        st.bind(1, name);
        while (st.step()) {
            ColumnDef c;
            c.name = st.text(0);
            c.type.name = st.text(1);
            c.type.length = static_cast<int>(st.integer(2));
            c.type.precision = static_cast<int>(st.integer(3));
            c.type.scale = static_cast<int>(st.integer(4));
            c.nullable = st.integer(5) != 0;
            c.identity = st.integer(6) != 0;
            c.seed = st.integer(7);
            c.increment = st.integer(8);
            c.defaultText = st.text(9);
            c.defaultSqlite = st.text(10);
            t->columns.push_back(c);
        }
    }
    // No column rows means no such table. A miss is not cached, so a table created later is found
    // on the next call.
    if (t->columns.empty())
        return nullptr;
    // Each extras row is matched to its column by name, ignoring case; a row with no matching
    // column is skipped.
    if (hasColumnExtras(temp)) {
        Statement st(db_,
                     inSchema(temp, "SELECT name, default_name, is_rowguidcol FROM __acc_column_extras WHERE tbl = ?"));
        st.bind(1, name);
        while (st.step())
            for (ColumnDef& c : t->columns)
                if (c.name.compare(st.text(0), Qt::CaseInsensitive) == 0) {
                    c.defaultName = st.isNull(1) ? QString() : st.text(1);
                    c.rowGuid = st.integer(2) != 0;
                }
    }
    {
        // The object row keeps the spelling the table was saved with, so the definition reports
        // that spelling even when the caller used other case. Without such a row the caller's
        // spelling is kept.
        Statement st(db_, inSchema(temp, "SELECT name FROM __acc_objects WHERE name = ? AND type = 'U'"));
        st.bind(1, name);
        if (st.step()) {
            t->name = st.text(0);
        } else {
            t->name = name;
        }
    }
    {
        Statement st(
            db_, inSchema(temp, "SELECT name, is_unique, is_primary_key, is_unique_constraint, is_clustered, columns, "
                                "descending, sqlite_name FROM __acc_indexes WHERE tbl = ? ORDER BY rowid"));
        st.bind(1, name);
        while (st.step()) {
            IndexDef ix;
            ix.name = st.text(0);
            ix.unique = st.integer(1) != 0;
            ix.primaryKey = st.integer(2) != 0;
            ix.uniqueConstraint = st.integer(3) != 0;
            ix.clustered = st.integer(4) != 0;
            // columns is a comma-joined list, and descending is a string of '0'/'1' flags in the
            // same order. A missing flag at the end counts as ascending: columns "A,B" with
            // descending "1" gives A descending and B ascending.
            ix.columns = st.text(5).split(',');
            const QString desc = st.text(6);
            for (int i = 0; i < ix.columns.size(); ++i)
                ix.descending.push_back(i < desc.size() && desc[i] == '1');
            ix.sqliteName = st.text(7);
            t->indexes.push_back(ix);
        }
    }
    tables_.insert(key, t);
    return t.get();
}

QStringList Catalog::tableNames() {
    // Only the main schema is listed, sorted on the NOCASE name column.
    const bool temp = false; // a session's temporary tables are no table of the database
    QStringList out;
    Statement st(db_, inSchema(temp, "SELECT name FROM __acc_objects WHERE type = 'U' ORDER BY name"));
    while (st.step())
        out << st.text(0);
    return out;
}

// ?1 is bound once and read by both branches. A name is taken when the catalog lists it as any
// object, or when SQLite has a table or view of that name, so tables made outside the catalog also
// count.
bool Catalog::objectExists(const QString& name, bool inTemp) {
    const bool temp = inTemp || isTemporaryName(name);
    if (temp && !hasTemporarySchema())
        return false;
    Statement st(
        db_, inSchema(temp, "SELECT 1 FROM __acc_objects WHERE name = ?1 UNION ALL "
                            "SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
    st.bind(1, name);
    return st.step();
}

void Catalog::saveTable(const TableDef& t) {
    const bool temp = isTemporaryName(t.name);
    // First '#' table of this connection: build the temp catalog and record that it exists, so
    // later hasTemporarySchema calls skip the query.
    if (temp && !hasTemporarySchema()) {
        createSchemaIn(db_, true);
        tempSchema_ = true;
    }
    {
        // Old rows are deleted before anything is written, so a dropped column or index leaves
        // nothing behind. Objects parented by the table with a type other than 'U' also go, and
        // they are rewritten below from the current definition.
        Statement del(db_, inSchema(temp, "DELETE FROM __acc_columns WHERE tbl = ?"));
        del.bind(1, t.name).run();
    }
    {
        Statement del(db_, inSchema(temp, "DELETE FROM __acc_indexes WHERE tbl = ?"));
        del.bind(1, t.name).run();
    }
    {
        Statement del(db_, inSchema(temp, "DELETE FROM __acc_objects WHERE parent = ? AND type <> 'U'"));
        del.bind(1, t.name).run();
    }
    {
        // OR IGNORE keeps an existing row, so the created time survives when the same table is
        // saved again.
        Statement obj(db_, inSchema(temp, "INSERT OR IGNORE INTO __acc_objects(name, type, parent, created) "
                                          "VALUES (?, 'U', NULL, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))"));
        obj.bind(1, t.name).run();
    }
    Statement col(db_, inSchema(temp, "INSERT INTO __acc_columns VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
        const ColumnDef& c = t.columns[i];
        // One prepared statement serves every column and is reset before it is bound again.
        // Ordinals start at 1 and match the ORDER BY ordinal in table().
        sqlite3_reset(col.handle());
        col.bind(1, t.name).bind(2, c.name).bind(3, i + 1).bind(4, c.type.name).bind(5, c.type.length);
        col.bind(6, c.type.precision).bind(7, c.type.scale).bind(8, c.nullable ? 1 : 0).bind(9, c.identity ? 1 : 0);
        col.bind(10, c.seed).bind(11, c.increment);
        // Empty default texts are stored as NULL.
        col.bind(12, c.defaultText.isEmpty() ? QVariant() : QVariant(c.defaultText));
        col.bind(13, c.defaultSqlite.isEmpty() ? QVariant() : QVariant(c.defaultSqlite));
        col.run();
    }
    // The extras table is created only when some column needs it. If it already exists, this
    // table's old rows there are still cleared even when no column has extras now.
    const bool extras = std::any_of(t.columns.begin(), t.columns.end(),
                                    [](const ColumnDef& c) { return !c.defaultName.isEmpty() || c.rowGuid; });
    if (extras)
        createColumnExtrasIn(db_, temp);
    if (extras || hasColumnExtras(temp)) {
        Statement del(db_, inSchema(temp, "DELETE FROM __acc_column_extras WHERE tbl = ?"));
        del.bind(1, t.name).run();
        Statement ext(db_, inSchema(temp, "INSERT INTO __acc_column_extras VALUES (?,?,?,?)"));
        Statement named(db_, inSchema(temp, "INSERT INTO __acc_objects(name, type, parent, created) "
                                            "VALUES (?, 'D', ?, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))"));
        for (const ColumnDef& c : t.columns) {
            if (c.defaultName.isEmpty() && !c.rowGuid)
                continue;
            sqlite3_reset(ext.handle());
            ext.bind(1, t.name).bind(2, c.name);
            ext.bind(3, c.defaultName.isEmpty() ? QVariant() : QVariant(c.defaultName)).bind(4, c.rowGuid ? 1 : 0);
            ext.run();
            // A named default also becomes a 'D' object parented by the table, so objectExists
            // sees its name.
            if (!c.defaultName.isEmpty()) {
                sqlite3_reset(named.handle());
                named.bind(1, c.defaultName).bind(2, t.name).run();
            }
        }
    }
    Statement ixs(db_, inSchema(temp, "INSERT INTO __acc_indexes VALUES (?,?,?,?,?,?,?,?,?)"));
    Statement cons(db_, inSchema(temp, "INSERT INTO __acc_objects(name, type, parent, created) "
                                       "VALUES (?, ?, ?, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))"));
    for (const IndexDef& ix : t.indexes) {
        QString desc;
        for (bool d : ix.descending)
            desc += d ? '1' : '0';
        sqlite3_reset(ixs.handle());
        ixs.bind(1, t.name).bind(2, ix.name).bind(3, ix.unique ? 1 : 0).bind(4, ix.primaryKey ? 1 : 0);
        ixs.bind(5, ix.uniqueConstraint ? 1 : 0).bind(6, ix.clustered ? 1 : 0).bind(7, ix.columns.join(','));
        ixs.bind(8, desc).bind(9, ix.sqliteName.isEmpty() ? QVariant() : QVariant(ix.sqliteName));
        ixs.run();
        // Primary keys and unique constraints become named objects of type 'PK' or 'UQ'; plain
        // indexes get no object row.
        if (ix.primaryKey || ix.uniqueConstraint) {
            sqlite3_reset(cons.handle());
            cons.bind(1, ix.name).bind(2, ix.primaryKey ? "PK" : "UQ").bind(3, t.name).run();
        }
    }
    // The entry is evicted rather than updated, which destroys the cached TableDef, so pointers
    // that table() returned earlier for this table must not be used after this. The next table()
    // call rebuilds the definition from the rows just written.
    tables_.remove(t.name.toLower());
}

// Only catalog rows and the cache entry go. Extras are removed first, when that table exists, then
// columns, indexes, objects parented by the table, and the table's own object row; no DROP TABLE
// is issued here.
void Catalog::dropTable(const QString& name) {
    const bool temp = isTemporaryName(name);
    if (temp && !hasTemporarySchema())
        return;
    if (hasColumnExtras(temp)) {
        Statement st(db_, inSchema(temp, "DELETE FROM __acc_column_extras WHERE tbl = ?"));
        st.bind(1, name).run();
    }
    for (const char* sql : {"DELETE FROM __acc_columns WHERE tbl = ?", "DELETE FROM __acc_indexes WHERE tbl = ?",
                            "DELETE FROM __acc_objects WHERE parent = ?", "DELETE FROM __acc_objects WHERE name = ?"}) {
        Statement st(db_, inSchema(temp, sql));
        st.bind(1, name).run();
    }
    tables_.remove(name.toLower());
}

// An identity column becomes SQLite's INTEGER PRIMARY KEY AUTOINCREMENT and carries no type,
// nullability or default of its own. Other columns get the type's affinity, TSQL_CI collation when
// the type is text, NOT NULL when required, and the translated default in parentheses.
QString Catalog::sqliteColumnSql(const ColumnDef& c, bool rowIdKey) {
    QString s = quoteId(c.name) + ' ';
    if (rowIdKey)
        return s + "INTEGER PRIMARY KEY AUTOINCREMENT";
    s += c.type.sqliteAffinity();
    if (c.type.kind() == Kind::Text)
        s += " COLLATE TSQL_CI";
    if (!c.nullable)
        s += " NOT NULL";
    if (!c.defaultSqlite.isEmpty())
        s += " DEFAULT (" + c.defaultSqlite + ')';
    return s;
}

QString Catalog::sqliteCreateTable(const TableDef& t, const QString& sqliteName) {
    QStringList cols;
    for (const auto& c : t.columns)
        cols << sqliteColumnSql(c, c.identity);
    // A '#' name gets CREATE TEMP TABLE, which puts it in the same temp schema as its catalog
    // rows. Every identity column is turned into the row-id key.
    return QString(isTemporaryName(t.name) ? "CREATE TEMP TABLE " : "CREATE TABLE ") + quoteId(sqliteName) + " (" +
           cols.join(", ") + ')';
}

// A key column takes TSQL_CI when its catalog type is text, so the index orders the same way as
// the column. A name not found in the table gets no collation, and a missing descending flag means
// ascending.
QString Catalog::sqliteCreateIndex(const TableDef& t, const IndexDef& ix) {
    QStringList cols;
    for (int i = 0; i < ix.columns.size(); ++i) {
        const ColumnDef* c = t.column(ix.columns[i]);
        QString part = quoteId(ix.columns[i]);
        if (c && c->type.kind() == Kind::Text)
            part += " COLLATE TSQL_CI";
        if (i < static_cast<int>(ix.descending.size()) && ix.descending[i])
            part += " DESC";
        cols << part;
    }
    return QString("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + quoteId(ix.sqliteName) + " ON " +
           quoteId(t.name) + " (" + cols.join(", ") + ')';
}

} // namespace ado::embedded
