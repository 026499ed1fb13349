#pragma once
#include "SqlType.h"
#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace ado::embedded {

struct ColumnDef {
    QString name;
    SqlType type;
    bool nullable = true;
    bool identity = false;
    qint64 seed = 1;
    qint64 increment = 1;
    QString defaultText;   // as written in T-SQL, e.g. "(0)"; empty for none
    QString defaultSqlite; // the same translated for SQLite
    QString defaultName;   // the default's constraint name when the definition gave one
    bool rowGuid = false;  // ROWGUIDCOL
};

struct IndexDef {
    QString name;
    bool unique = false;
    bool primaryKey = false;
    bool uniqueConstraint = false;
    bool clustered = false;
    QStringList columns;
    std::vector<bool> descending;
    QString sqliteName; // empty when SQLite needs no index (the key is the row id)
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;

    int columnIndex(const QString& name) const; // -1 when absent
    const ColumnDef* column(const QString& name) const;
    const ColumnDef* identityColumn() const;
    const IndexDef* index(const QString& name) const;
    const IndexDef* primaryKey() const;
};

// The T-SQL view of one database file: column types, identities, keys and
// indexes, kept in the __acc_* tables beside the SQLite schema.
class Catalog {
public:
    explicit Catalog(sqlite3* db) : db_(db) {}

    static void createSchema(sqlite3* db); // the __acc_* tables of a new database file
    static void createColumnExtras(sqlite3* db);

    // A name starting with '#' is a local temporary table: it lives in the temp schema of
    // the session's connection, with its catalog rows (kept there too), and goes with it.
    const TableDef* table(const QString& name); // nullptr when no user table has that name
    QStringList tableNames();
    // Tables, views and constraints share one namespace; inTemp: the temporary tables' one
    // (a temporary table's constraints are named there whatever their names).
    bool objectExists(const QString& name, bool inTemp = false);
    void invalidate() {
        tables_.clear();
        names_.clear();
        tempSchema_.reset();
    }

    // Writes the catalog rows of a table (replacing the old ones) and its SQLite schema.
    void saveTable(const TableDef& t);
    void dropTable(const QString& name);
    static QString sqliteColumnSql(const ColumnDef& c, bool rowIdKey);
    static QString sqliteCreateTable(const TableDef& t, const QString& sqliteName);
    static QString sqliteCreateIndex(const TableDef& t, const IndexDef& ix);

private:
    static void createSchemaIn(sqlite3* db, bool temp);
    static void createColumnExtrasIn(sqlite3* db, bool temp);
    bool hasColumnExtras(bool temp);
    bool hasTemporarySchema();

    sqlite3* db_;
    std::optional<bool> tempSchema_;                   // whether this connection holds temporary tables' catalog
    QHash<QString, std::shared_ptr<TableDef>> tables_; // key: lower-case name
    QStringList names_;
};

bool isTemporaryName(const QString& name); // #T, a local temporary table

QString quoteId(const QString& name);      // "name" with inner quotes doubled
QString quoteLiteral(const QString& text); // 'text' with inner apostrophes doubled

} // namespace ado::embedded
