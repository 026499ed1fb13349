// The catalog procedures, answered from the catalog with SQL Server's columns.
#include "EmbeddedSession.h"
#include "Functions.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"

namespace ado::embedded {

namespace {

ColumnInfo column(const QString& name, DataType type, qint64 size, bool nullable = true) {
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.definedSize = size;
    c.nullable = nullable;
    return c;
}

ColumnInfo sysname(const QString& name, bool nullable = true) { return column(name, adVarWChar, 128, nullable); }
ColumnInfo smallint(const QString& name) { return column(name, adSmallInt, 2); }
ColumnInfo integer(const QString& name) { return column(name, adInteger, 4); }

QVariant orNull(const std::optional<int>& v) { return v ? QVariant(*v) : var::null(); }

QString arg(const std::vector<QVariant>& a, std::size_t i) {
    return i < a.size() && var::hasValue(a[i]) ? a[i].toString() : QString();
}

// A catalog procedure's pattern argument: empty matches everything.
bool matches(const QString& pattern, const QString& value) { return pattern.isEmpty() || likeMatch(pattern, value); }

struct ProcSpec {
    const char* name;
    std::vector<const char*> params;
};

const ProcSpec kProcs[] = {
    {"sp_tables", {"@table_name", "@table_owner", "@table_qualifier", "@table_type", "@fUsePattern"}},
    {"sp_columns", {"@table_name", "@table_owner", "@table_qualifier", "@column_name", "@ODBCVer", "@fUsePattern"}},
    {"sp_pkeys", {"@table_name", "@table_owner", "@table_qualifier"}},
    {"sp_indexes", {"@table_server", "@table_name", "@table_schema", "@table_catalog", "@index_name", "@is_unique"}},
    {"sp_helpsrvrolemember", {"@srvrolename"}},
    {"sp_helpuser", {"@name_in_db"}},
    {"sp_addlogin", {"@loginame", "@passwd", "@defdb"}},
    {"sp_droplogin", {"@loginame"}},
    {"sp_password", {"@old", "@new", "@loginame"}},
    {"sp_addsrvrolemember", {"@loginame", "@rolename"}},
    {"sp_dropsrvrolemember", {"@loginame", "@rolename"}},
    {"sp_grantdbaccess", {"@loginame", "@name_in_db"}},
    {"sp_revokedbaccess", {"@name_in_db"}},
};

[[noreturn]] void parameterNotSupplied(const char* procedure, const char* parameter) {
    throw Exception(201, QString("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                             .arg(QLatin1String(procedure), QLatin1String(parameter)));
}

[[noreturn]] void noSuchLogin(const QString& name) {
    throw Exception(15007, "'" + name + "' is not a valid login or you do not have permission.");
}

bool loginExists(sqlite3* master, const QString& name) {
    Statement st(master, "SELECT 1 FROM __acc_logins WHERE name = ?");
    st.bind(1, name);
    return st.step();
}

} // namespace

void EmbeddedSession::runProcedure(const QString& name, std::vector<ProcArg> args, Batch& batch) {
    QString proc = name;
    if (proc.contains('.'))
        proc = proc.section('.', -1);
    if (proc.startsWith('[') && proc.endsWith(']'))
        proc = proc.mid(1, proc.size() - 2);
    if (sessionProcedure(proc, args, batch))
        return;
    const ProcSpec* found = nullptr;
    for (const ProcSpec& s : kProcs)
        if (proc.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            found = &s;
    if (!found)
        throw Exception(2812, "Could not find stored procedure '" + proc + "'.");
    std::vector<QVariant> values(found->params.size());
    std::size_t position = 0;
    for (const ProcArg& a : args) {
        std::size_t at = position++;
        if (!a.name.isEmpty()) {
            at = found->params.size();
            for (std::size_t i = 0; i < found->params.size(); ++i)
                if (a.name.compare(QLatin1String(found->params[i]), Qt::CaseInsensitive) == 0)
                    at = i;
            if (at == found->params.size())
                throw Exception(8145,
                                a.name + " is not a parameter for procedure " + QString::fromLatin1(found->name) + ".");
        }
        if (at >= values.size())
            throw Exception(8144, "Procedure or function " + QString::fromLatin1(found->name) +
                                      " has too many arguments specified.");
        values[at] = a.value;
    }
    if (!proc.startsWith("sp_help", Qt::CaseInsensitive) && proc.compare("sp_tables", Qt::CaseInsensitive) != 0 &&
        proc.compare("sp_columns", Qt::CaseInsensitive) != 0 && proc.compare("sp_indexes", Qt::CaseInsensitive) != 0 &&
        proc.compare("sp_pkeys", Qt::CaseInsensitive) != 0) {
        securityProcedure(QString::fromLatin1(found->name), values);
        rowCount_ = 0;
        return;
    }
    ResultTable result;
    if (proc.compare("sp_tables", Qt::CaseInsensitive) == 0)
        result = spTables(values);
    else if (proc.compare("sp_columns", Qt::CaseInsensitive) == 0)
        result = spColumns(values);
    else if (proc.compare("sp_indexes", Qt::CaseInsensitive) == 0)
        result = spIndexes(values);
    else if (proc.compare("sp_pkeys", Qt::CaseInsensitive) == 0)
        result = spPkeys(values);
    else if (proc.compare("sp_helpuser", Qt::CaseInsensitive) == 0)
        result = spHelpUser(values);
    else
        result = spHelpSrvRoleMember(values);
    rowCount_ = static_cast<qint64>(result.rows.size());
    batch.result.statements.push_back({static_cast<int>(batch.result.results.size()), rowCount_});
    batch.result.results.push_back(std::move(result));
}

ResultTable EmbeddedSession::spTables(const std::vector<QVariant>& a) {
    const QString name = arg(a, 0), owner = arg(a, 1), qualifier = arg(a, 2), types = arg(a, 3);
    ResultTable r;
    r.columns = {sysname("TABLE_QUALIFIER"), sysname("TABLE_OWNER"), sysname("TABLE_NAME"),
                 column("TABLE_TYPE", adVarChar, 32), column("REMARKS", adVarChar, 254)};
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!matches(owner, "dbo"))
        return r;
    auto wanted = [&](const QString& type) {
        return types.isEmpty() || types.contains("'" + type + "'", Qt::CaseInsensitive) ||
               types.compare(type, Qt::CaseInsensitive) == 0;
    };
    std::vector<std::pair<QString, QString>> found; // type, name
    if (database_.dbid == 1 && wanted("SYSTEM TABLE") && matches(name, "sysdatabases"))
        found.emplace_back("SYSTEM TABLE", "sysdatabases");
    if (wanted("TABLE"))
        for (const QString& t : catalog_->tableNames())
            if (matches(name, t))
                found.emplace_back("TABLE", t);
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.compare(y.second, Qt::CaseInsensitive) < 0;
    });
    for (const auto& [type, t] : found)
        r.rows.push_back({database_.name, QString("dbo"), t, type, var::null()});
    return r;
}

ResultTable EmbeddedSession::spColumns(const std::vector<QVariant>& a) {
    const QString name = arg(a, 0), owner = arg(a, 1), qualifier = arg(a, 2), columnName = arg(a, 3);
    if (name.isEmpty())
        parameterNotSupplied("sp_columns", "@table_name");
    ResultTable r;
    r.columns = {sysname("TABLE_QUALIFIER"),
                 sysname("TABLE_OWNER"),
                 sysname("TABLE_NAME", false),
                 sysname("COLUMN_NAME", false),
                 smallint("DATA_TYPE"),
                 sysname("TYPE_NAME", false),
                 integer("PRECISION"),
                 integer("LENGTH"),
                 smallint("SCALE"),
                 smallint("RADIX"),
                 smallint("NULLABLE"),
                 column("REMARKS", adVarChar, 254),
                 column("COLUMN_DEF", adVarWChar, 4000),
                 smallint("SQL_DATA_TYPE"),
                 smallint("SQL_DATETIME_SUB"),
                 integer("CHAR_OCTET_LENGTH"),
                 integer("ORDINAL_POSITION"),
                 column("IS_NULLABLE", adVarChar, 254),
                 column("SS_DATA_TYPE", adTinyInt, 1)};
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!matches(owner, "dbo"))
        return r;
    for (const QString& tn : catalog_->tableNames()) {
        if (!matches(name, tn))
            continue;
        const TableDef* t = catalog_->table(tn);
        if (!t)
            continue;
        for (std::size_t i = 0; i < t->columns.size(); ++i) {
            const ColumnDef& c = t->columns[i];
            if (!matches(columnName, c.name))
                continue;
            const SqlType& ty = c.type;
            QString typeName = ty.name;
            if (c.identity)
                typeName = (ty.isExactNumeric() ? ty.name + "()" : ty.name) + " identity";
            const int odbc = ty.odbcType();
            const bool chars = ty.isCharacter() || ty.isBinary();
            r.rows.push_back({database_.name, QString("dbo"), t->name, c.name, odbc, typeName,
                              static_cast<int>(ty.columnPrecision()), static_cast<int>(ty.columnLength()),
                              orNull(ty.columnScale()), orNull(ty.radix()), c.nullable ? 1 : 0, var::null(),
                              c.defaultText.isEmpty() ? var::null() : QVariant(c.defaultText),
                              ty.isDateTime() ? 9 : odbc, ty.isDateTime() ? QVariant(3) : var::null(),
                              chars ? QVariant(static_cast<int>(ty.columnLength())) : var::null(),
                              static_cast<int>(i + 1), QString(c.nullable ? "YES" : "NO"), ty.ssDataType(c.nullable)});
        }
    }
    return r;
}

// sp_pkeys names one table exactly (no pattern); the rows follow the key's column order.
ResultTable EmbeddedSession::spPkeys(const std::vector<QVariant>& a) {
    const QString name = arg(a, 0), owner = arg(a, 1), qualifier = arg(a, 2);
    if (name.isEmpty())
        parameterNotSupplied("sp_pkeys", "@table_name");
    ResultTable r;
    r.columns = {sysname("TABLE_QUALIFIER"),    sysname("TABLE_OWNER"), sysname("TABLE_NAME", false),
                 sysname("COLUMN_NAME", false), smallint("KEY_SEQ"),    sysname("PK_NAME")};
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!owner.isEmpty() && owner.compare("dbo", Qt::CaseInsensitive) != 0)
        return r;
    const TableDef* t = catalog_->table(name);
    const IndexDef* pk = t ? t->primaryKey() : nullptr;
    if (!pk)
        return r;
    for (int k = 0; k < pk->columns.size(); ++k) {
        const ColumnDef* c = t->column(pk->columns[k]);
        r.rows.push_back({database_.name, QString("dbo"), t->name, c ? c->name : pk->columns[k], k + 1, pk->name});
    }
    return r;
}

ResultTable EmbeddedSession::spIndexes(const std::vector<QVariant>& a) {
    const QString name = arg(a, 1), schema = arg(a, 2), catalogName = arg(a, 3), indexName = arg(a, 4);
    const bool onlyUnique = var::hasValue(a.size() > 5 ? a[5] : QVariant()) && a[5].toInt() != 0;
    ResultTable r;
    r.columns = {sysname("TABLE_CAT"),
                 sysname("TABLE_SCHEM"),
                 sysname("TABLE_NAME"),
                 column("NON_UNIQUE", adBoolean, 2),
                 sysname("INDEX_QUALIFER"),
                 sysname("INDEX_NAME"),
                 smallint("TYPE"),
                 integer("ORDINAL_POSITION"),
                 sysname("COLUMN_NAME"),
                 column("ASC_OR_DESC", adVarChar, 1),
                 integer("CARDINALITY"),
                 integer("PAGES"),
                 column("FILTER_CONDITION", adVarWChar, 4000)};
    if (!catalogName.isEmpty() && catalogName.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!schema.isEmpty() && schema.compare("dbo", Qt::CaseInsensitive) != 0)
        return r;
    for (const QString& tn : catalog_->tableNames()) {
        if (!name.isEmpty() && tn.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const TableDef* t = catalog_->table(tn);
        if (!t)
            continue;
        for (const IndexDef& ix : t->indexes) {
            if (!indexName.isEmpty() && ix.name.compare(indexName, Qt::CaseInsensitive) != 0)
                continue;
            if (onlyUnique && !ix.unique)
                continue;
            for (int k = 0; k < ix.columns.size(); ++k)
                r.rows.push_back({database_.name, QString("dbo"), t->name, !ix.unique, database_.name, ix.name,
                                  ix.clustered ? 1 : 3, k + 1, ix.columns[k],
                                  QString(k < static_cast<int>(ix.descending.size()) && ix.descending[k] ? "D" : "A"),
                                  var::null(), var::null(), var::null()});
        }
    }
    return r;
}

ResultTable EmbeddedSession::spHelpSrvRoleMember(const std::vector<QVariant>& a) {
    const QString role = arg(a, 0);
    ResultTable r;
    r.columns = {sysname("ServerRole"), sysname("MemberName"), column("MemberSID", adVarBinary, 85)};
    if (!role.isEmpty()) {
        Statement known(master_, "SELECT 1 FROM __acc_server_roles WHERE name = ?");
        known.bind(1, role);
        if (!known.step())
            throw Exception(15412, "'" + role + "' is not a known fixed role.");
    }
    Statement st(master_, "SELECT m.role, m.login, l.sid FROM __acc_server_role_members m JOIN __acc_logins l ON "
                          "l.name = m.login WHERE ?1 = '' OR m.role = ?1 ORDER BY m.role, m.login");
    st.bind(1, role);
    while (st.step())
        r.rows.push_back({st.text(0), st.text(1), st.blob(2)});
    return r;
}

ResultTable EmbeddedSession::spHelpUser(const std::vector<QVariant>& a) {
    const QString user = arg(a, 0);
    ResultTable r;
    r.columns = {sysname("UserName"),      sysname("RoleName"), sysname("LoginName"),          sysname("DefDBName"),
                 sysname("DefSchemaName"), integer("UserID"),   column("SID", adVarBinary, 85)};
    // The owner is dbo; the other users come from the server catalog.
    Statement st(master_,
                 "SELECT 'dbo', d.owner, l.default_database, l.sid FROM __acc_databases d "
                 "LEFT JOIN __acc_logins l ON l.name = d.owner WHERE d.name = ?1 "
                 "UNION ALL SELECT u.user_name, u.login, l.default_database, l.sid FROM __acc_database_users u "
                 "LEFT JOIN __acc_logins l ON l.name = u.login WHERE u.database = ?1");
    st.bind(1, database_.name);
    int id = 1;
    while (st.step()) {
        const QString name = st.text(0);
        const int userId = id++;
        if (!user.isEmpty() && name.compare(user, Qt::CaseInsensitive) != 0)
            continue;
        r.rows.push_back({name, name == "dbo" ? QString("db_owner") : QString("public"),
                          st.isNull(1) ? var::null() : QVariant(st.text(1)),
                          st.isNull(2) ? var::null() : QVariant(st.text(2)), QString("dbo"), userId,
                          st.isNull(3) ? var::null() : QVariant(st.blob(3))});
    }
    if (!user.isEmpty() && r.rows.empty())
        throw Exception(15198, "The name supplied (" + user + ") is not a user, role, or aliased login.");
    return r;
}

// Logins, server roles and database access.
void EmbeddedSession::securityProcedure(const QString& proc, const std::vector<QVariant>& a) {
    const QString login = arg(a, 0);
    const bool securityAdmin =
        login_.sysadmin || Site::isServerRoleMember(master_, "securityadmin", login_.name).value_or(false);
    auto requireSecurityAdmin = [&] {
        if (!securityAdmin)
            throw Exception(15247, "User does not have permission to perform this action.");
    };
    if (proc == "sp_addlogin") {
        requireSecurityAdmin();
        if (login.isEmpty())
            parameterNotSupplied("sp_addlogin", "@loginame");
        const QString db = arg(a, 2).isEmpty() ? QString("master") : arg(a, 2);
        site_.addLogin(master_, login, arg(a, 1), db);
    } else if (proc == "sp_droplogin") {
        requireSecurityAdmin();
        if (!loginExists(master_, login))
            noSuchLogin(login);
        if (login.compare("sa", Qt::CaseInsensitive) == 0 || login.compare(login_.name, Qt::CaseInsensitive) == 0)
            throw Exception(15151, "Cannot drop the login '" + login +
                                       "', because it does not exist or you do not "
                                       "have permission.");
        for (const char* sql :
             {"DELETE FROM __acc_server_role_members WHERE login = ?",
              "DELETE FROM __acc_database_users WHERE login = ?", "DELETE FROM __acc_logins WHERE name = ?"}) {
            Statement st(master_, sql);
            st.bind(1, login).run();
        }
    } else if (proc == "sp_password") {
        // @new has no default: without it the call never runs (a NULL given for it is a value)
        if (var::isEmpty(a[1]))
            parameterNotSupplied("sp_password", "@new");
        const QString target = arg(a, 2).isEmpty() ? login_.name : arg(a, 2);
        const bool own = target.compare(login_.name, Qt::CaseInsensitive) == 0;
        if (!loginExists(master_, target) || (!own && !securityAdmin))
            throw Exception(15151, "Cannot alter the login '" + target +
                                       "', because it does not exist or you do not have permission.");
        if (own && !securityAdmin) {
            try {
                site_.authenticate(master_, target, arg(a, 0));
            } catch (const Exception&) {
                throw Exception(15151, "Cannot alter the login '" + target +
                                           "', because it does not exist or you do not have permission.");
            }
        }
        site_.setPassword(master_, target, arg(a, 1));
    } else if (proc == "sp_addsrvrolemember" || proc == "sp_dropsrvrolemember") {
        if (!login_.sysadmin)
            throw Exception(15247, "User does not have permission to perform this action.");
        const QString role = arg(a, 1);
        if (!Site::isServerRoleMember(master_, role, login_.name).has_value()) {
            Statement known(master_, "SELECT 1 FROM __acc_server_roles WHERE name = ?");
            known.bind(1, role);
            if (!known.step())
                throw Exception(15412, "'" + role + "' is not a known fixed role.");
        }
        if (!loginExists(master_, login))
            noSuchLogin(login);
        if (proc == "sp_addsrvrolemember") {
            Site::addServerRoleMember(master_, role, login);
        } else {
            Statement st(master_, "DELETE FROM __acc_server_role_members WHERE role = ? AND login = ?");
            st.bind(1, role).bind(2, login).run();
        }
    } else if (proc == "sp_grantdbaccess") {
        if (!login_.sysadmin && !Site::mayOpen(master_, login_, database_.name))
            throw Exception(15247, "User does not have permission to perform this action.");
        if (!loginExists(master_, login))
            noSuchLogin(login);
        const QString user = arg(a, 1).isEmpty() ? login : arg(a, 1);
        Statement st(master_, "INSERT INTO __acc_database_users(database, user_name, login) VALUES (?, ?, ?)");
        st.bind(1, database_.name).bind(2, user).bind(3, login);
        const int rc = sqlite3_step(st.handle());
        if (rc == SQLITE_CONSTRAINT)
            throw Exception(15023, "User, group, or role '" + user + "' already exists in the current database.");
        if (rc != SQLITE_DONE)
            raiseSqlite(master_, rc);
    } else { // sp_revokedbaccess
        if (!login_.sysadmin && !Site::mayOpen(master_, login_, database_.name))
            throw Exception(15247, "User does not have permission to perform this action.");
        Statement st(master_, "DELETE FROM __acc_database_users WHERE database = ? AND user_name = ?");
        st.bind(1, database_.name).bind(2, login).run();
        if (sqlite3_changes(master_) == 0)
            throw Exception(15008, "User '" + login + "' does not exist in the current database.");
    }
}

} // namespace ado::embedded
