// Schema changes the session runs itself: tables, indexes and keys, databases and logins.
#include "EmbeddedSession.h"
#include "Procedures.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QRandomGenerator>

namespace ado::embedded {

namespace {

QString generatedName(const QString& prefix, const QString& table) {
    // The form is prefix, '__', up to 16 characters of the table, '__', then the low 48 random
    // bits in uppercase hex without padding, for example 'PK__Orders__3FA9C01B22D4'. Each call
    // gives a new name, unlike a default's name.
    return prefix + "__" + table.left(16) + "__" +
           QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 16).toUpper();
}

// A local temporary table (#T) belongs to tempdb, whichever database is current.
void requireSameDatabase(const ObjectName& n, const QString& db) {
    // '##' is tested first because isTemporaryName would otherwise let a global temporary name
    // through as local.
    if (n.name.startsWith("##"))
        notImplemented("global temporary tables");
    // A qualifier is accepted when it names the current database, or tempdb for a #name.
    // 'tempdb..#T' passes, while 'otherdb.dbo.T' and 'tempdb..T' outside tempdb are refused.
    const bool temp = isTemporaryName(n.name) && n.database.compare("tempdb", Qt::CaseInsensitive) == 0;
    if (!n.database.isEmpty() && !temp && n.database.compare(db, Qt::CaseInsensitive) != 0)
        notImplemented("references to another database ('" + n.written + "')");
}

// SQLite keeps AUTOINCREMENT counters in sqlite_sequence of the table's own schema; left
// unqualified, the name would find the temp schema's first once a temporary table has one.
QString schemaOf(const QString& table) { return isTemporaryName(table) ? "temp." : "main."; }

// "( col [ASC|DESC], ... ) [WITH options] [ON filegroup]", the end of a key
// constraint and of CREATE INDEX alike; storage hints have nothing to do here.
void readIndexTail(Translator& tr, IndexDef& ix) {
    // columns and descending grow together, one entry per key column, so they stay the same
    // length.
    tr.expectSymbol("(");
    do {
        ix.columns << tr.identifier();
        ix.descending.push_back(tr.acceptWord("DESC"));
        if (!ix.descending.back())
            tr.acceptWord("ASC");
    } while (tr.acceptSymbol(","));
    tr.expectSymbol(")");
    // Options are read and thrown away. The parenthesized form is skipped token by token to its
    // ')'. The older form is taken as a comma list of names, each with an optional '= value'.
    if (tr.acceptWord("WITH")) {
        if (tr.acceptSymbol("(")) {
            // Stops at the end of input too, so a missing ')' is reported by the expectSymbol that
            // follows rather than looping.
            while (!tr.peek().isSymbol(")") && !tr.peek().is(Token::End))
                tr.next();
            tr.expectSymbol(")");
        } else {
            do {
                tr.identifier();
                if (tr.acceptSymbol("="))
                    tr.next();
            } while (tr.acceptSymbol(","));
        }
    }
    if (tr.acceptWord("ON"))
        tr.identifier(); // the filegroup
}

// Returns the first index that names the column, without regard to case. indexName is written only
// when a match is found, so a caller's empty string stays empty otherwise.
bool dependsOn(const TableDef& t, const QString& column, QString* indexName) {
    for (const IndexDef& ix : t.indexes)
        if (ix.columns.contains(column, Qt::CaseInsensitive)) {
            *indexName = ix.name;
            return true;
        }
    return false;
}

} // namespace

// ---- CREATE TABLE and its pieces

ColumnDef EmbeddedSession::columnDefinition(Translator& tr, TableDef& table, std::vector<IndexDef>& inlineKeys) {
    ColumnDef c;
    c.name = tr.identifier();
    // Only columns already pushed onto the table are seen. Callers push each column after this
    // returns, so every earlier column counts.
    if (table.column(c.name))
        throw sqlerr::duplicateColumnName(c.name, table.name);
    c.type = tr.dataType();
    bool explicitNull = false;
    bool explicitNotNull = false;
    // Column options may come in any order. Each pass reads one option, and the first token that
    // is not an option ends the loop.
    for (;;) {
        QString constraintName;
        // A CONSTRAINT name belongs only to the option read in the same pass; the next pass starts
        // with an empty name.
        if (tr.acceptWord("CONSTRAINT"))
            constraintName = tr.identifier();
        // The collation name is read and ignored.
        if (tr.acceptWord("COLLATE")) {
            tr.identifier();
        } else if (tr.acceptWord("IDENTITY")) {
            c.identity = true;
            // Without parentheses the seed and increment keep ColumnDef's defaults.
            if (tr.acceptSymbol("(")) {
                // Reads an optional minus and then a number token, so '(-5, 1)' gives seed -5. A
                // minus before anything but a number is a syntax error.
                auto number = [&]() {
                    const bool neg = tr.acceptSymbol("-");
                    if (!tr.peek().is(Token::Number))
                        tr.syntaxError();
                    const qint64 v = tr.next().text.toLongLong();
                    return neg ? -v : v;
                };
                c.seed = number();
                tr.expectSymbol(",");
                c.increment = number();
                tr.expectSymbol(")");
            }
        } else if (tr.peek().isWord("NOT") && tr.peek(1).isWord("NULL")) {
            tr.next();
            tr.next();
            explicitNotNull = true;
        } else if (tr.acceptWord("NULL")) {
            explicitNull = true;
        } else if (tr.acceptWord("DEFAULT")) {
            // Only a CONSTRAINT name written just before DEFAULT becomes the default's name;
            // otherwise sp_help makes one.
            c.defaultName = constraintName;
            QString text;
            c.defaultSqlite = tr.inlineExpression(&text).sql;
            // The text keeps SQL Server's parenthesized form: '0' is stored as '(0)', while
            // '(getdate())' is stored unchanged.
            c.defaultText = text.startsWith('(') ? text : '(' + text + ')';
        } else if (tr.peek().isWord("PRIMARY") || tr.peek().isWord("UNIQUE")) {
            const bool pk = tr.peek().isWord("PRIMARY");
            tr.next();
            if (pk)
                tr.expectWord("KEY");
            IndexDef ix;
            ix.name = constraintName.isEmpty() ? generatedName(pk ? "PK" : "UQ", table.name) : constraintName;
            ix.primaryKey = pk;
            ix.uniqueConstraint = !pk;
            ix.unique = true;
            // An inline primary key is clustered unless NONCLUSTERED follows; an inline UNIQUE is
            // not clustered unless CLUSTERED follows.
            ix.clustered = pk;
            if (tr.acceptWord("NONCLUSTERED"))
                ix.clustered = false;
            else if (tr.acceptWord("CLUSTERED"))
                ix.clustered = true;
            ix.columns << c.name;
            ix.descending.push_back(false);
            inlineKeys.push_back(ix);
            // The key makes the column NOT NULL unless NULL came earlier in its definition. In
            // CREATE TABLE, prepareKey forces NOT NULL on key columns anyway.
            if (pk && !explicitNull)
                explicitNotNull = true;
        } else if (tr.acceptWord("ROWGUIDCOL")) {
            c.rowGuid = true;
        } else if (tr.peek().isWord("REFERENCES") || tr.peek().isWord("CHECK") || tr.peek().isWord("FOREIGN")) {
            notImplemented(tr.peek().text.toUpper() + " constraints");
        } else {
            // 'CONSTRAINT name' followed by nothing this loop knows is a syntax error rather than
            // being dropped.
            if (!constraintName.isEmpty())
                tr.syntaxError();
            // The unread token, usually ',' or ')', is left for the caller.
            break;
        }
    }
    if (c.identity) {
        // Integer types pass, as do exact numerics of scale 0 that are not money types.
        // decimal(10,0) is accepted; decimal(10,2) and money are refused.
        if (!(c.type.isInteger() ||
              (c.type.isExactNumeric() && c.type.scale == 0 && c.type.name != "money" && c.type.name != "smallmoney")))
            throw sqlerr::identityColumnType(c.name);
        if (explicitNull)
            throw sqlerr::identityOnNullableColumn(c.name, table.name);
        // Only increment 1 and seeds of 1 or more are accepted; the seed is stored later as an
        // AUTOINCREMENT counter.
        if (c.increment != 1)
            notImplemented("identity increments other than 1");
        if (c.seed < 1)
            notImplemented("identity seeds below 1");
        // An identity column is NOT NULL whether or not it was written.
        explicitNotNull = true;
    }
    c.nullable = !explicitNotNull;
    return c;
}

IndexDef EmbeddedSession::keyConstraint(Translator& tr, const TableDef& table, const QString& name) {
    IndexDef ix;
    // A table-level primary key is clustered unless NONCLUSTERED follows.
    if (tr.acceptWord("PRIMARY")) {
        tr.expectWord("KEY");
        ix.primaryKey = true;
        ix.clustered = true;
    } else {
        tr.expectWord("UNIQUE");
        ix.uniqueConstraint = true;
    }
    ix.unique = true;
    // An unnamed key gets a random generated name, checked by the caller against existing objects.
    ix.name = name.isEmpty() ? generatedName(ix.primaryKey ? "PK" : "UQ", table.name) : name;
    if (tr.acceptWord("NONCLUSTERED"))
        ix.clustered = false;
    else if (tr.acceptWord("CLUSTERED"))
        ix.clustered = true;
    readIndexTail(tr, ix);
    return ix;
}

void EmbeddedSession::createIndexes(const TableDef& t) {
    for (const IndexDef& ix : t.indexes) {
        // Keys kept as SQLite's row id have no sqliteName and need no index.
        if (ix.sqliteName.isEmpty())
            continue;
        const int rc =
            sqlite3_exec(db_, Catalog::sqliteCreateIndex(t, ix).toUtf8().constData(), nullptr, nullptr, nullptr);
        // SQLITE_CONSTRAINT means existing rows already break a unique index; it is reported as
        // SQL Server's duplicate-key error for CREATE INDEX.
        if (rc == SQLITE_CONSTRAINT)
            throw sqlerr::duplicateKeyOnCreateIndex(t.name, ix.name);
        if (rc != SQLITE_OK)
            raiseFailure(rc, "CREATE INDEX");
    }
}

namespace {

// Checks a key's columns and gives it its SQLite index (none when the key is
// the identity column, which SQLite keeps as the row id).
void prepareKey(TableDef& t, IndexDef& ix, bool forceNotNull) {
    for (const QString& col : ix.columns) {
        const int i = t.columnIndex(col);
        if (i < 0)
            throw sqlerr::columnNotInTarget(col);
        // CREATE TABLE passes forceNotNull and gets NOT NULL key columns. ALTER TABLE ADD does
        // not, and a nullable key column is an error there.
        if (ix.primaryKey && t.columns[i].nullable) {
            if (!forceNotNull)
                throw sqlerr::primaryKeyOnNullableColumn(t.name);
            t.columns[i].nullable = false;
        }
    }
    // Key columns are rewritten to their declared case, so 'id' becomes 'Id'.
    for (int i = 0; i < ix.columns.size(); ++i)
        ix.columns[i] = t.column(ix.columns[i])->name;
    const bool rowIdKey = ix.columns.size() == 1 && t.column(ix.columns[0])->identity;
    // For example, table Orders with key PK_Orders gets the SQLite index 'Orders$PK_Orders'. A
    // one-column key on the identity column gets none.
    ix.sqliteName = rowIdKey ? QString() : t.name + '$' + ix.name;
}

} // namespace

void EmbeddedSession::createTable(Translator& tr) {
    tr.expectWord("TABLE");
    const ObjectName n = tr.objectName();
    requireSameDatabase(n, database_.name);
    // Names beginning with __acc_ and the name sysdatabases are reserved, so they are refused as
    // already existing.
    if (catalog_->objectExists(n.name) || n.name.startsWith("__acc_", Qt::CaseInsensitive) ||
        n.name.compare("sysdatabases", Qt::CaseInsensitive) == 0)
        throw sqlerr::objectAlreadyExists(n.name);
    TableDef t;
    t.name = n.name;
    std::vector<IndexDef> keys;
    std::vector<bool> nullExplicit;
    tr.expectSymbol("(");
    // Each comma-separated element is a table constraint or a column. Column-level keys land in
    // the same keys list through columnDefinition.
    do {
        if (tr.acceptWord("CONSTRAINT")) {
            const QString name = tr.identifier();
            if (tr.peek().isWord("PRIMARY") || tr.peek().isWord("UNIQUE"))
                keys.push_back(keyConstraint(tr, t, name));
            else
                notImplemented(tr.peek().text.toUpper() + " constraints");
        } else if (tr.peek().isWord("PRIMARY") || tr.peek().isWord("UNIQUE")) {
            keys.push_back(keyConstraint(tr, t, {}));
        } else if (tr.peek().isWord("FOREIGN") || tr.peek().isWord("CHECK")) {
            notImplemented(tr.peek().text.toUpper() + " constraints");
        } else {
            t.columns.push_back(columnDefinition(tr, t, keys));
        }
    } while (tr.acceptSymbol(","));
    tr.expectSymbol(")");
    // Any number of ON and TEXTIMAGE_ON filegroup clauses are read and ignored.
    while (tr.peek().isWord("ON") || tr.peek().isWord("TEXTIMAGE_ON")) {
        tr.next();
        tr.identifier();
    }
    int identities = 0;
    for (const auto& c : t.columns)
        identities += c.identity ? 1 : 0;
    if (identities > 1)
        throw sqlerr::multipleIdentityColumns(t.name);
    int pks = 0;
    for (IndexDef& ix : keys) {
        pks += ix.primaryKey ? 1 : 0;
        // The name is looked up in the temporary namespace for a #table and the permanent one
        // otherwise.
        if (catalog_->objectExists(ix.name, isTemporaryName(t.name)))
            throw sqlerr::objectAlreadyExists(ix.name);
        prepareKey(t, ix, true);
        t.indexes.push_back(ix);
    }
    if (pks > 1)
        throw sqlerr::multiplePrimaryKeys(t.name);
    // The order matters inside inDdl. The SQLite table must exist before its sequence row and
    // indexes, and the catalog is saved last.
    inDdl([&] {
        execSql(db_, Catalog::sqliteCreateTable(t, t.name));
        // The counter is set to seed - 1, so with AUTOINCREMENT a seed of 100 stores 99 and the
        // first row gets 100. A seed of 1 needs no row, since the counter then starts from
        // nothing.
        if (const ColumnDef* id = t.identityColumn(); id && id->seed != 1) {
            Statement seq(db_, "INSERT INTO " + schemaOf(t.name) + "sqlite_sequence(name, seq) VALUES (?, ?)");
            seq.bind(1, t.name).bind(2, id->seed - 1).run();
        }
        createIndexes(t);
        catalog_->saveTable(t);
    });
    if (isTemporaryName(t.name)) {
        holdsTemporaryTables_ = true;
        // Recorded under the lowercased name with the current procedure depth; DROP TABLE removes
        // the entry.
        temporaryTableLevels_.insert(t.name.toLower(), procedures_->depth());
    }
}

void EmbeddedSession::createIndex(Translator& tr, bool unique) {
    IndexDef ix;
    ix.unique = unique;
    if (tr.acceptWord("CLUSTERED"))
        ix.clustered = true;
    else
        tr.acceptWord("NONCLUSTERED");
    tr.expectWord("INDEX");
    ix.name = tr.identifier();
    tr.expectWord("ON");
    const ObjectName n = tr.objectName();
    requireSameDatabase(n, database_.name);
    const TableDef* def = catalog_->table(n.name);
    if (!def)
        throw sqlerr::cannotFindObjectToIndex(n.written);
    // The table is copied so the catalog's definition stays untouched until saveTable runs.
    TableDef t = *def;
    readIndexTail(tr, ix);
    // Index names need only be unique within their table, and the test ignores case if t.index
    // does.
    if (t.index(ix.name))
        throw sqlerr::indexAlreadyExists(ix.name, t.name);
    if (ix.clustered)
        for (const IndexDef& other : t.indexes)
            if (other.clustered)
                throw sqlerr::secondClusteredIndex(t.name, other.name);
    for (const QString& col : ix.columns)
        if (!t.column(col))
            throw sqlerr::columnNotInTarget(col);
    for (int i = 0; i < ix.columns.size(); ++i)
        ix.columns[i] = t.column(ix.columns[i])->name;
    // Unlike prepareKey, CREATE INDEX always makes an SQLite index, even on the identity column
    // alone.
    ix.sqliteName = t.name + '$' + ix.name;
    t.indexes.push_back(ix);
    inDdl([&] {
        TableDef only = t;
        // Only the new index is created; the table's other indexes already exist in SQLite.
        only.indexes = {ix};
        createIndexes(only);
        catalog_->saveTable(t);
    });
}

void EmbeddedSession::rebuildTable(const TableDef& oldDef, const TableDef& newDef, const QStringList& sourceExprs) {
    std::optional<qint64> seq;
    {
        const QString schema = schemaOf(oldDef.name);
        // sqlite_sequence exists in a schema only after some AUTOINCREMENT table was made there,
        // so the check comes first. The counter is read before the old table is dropped.
        Statement has(db_, "SELECT 1 FROM " + schema + "sqlite_schema WHERE name = 'sqlite_sequence'");
        if (has.step()) {
            Statement st(db_, "SELECT seq FROM " + schema + "sqlite_sequence WHERE name = ?");
            st.bind(1, oldDef.name);
            if (st.step())
                seq = st.integer(0);
        }
    }
    QStringList cols;
    for (const auto& c : newDef.columns)
        cols << quoteId(c.name);
    // The rebuild fills a table named __acc_rebuild from the old one in rowid order, drops the old
    // table and renames the new one. sourceExprs must match newDef.columns one to one.
    execSql(db_, Catalog::sqliteCreateTable(newDef, "__acc_rebuild"));
    const int rc = sqlite3_exec(db_,
                                ("INSERT INTO \"__acc_rebuild\" (" + cols.join(", ") + ") SELECT " +
                                 sourceExprs.join(", ") + " FROM " + quoteId(oldDef.name) + " ORDER BY rowid")
                                    .toUtf8()
                                    .constData(),
                                nullptr, nullptr, nullptr);
    // A failure while copying, such as a conversion or NOT NULL failure, is raised as an UPDATE
    // failure.
    if (rc != SQLITE_OK)
        raiseFailure(rc, "UPDATE");
    execSql(db_, "DROP TABLE " + quoteId(oldDef.name));
    execSql(db_, "ALTER TABLE \"__acc_rebuild\" RENAME TO " + quoteId(newDef.name));
    // max keeps the larger of the copied counter and the one the copy produced. If the old counter
    // was 50 but rows only reach 40, the new table still continues after 50.
    if (seq && newDef.identityColumn()) {
        Statement st(db_, "UPDATE " + schemaOf(newDef.name) + "sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
        st.bind(1, *seq).bind(2, newDef.name).run();
    }
    // The old table's indexes went with it, so all of newDef's indexes are created again.
    createIndexes(newDef);
    catalog_->saveTable(newDef);
}

void EmbeddedSession::alterTable(Translator& tr) {
    tr.expectWord("TABLE");
    const ObjectName n = tr.objectName();
    requireSameDatabase(n, database_.name);
    const TableDef* def = catalog_->table(n.name);
    if (!def)
        throw sqlerr::cannotFindObjectToAlter(n.written);
    // old stays as it was, for source names and the rebuild; t takes the changes.
    const TableDef old = *def;
    TableDef t = old;
    // WITH CHECK and WITH NOCHECK are read and have no effect.
    if (tr.acceptWord("WITH")) {
        if (!tr.acceptWord("NOCHECK"))
            tr.expectWord("CHECK");
    }
    auto run = [&](auto&& body) { inDdl([&] { body(); }); };
    if (tr.acceptWord("ADD")) {
        // This branch adds a key constraint; the other ADD branch adds columns.
        if (tr.peek().isWord("CONSTRAINT") || tr.peek().isWord("PRIMARY") || tr.peek().isWord("UNIQUE")) {
            QString name;
            if (tr.acceptWord("CONSTRAINT"))
                name = tr.identifier();
            if (!tr.peek().isWord("PRIMARY") && !tr.peek().isWord("UNIQUE"))
                notImplemented(tr.peek().text.toUpper() + " constraints");
            IndexDef ix = keyConstraint(tr, t, name);
            if (catalog_->objectExists(ix.name, isTemporaryName(t.name)))
                throw sqlerr::objectAlreadyExists(ix.name);
            // A second primary key is refused, even a nonclustered one.
            if (ix.primaryKey && t.primaryKey())
                throw sqlerr::primaryKeyAlreadyDefined(t.name);
            if (ix.clustered)
                for (const IndexDef& other : t.indexes)
                    if (other.clustered)
                        throw sqlerr::secondClusteredIndex(t.name, other.name);
            prepareKey(t, ix, false);
            t.indexes.push_back(ix);
            run([&] {
                TableDef only = t;
                only.indexes = {ix};
                createIndexes(only);
                catalog_->saveTable(t);
            });
            return;
        }
        std::vector<ColumnDef> added;
        std::vector<IndexDef> keys;
        do {
            tr.acceptWord("COLUMN");
            ColumnDef c = columnDefinition(tr, t, keys);
            t.columns.push_back(c);
            added.push_back(c);
        } while (tr.acceptSymbol(","));
        if (!keys.empty())
            notImplemented("keys declared with ALTER TABLE ... ADD column");
        int identities = 0;
        for (const auto& c : t.columns)
            identities += c.identity ? 1 : 0;
        if (identities > 1)
            throw sqlerr::multipleIdentityColumns(t.name);
        // If every added column is nullable, has no identity and has no default, SQLite's own ADD
        // COLUMN is enough. Otherwise the table is rebuilt.
        bool simple = true;
        for (const ColumnDef& c : added)
            simple = simple && c.nullable && !c.identity && c.defaultSqlite.isEmpty();
        run([&] {
            if (simple) {
                for (const ColumnDef& c : added)
                    execSql(db_,
                            "ALTER TABLE " + quoteId(t.name) + " ADD COLUMN " + Catalog::sqliteColumnSql(c, false));
                catalog_->saveTable(t);
                return;
            }
            // Only an empty table may take a NOT NULL column that has no default.
            bool empty = true;
            {
                Statement st(db_, "SELECT 1 FROM " + quoteId(t.name) + " LIMIT 1");
                empty = !st.step();
            }
            QStringList sources;
            for (const ColumnDef& c : t.columns) {
                if (old.column(c.name)) {
                    sources << quoteId(c.name);
                } else if (!c.nullable && !c.identity && c.defaultSqlite.isEmpty()) {
                    if (!empty)
                        throw sqlerr::addedColumnMustAllowNulls(c.name, t.name);
                    sources << "NULL";
                } else if (!c.nullable && !c.defaultSqlite.isEmpty()) {
                    sources << '(' + c.defaultSqlite + ')';
                } else {
                    // Identity columns without a default also take this branch.
                    sources << "NULL"; // a nullable column with a default starts NULL in existing rows
                }
            }
            rebuildTable(old, t, sources);
        });
        return;
    }
    if (tr.acceptWord("ALTER")) {
        tr.expectWord("COLUMN");
        const QString name = tr.identifier();
        const int i = t.columnIndex(name);
        if (i < 0)
            throw sqlerr::alterColumnMissing(name, t.name);
        const SqlType type = tr.dataType();
        if (tr.acceptWord("COLLATE"))
            tr.identifier();
        // Without NOT NULL the altered column becomes nullable, whatever it was before.
        bool nullable = true;
        if (tr.peek().isWord("NOT") && tr.peek(1).isWord("NULL")) {
            tr.next();
            tr.next();
            nullable = false;
        } else {
            tr.acceptWord("NULL");
        }
        QString dependent;
        // A column used by an index, or the identity column, cannot be altered. The error names
        // the index when there is one, otherwise the column.
        if (dependsOn(t, t.columns[i].name, &dependent) || t.columns[i].identity)
            throw sqlerr::dependentOnColumn((dependent.isEmpty() ? t.columns[i].name : dependent), t.columns[i].name);
        const SqlType from = t.columns[i].type;
        t.columns[i].type = type;
        t.columns[i].nullable = nullable;
        QStringList sources;
        for (int k = 0; k < static_cast<int>(t.columns.size()); ++k) {
            if (k != i) {
                sources << quoteId(t.columns[k].name);
                continue;
            }
            // The length passed is the precision for exact numerics, 0 for long types and the
            // length otherwise. decimal(12,2) passes 12 and varchar(30) passes 30.
            const int len = type.isExactNumeric() ? type.precision : type.isLong() ? 0 : type.length;
            // Each row converts through tsql_cast. The last argument is 2, or 3 when a datetime
            // column becomes a non-datetime type.
            sources << "tsql_cast(" + quoteId(t.columns[k].name) + ", '" + type.name + "', " + QString::number(len) +
                           ", " + QString::number(type.scale) + ", NULL, " +
                           QString::number(2 | (from.isDateTime() && !type.isDateTime() ? 1 : 0)) + ')';
        }
        run([&] { rebuildTable(old, t, sources); });
        return;
    }
    if (tr.acceptWord("DROP")) {
        if (tr.acceptWord("COLUMN")) {
            QStringList names;
            do
                names << tr.identifier();
            while (tr.acceptSymbol(","));
            // Each name is checked against t after the earlier names are removed, so naming the
            // same column twice fails the second time as missing.
            for (const QString& name : names) {
                const int i = t.columnIndex(name);
                if (i < 0)
                    throw sqlerr::dropColumnMissing(name, t.name);
                QString dependent;
                if (dependsOn(t, t.columns[i].name, &dependent))
                    throw sqlerr::dependentOnColumn(dependent, t.columns[i].name);
                // The last remaining column cannot be dropped.
                if (t.columns.size() == 1)
                    throw sqlerr::onlyDataColumn(t.columns[i].name, t.name);
                t.columns.erase(t.columns.begin() + i);
            }
            QStringList sources;
            for (const ColumnDef& c : t.columns)
                sources << quoteId(c.name);
            run([&] { rebuildTable(old, t, sources); });
            return;
        }
        // DROP [CONSTRAINT] name finds only primary keys and unique constraints; other indexes go
        // through DROP INDEX.
        tr.acceptWord("CONSTRAINT");
        const QString name = tr.identifier();
        auto it = std::find_if(t.indexes.begin(), t.indexes.end(), [&](const IndexDef& ix) {
            return (ix.primaryKey || ix.uniqueConstraint) && ix.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == t.indexes.end())
            throw sqlerr::notAConstraint(name);
        // The SQLite name is taken before erase invalidates it. A key kept as the row id has none,
        // so nothing is dropped in SQLite.
        const QString sqliteName = it->sqliteName;
        t.indexes.erase(it);
        run([&] {
            if (!sqliteName.isEmpty())
                execSql(db_, "DROP INDEX " + quoteId(sqliteName));
            catalog_->saveTable(t);
        });
        return;
    }
    tr.syntaxError();
}

void EmbeddedSession::dropStatement(Translator& tr) {
    if (tr.acceptWord("TABLE")) {
        std::vector<ObjectName> names;
        do
            names.push_back(tr.objectName());
        while (tr.acceptSymbol(","));
        // Tables are checked and dropped one at a time, so a missing name fails only after the
        // names before it have been dropped.
        for (const ObjectName& n : names) {
            requireSameDatabase(n, database_.name);
            if (!catalog_->table(n.name))
                throw sqlerr::cannotDropTable(n.written);
            // The catalog's own spelling is used for SQLite, the catalog and the temporary-table
            // map.
            const QString name = catalog_->table(n.name)->name;
            inDdl([&] {
                execSql(db_, "DROP TABLE " + quoteId(name));
                catalog_->dropTable(name);
            });
            temporaryTableLevels_.remove(name.toLower());
        }
        return;
    }
    if (tr.acceptWord("INDEX")) {
        QString table, index;
        // Both 'DROP INDEX I ON T' and 'DROP INDEX T.I' are read. In the dotted form the table
        // arrives in the owner part.
        const ObjectName first = tr.objectName();
        if (tr.acceptWord("ON")) {
            index = first.name;
            table = tr.objectName().name;
        } else {
            index = first.name;
            table = first.owner; // T.I
        }
        const TableDef* def = catalog_->table(table);
        const IndexDef* ix = def ? def->index(index) : nullptr;
        if (!ix)
            throw sqlerr::cannotDropIndex(table, index);
        // Key constraint indexes can only be removed through ALTER TABLE ... DROP CONSTRAINT.
        if (ix->primaryKey || ix->uniqueConstraint)
            throw sqlerr::explicitDropIndexNotAllowed(def->name, ix->name,
                                                      (ix->primaryKey ? "PRIMARY KEY" : "UNIQUE KEY"));
        TableDef t = *def;
        const QString sqliteName = ix->sqliteName;
        std::erase_if(t.indexes, [&](const IndexDef& x) { return x.name.compare(index, Qt::CaseInsensitive) == 0; });
        inDdl([&] {
            execSql(db_, "DROP INDEX " + quoteId(sqliteName));
            catalog_->saveTable(t);
        });
        return;
    }
    if (tr.acceptWord("DATABASE")) {
        const QString name = tr.identifier();
        // The current database cannot be dropped, whatever the login's rights.
        if (name.compare(database_.name, Qt::CaseInsensitive) == 0)
            throw sqlerr::databaseInUse(name);
        if (!login_.sysadmin)
            throw sqlerr::cannotDropDatabase(name);
        dropUnusedDatabase(name);
        return;
    }
    notImplemented("DROP " + tr.peek().text.toUpper());
}

void EmbeddedSession::createDatabase(Translator& tr) {
    tr.expectWord("DATABASE");
    const QString name = tr.identifier();
    // Everything after the name is skipped before the checks, so file options are never validated.
    skipToStatementEnd(tr); // ON / LOG ON / COLLATE: file placement means nothing here
    if (tranCount_ > 0)
        throw sqlerr::createDatabaseInTransaction();
    // value_or(false) treats an unknown membership as no membership.
    const bool allowed = login_.sysadmin || Site::isServerRoleMember(master_, "dbcreator", login_.name).value_or(false);
    if (!allowed)
        throw sqlerr::createDatabaseDenied();
    site_.createDatabase(master_, name, login_.name);
}

void EmbeddedSession::createLogin(Translator& tr) {
    tr.expectWord("LOGIN");
    const QString name = tr.identifier();
    tr.expectWord("WITH");
    tr.expectWord("PASSWORD");
    tr.expectSymbol("=");
    if (!tr.peek().is(Token::String))
        tr.syntaxError();
    // The password must be a string literal.
    const QString password = tr.next().text;
    QString defaultDb = "master";
    // DEFAULT_DATABASE takes the next token's text. CHECK_POLICY, CHECK_EXPIRATION and
    // DEFAULT_LANGUAGE are accepted and ignored, and any other option is a syntax error.
    while (tr.acceptSymbol(",")) {
        const QString option = tr.identifier().toUpper();
        tr.expectSymbol("=");
        const QString value = tr.next().text;
        if (option == "DEFAULT_DATABASE")
            defaultDb = value;
        else if (option != "CHECK_POLICY" && option != "CHECK_EXPIRATION" && option != "DEFAULT_LANGUAGE")
            tr.syntaxError();
    }
    // Rights are checked after parsing, so a malformed statement reports its syntax error first.
    const bool allowed =
        login_.sysadmin || Site::isServerRoleMember(master_, "securityadmin", login_.name).value_or(false);
    if (!allowed)
        throw sqlerr::noPermissionForAction();
    site_.addLogin(master_, name, password, defaultDb);
}

void EmbeddedSession::truncateTable(Translator& tr) {
    tr.expectWord("TABLE");
    const ObjectName n = tr.objectName();
    requireSameDatabase(n, database_.name);
    const TableDef* def = catalog_->table(n.name);
    if (!def)
        throw sqlerr::cannotFindObjectToTruncate(n.written);
    const TableDef copy = *def;
    inDdl([&] {
        execSql(db_, "DELETE FROM " + quoteId(copy.name));
        if (const ColumnDef* id = copy.identityColumn()) {
            // The counter goes back to seed - 1, so the next row gets the seed again: a seed of 1
            // stores 0. When the table has no sequence row, the UPDATE changes nothing.
            Statement seq(db_, "UPDATE " + schemaOf(copy.name) + "sqlite_sequence SET seq = ? WHERE name = ?");
            seq.bind(1, id->seed - 1).bind(2, copy.name).run();
        }
    });
}

} // namespace ado::embedded
