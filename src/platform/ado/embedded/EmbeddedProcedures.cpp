// The catalog procedures, answered from the catalog with SQL Server's columns.
#include "EmbeddedSession.h"
#include "Functions.h"
#include "ResultColumns.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"

namespace ado::embedded {

namespace {

// Turns an empty optional into SQL NULL and a present one into its integer, so catalog columns
// with no scale or radix come out as NULL rather than zero.
QVariant orNull(const std::optional<int>& v) { return v ? QVariant(*v) : var::null(); }

// A catalog procedure's pattern argument: empty matches everything.
bool matches(const QString& pattern, const QString& value) { return pattern.isEmpty() || likeMatch(pattern, value); }

} // namespace

// The system procedures: name, parameters in their declared order, handler. Arguments are
// matched by name (or by position when given without one) before the handler runs.
const std::vector<EmbeddedSession::SystemProcedure>& EmbeddedSession::systemProcedures() {
    using S = EmbeddedSession;
    // Built once, on the first call, as a function-local static. Each parameter list's order
    // decides which parameter an unnamed argument binds to; for example, a lone unnamed argument
    // to sp_lock lands in @spid1.
    static const std::vector<SystemProcedure> table = {
        {"sp_tables",
         {{"@table_name", "nvarchar(384)"},
          {"@table_owner", "nvarchar(384)"},
          {"@table_qualifier", "sysname"},
          {"@table_type", "varchar(100)"},
          {"@fUsePattern", "bit"}},
         &S::spTables},
        {"sp_columns",
         {{"@table_name", "nvarchar(384)"},
          {"@table_owner", "nvarchar(384)"},
          {"@table_qualifier", "sysname"},
          {"@column_name", "nvarchar(384)"},
          {"@ODBCVer", "int"},
          {"@fUsePattern", "bit"}},
         &S::spColumns},
        {"sp_pkeys",
         {{"@table_name", "sysname"}, {"@table_owner", "sysname"}, {"@table_qualifier", "sysname"}},
         &S::spPkeys},
        {"sp_indexes",
         {{"@table_server", "sysname"},
          {"@table_name", "sysname"},
          {"@table_schema", "sysname"},
          {"@table_catalog", "sysname"},
          {"@index_name", "sysname"},
          {"@is_unique", "bit"}},
         &S::spIndexes},
        {"sp_helpsrvrolemember", {{"@srvrolename", "sysname"}}, &S::spHelpSrvRoleMember},
        {"sp_helpuser", {{"@name_in_db", "sysname"}}, &S::spHelpUser},
        {"sp_helprolemember", {{"@rolename", "sysname"}}, &S::spHelpRoleMember},
        {"sp_addlogin", {{"@loginame", "sysname"}, {"@passwd", "sysname"}, {"@defdb", "sysname"}}, &S::spAddLogin},
        {"sp_droplogin", {{"@loginame", "sysname"}}, &S::spDropLogin},
        {"sp_password", {{"@old", "sysname"}, {"@new", "sysname"}, {"@loginame", "sysname"}}, &S::spPassword},
        {"sp_addsrvrolemember", {{"@loginame", "sysname"}, {"@rolename", "sysname"}}, &S::spAddSrvRoleMember},
        {"sp_dropsrvrolemember", {{"@loginame", "sysname"}, {"@rolename", "sysname"}}, &S::spDropSrvRoleMember},
        {"sp_grantdbaccess", {{"@loginame", "sysname"}, {"@name_in_db", "sysname"}}, &S::spGrantDbAccess},
        {"sp_revokedbaccess", {{"@name_in_db", "sysname"}}, &S::spRevokeDbAccess},
        {"sp_help", {{"@objname", "nvarchar(776)"}}, &S::spHelp},
        {"sp_adduser", {{"@loginame", "sysname"}, {"@name_in_db", "sysname"}, {"@grpname", "sysname"}}, &S::spAddUser},
        {"sp_dropuser", {{"@name_in_db", "sysname"}}, &S::spDropUser},
        {"sp_addrolemember", {{"@rolename", "sysname"}, {"@membername", "sysname"}}, &S::spAddRoleMember},
        {"sp_droprolemember", {{"@rolename", "sysname"}, {"@membername", "sysname"}}, &S::spDropRoleMember},
        {"sp_changedbowner", {{"@loginame", "sysname"}, {"@map", "varchar(5)"}}, &S::spChangeDbOwner},
        {"sp_who", {{"@loginame", "sysname"}}, &S::spWho},
        {"sp_lock", {{"@spid1", "int"}, {"@spid2", "int"}}, &S::spLock},
        {"sp_dboption",
         {{"@dbname", "sysname"}, {"@optname", "varchar(35)"}, {"@optvalue", "varchar(10)"}},
         &S::spDbOption},
        {"sp_stored_procedures",
         {{"@sp_name", "nvarchar(390)"},
          {"@sp_owner", "nvarchar(384)"},
          {"@sp_qualifier", "sysname"},
          {"@fUsePattern", "bit"}},
         &S::spStoredProcedures},
        {"sp_helptext", {{"@objname", "nvarchar(776)"}, {"@columnname", "sysname"}}, &S::spHelpText},
    };
    return table;
}

// Looks the name up lowercased; a parameter that was never set yields an invalid QVariant rather
// than an error.
QVariant ProcArgs::value(const char* name) const {
    const auto it = values_.find(QString::fromLatin1(name).toLower());
    return it == values_.end() ? QVariant() : it->second;
}

// A missing or null argument reads as an empty string, which the handlers treat the same as "not
// given" (for pattern arguments, match everything).
QString ProcArgs::text(const char* name) const {
    const QVariant v = value(name);
    return var::hasValue(v) ? v.toString() : QString();
}

// True when the argument holds something other than what var::isEmpty rejects, so an explicit NULL
// can count as given even though text() would return "".
bool ProcArgs::given(const char* name) const { return !var::isEmpty(value(name)); }

// An empty string counts as not supplied, as does a missing or null argument, so each of them
// raises the same parameter-not-supplied error naming this procedure.
void ProcArgs::require(const char* name) const {
    if (text(name).isEmpty())
        throw sqlerr::parameterNotSupplied(procedure_, name);
}

// Resolves the procedure name, binds the arguments to its declared parameters, runs the handler
// and appends every result set it returns to the batch.
void EmbeddedSession::runProcedure(const QString& name, std::vector<ProcArg> args, Batch& batch) {
    // Keeps only the part after the last dot and then drops one pair of enclosing brackets; for
    // example, "master.dbo.[sp_who]" becomes "[sp_who]" and then "sp_who".
    QString procName = name;
    if (procName.contains('.'))
        procName = procName.section('.', -1);
    if (procName.startsWith('[') && procName.endsWith(']'))
        procName = procName.mid(1, procName.size() - 2);
    const SystemProcedure* found = nullptr;
    // Compares names case-insensitively, so "SP_TABLES" finds sp_tables.
    for (const SystemProcedure& s : systemProcedures())
        if (procName.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            found = &s;
    if (!found)
        throw sqlerr::procedureNotFound(procName);
    ProcArgs values(found->name);
    // Counts every argument, named or not. An unnamed argument after a named one therefore takes
    // the slot matching its overall position, not the next unfilled one.
    std::size_t position = 0;
    for (const ProcArg& a : args) {
        // An unnamed argument binds to the parameter at its position. Past the end of the list it
        // gets no parameter, which leads to the too-many-arguments error below.
        const ProcParam* param = position < found->params.size() ? &found->params[position] : nullptr;
        ++position;
        // A named argument ignores its position and must match a declared parameter name
        // case-insensitively, or the call fails before the handler runs.
        if (!a.name.isEmpty()) {
            param = nullptr;
            for (const ProcParam& p : found->params)
                if (a.name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
                    param = &p;
            if (!param)
                throw sqlerr::notAParameter(a.name, QString::fromLatin1(found->name));
        }
        if (!param)
            throw sqlerr::tooManyArguments(QString::fromLatin1(found->name));
        values.set(param->name, a.value);
    }
    // Calls the chosen member handler through its pointer-to-member on this session.
    ProcResults results = (this->*found->run)(values);
    // Reset first, so a procedure returning no result set leaves a row count of 0. With several
    // sets, the count ends as the row count of the last set.
    rowCount_ = 0;
    for (ResultTable& result : results.sets) {
        rowCount_ = static_cast<qint64>(result.rows.size());
        // Each statement entry records the index its result table is about to take in
        // batch.result.results, which is why it is pushed before the table is moved in.
        batch.result.statements.push_back({static_cast<int>(batch.result.results.size()), rowCount_, std::nullopt});
        batch.result.results.push_back(std::move(result));
    }
}

// Lists the dbo tables of the current database, optionally filtered by name pattern, owner
// pattern, qualifier and type list.
ProcResults EmbeddedSession::spTables(const ProcArgs& a) {
    const QString name = a.text("@table_name"), owner = a.text("@table_owner"), qualifier = a.text("@table_qualifier"),
                  types = a.text("@table_type");
    ResultTable r;
    r.columns = {sysname("TABLE_QUALIFIER"), sysname("TABLE_OWNER"), sysname("TABLE_NAME"),
                 column("TABLE_TYPE", adVarChar, 32), column("REMARKS", adVarChar, 254)};
    // A qualifier naming another database yields the column layout with no rows rather than an
    // error.
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    // Every table is reported as owned by dbo, so an owner pattern that does not match "dbo"
    // empties the result.
    if (!matches(owner, "dbo"))
        return r;
    // Accepts a quoted type list such as "'TABLE','VIEW'" (matched on "'TABLE'") or a bare type
    // equal to the name. An empty list accepts every type.
    auto wanted = [&](const QString& type) {
        return types.isEmpty() || types.contains("'" + type + "'", Qt::CaseInsensitive) ||
               types.compare(type, Qt::CaseInsensitive) == 0;
    };
    std::vector<std::pair<QString, QString>> found; // type, name
    // sysdatabases is reported only when the current database has dbid 1.
    if (database_.dbid == 1 && wanted("SYSTEM TABLE") && matches(name, "sysdatabases"))
        found.emplace_back("SYSTEM TABLE", "sysdatabases");
    if (wanted("TABLE"))
        for (const QString& t : catalog_->tableNames())
            if (matches(name, t))
                found.emplace_back("TABLE", t);
    // Orders rows by type and then by name case-insensitively. Because "SYSTEM TABLE" sorts before
    // "TABLE", sysdatabases comes first when present.
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.compare(y.second, Qt::CaseInsensitive) < 0;
    });
    for (const auto& [type, t] : found)
        r.rows.push_back({database_.name, QString("dbo"), t, type, var::null()});
    return r;
}

// Returns one row per matching column of each matching dbo table, in ODBC catalog layout. Both
// table and column names are patterns.
ProcResults EmbeddedSession::spColumns(const ProcArgs& a) {
    // @table_name is mandatory even though it is a pattern, so a caller wanting all tables must
    // pass "%" or an equivalent.
    a.require("@table_name");
    const QString name = a.text("@table_name"), owner = a.text("@table_owner"), qualifier = a.text("@table_qualifier"),
                  columnName = a.text("@column_name");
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
        // Skips names the catalog lists but cannot resolve to a definition, instead of failing the
        // whole call.
        if (!t)
            continue;
        for (std::size_t i = 0; i < t->columns.size(); ++i) {
            const ColumnDef& c = t->columns[i];
            if (!matches(columnName, c.name))
                continue;
            const SqlType& ty = c.type;
            QString typeName = ty.name;
            // Identity columns get " identity" appended, with "()" inserted for exact-numeric
            // types: an identity column of type "int" reports "int() identity" when the type is
            // exact numeric.
            if (c.identity)
                typeName = (ty.isExactNumeric() ? ty.name + "()" : ty.name) + " identity";
            const int odbc = ty.odbcType();
            // Binary types count like character types here, so both report CHAR_OCTET_LENGTH; all
            // other types report NULL there.
            const bool chars = ty.isCharacter() || ty.isBinary();
            // For date-time types SQL_DATA_TYPE is 9 and SQL_DATETIME_SUB is 3; otherwise
            // SQL_DATA_TYPE repeats the ODBC type and the subcode is NULL. ORDINAL_POSITION is
            // 1-based, so the third column reports 3.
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
ProcResults EmbeddedSession::spPkeys(const ProcArgs& a) {
    // Unlike sp_tables, the owner here is compared exactly (case-insensitively) against "dbo"
    // rather than as a pattern.
    a.require("@table_name");
    const QString name = a.text("@table_name"), owner = a.text("@table_owner"), qualifier = a.text("@table_qualifier");
    ResultTable r;
    r.columns = {sysname("TABLE_QUALIFIER"),    sysname("TABLE_OWNER"), sysname("TABLE_NAME", false),
                 sysname("COLUMN_NAME", false), smallint("KEY_SEQ"),    sysname("PK_NAME")};
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!owner.isEmpty() && owner.compare("dbo", Qt::CaseInsensitive) != 0)
        return r;
    const TableDef* t = catalog_->table(name);
    // A missing table and a table without a primary key both produce an empty result set.
    const IndexDef* pk = t ? t->primaryKey() : nullptr;
    if (!pk)
        return r;
    for (int k = 0; k < pk->columns.size(); ++k) {
        // When the key names a column the table cannot resolve, the name stored in the key is
        // reported unchanged. KEY_SEQ counts from 1 in key order.
        const ColumnDef* c = t->column(pk->columns[k]);
        r.rows.push_back({database_.name, QString("dbo"), t->name, c ? c->name : pk->columns[k], k + 1, pk->name});
    }
    return r;
}

// Returns one row per column of each index, filtered by exact (case-insensitive) table and index
// names rather than patterns.
ProcResults EmbeddedSession::spIndexes(const ProcArgs& a) {
    const QString name = a.text("@table_name"), schema = a.text("@table_schema"),
                  catalogName = a.text("@table_catalog"), indexName = a.text("@index_name");
    // @is_unique filters only when given and non-zero, so NULL or 0 returns both unique and
    // non-unique indexes.
    const bool onlyUnique = var::hasValue(a.value("@is_unique")) && a.value("@is_unique").toInt() != 0;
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
            // TYPE is 1 for a clustered index and 3 otherwise. A column reports "D" only when the
            // descending flags reach its position and are set; for example, with two index columns
            // and one flag, the second column is "A".
            for (int k = 0; k < ix.columns.size(); ++k)
                r.rows.push_back({database_.name, QString("dbo"), t->name, !ix.unique, database_.name, ix.name,
                                  ix.clustered ? 1 : 3, k + 1, ix.columns[k],
                                  QString(k < static_cast<int>(ix.descending.size()) && ix.descending[k] ? "D" : "A"),
                                  var::null(), var::null(), var::null()});
        }
    }
    return r;
}

// Lists server role memberships with the member's SID, for one role or for all roles.
ProcResults EmbeddedSession::spHelpSrvRoleMember(const ProcArgs& a) {
    const QString role = a.text("@srvrolename");
    ResultTable r;
    r.columns = {sysname("ServerRole"), sysname("MemberName"), column("MemberSID", adVarBinary, 85)};
    // A named role must exist in __acc_server_roles, or the call fails before any rows are read.
    if (!role.isEmpty()) {
        Statement known(master_, "SELECT 1 FROM __acc_server_roles WHERE name = ?");
        known.bind(1, role);
        if (!known.step())
            throw sqlerr::notAFixedRole(role);
    }
    // The "?1 = ''" test makes an empty role argument return every membership, ordered by role and
    // then login.
    Statement st(master_, "SELECT m.role, m.login, l.sid FROM __acc_server_role_members m JOIN __acc_logins l ON "
                          "l.name = m.login WHERE ?1 = '' OR m.role = ?1 ORDER BY m.role, m.login");
    st.bind(1, role);
    while (st.step())
        r.rows.push_back({st.text(0), st.text(1), st.blob(2)});
    return r;
}

// Lists the database owner as dbo, followed by the users mapped into the current database,
// optionally narrowed to one user name.
ProcResults EmbeddedSession::spHelpUser(const ProcArgs& a) {
    const QString user = a.text("@name_in_db");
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
    // IDs are handed out before filtering, so a user keeps the same UserID whether it is listed
    // alone or with the others; the owner row is always 1.
    int id = 1;
    while (st.step()) {
        const QString name = st.text(0);
        const int userId = id++;
        if (!user.isEmpty() && name.compare(user, Qt::CaseInsensitive) != 0)
            continue;
        // dbo is shown in db_owner and every other user in public. Login, default database and SID
        // pass through as NULL when the left join finds no login.
        r.rows.push_back({name, name == "dbo" ? QString("db_owner") : QString("public"),
                          st.isNull(1) ? var::null() : QVariant(st.text(1)),
                          st.isNull(2) ? var::null() : QVariant(st.text(2)), QString("dbo"), userId,
                          st.isNull(3) ? var::null() : QVariant(st.blob(3))});
    }
    // Asking for a name with no matching user is an error, not an empty result.
    if (!user.isEmpty() && r.rows.empty())
        throw sqlerr::notAUserRoleOrLogin(user);
    return r;
}

// Logins, server roles and database access.
bool EmbeddedSession::isSecurityAdmin() const {
    // A membership lookup that gives no answer counts as not a member.
    return login_.sysadmin || Site::isServerRoleMember(master_, "securityadmin", login_.name).value_or(false);
}

void EmbeddedSession::requireSecurityAdmin() const {
    if (!isSecurityAdmin())
        throw sqlerr::noPermissionForAction();
}

ProcResults EmbeddedSession::spAddLogin(const ProcArgs& a) {
    requireSecurityAdmin();
    a.require("@loginame");
    // An empty or missing @defdb falls back to "master".
    const QString db = a.text("@defdb").isEmpty() ? QString("master") : a.text("@defdb");
    site_.addLogin(master_, a.text("@loginame"), a.text("@passwd"), db);
    return std::nullopt;
}

ProcResults EmbeddedSession::spDropLogin(const ProcArgs& a) {
    requireSecurityAdmin();
    const QString login = a.text("@loginame");
    if (!Site::loginExists(master_, login))
        throw sqlerr::notAValidLogin(login);
    // Neither sa nor the caller's own login may be dropped.
    if (login.compare("sa", Qt::CaseInsensitive) == 0 || login.compare(login_.name, Qt::CaseInsensitive) == 0)
        throw sqlerr::cannotDropLogin(login);
    // Role memberships and database user mappings go before the login row itself, so no rows are
    // left pointing at a deleted login.
    for (const char* sql :
         {"DELETE FROM __acc_server_role_members WHERE login = ?", "DELETE FROM __acc_database_users WHERE login = ?",
          "DELETE FROM __acc_logins WHERE name = ?"}) {
        Statement st(master_, sql);
        st.bind(1, login).run();
    }
    return std::nullopt;
}

ProcResults EmbeddedSession::spPassword(const ProcArgs& a) {
    // @new has no default: without it the call never runs (a NULL given for it is a value)
    if (!a.given("@new"))
        throw sqlerr::parameterNotSupplied("sp_password", "@new");
    // An empty @loginame means the caller's own login.
    const QString target = a.text("@loginame").isEmpty() ? login_.name : a.text("@loginame");
    const bool own = target.compare(login_.name, Qt::CaseInsensitive) == 0;
    const bool securityAdmin = isSecurityAdmin();
    // A missing login and a missing permission raise the same error, so the error does not reveal
    // whether another login exists.
    if (!Site::loginExists(master_, target) || (!own && !securityAdmin))
        throw sqlerr::cannotAlterLogin(target);
    // Changing one's own password without securityadmin needs the old password. Any authentication
    // failure is reported as cannot-alter rather than passed on.
    if (own && !securityAdmin) {
        try {
            site_.authenticate(master_, target, a.text("@old"));
        } catch (const Exception&) {
            throw sqlerr::cannotAlterLogin(target);
        }
    }
    site_.setPassword(master_, target, a.text("@new"));
    return std::nullopt;
}

// Shared checks for adding and dropping server role members: the caller must be sysadmin, the role
// must exist and the login must exist.
void EmbeddedSession::checkServerRoleChange(const QString& role, const QString& login) const {
    if (!login_.sysadmin)
        throw sqlerr::noPermissionForAction();
    // Only when the membership lookup returns no answer is the role checked directly against
    // __acc_server_roles.
    if (!Site::isServerRoleMember(master_, role, login_.name).has_value()) {
        Statement known(master_, "SELECT 1 FROM __acc_server_roles WHERE name = ?");
        known.bind(1, role);
        if (!known.step())
            throw sqlerr::notAFixedRole(role);
    }
    if (!Site::loginExists(master_, login))
        throw sqlerr::notAValidLogin(login);
}

ProcResults EmbeddedSession::spAddSrvRoleMember(const ProcArgs& a) {
    checkServerRoleChange(a.text("@rolename"), a.text("@loginame"));
    Site::addServerRoleMember(master_, a.text("@rolename"), a.text("@loginame"));
    return std::nullopt;
}

ProcResults EmbeddedSession::spDropSrvRoleMember(const ProcArgs& a) {
    checkServerRoleChange(a.text("@rolename"), a.text("@loginame"));
    Statement st(master_, "DELETE FROM __acc_server_role_members WHERE role = ? AND login = ?");
    st.bind(1, a.text("@rolename")).bind(2, a.text("@loginame")).run();
    return std::nullopt;
}

// Maps a login to a user in the current database. The caller must be sysadmin or allowed to open
// this database.
ProcResults EmbeddedSession::spGrantDbAccess(const ProcArgs& a) {
    if (!login_.sysadmin && !Site::mayOpen(master_, login_, database_.name))
        throw sqlerr::noPermissionForAction();
    const QString login = a.text("@loginame");
    if (!Site::loginExists(master_, login))
        throw sqlerr::notAValidLogin(login);
    // The user name defaults to the login name when @name_in_db is empty.
    const QString user = a.text("@name_in_db").isEmpty() ? login : a.text("@name_in_db");
    Statement st(master_, "INSERT INTO __acc_database_users(database, user_name, login) VALUES (?, ?, ?)");
    st.bind(1, database_.name).bind(2, user).bind(3, login);
    // Steps the raw statement so that a constraint failure can be reported as a duplicate user,
    // while any other result that is not SQLITE_DONE goes through the generic SQLite error path.
    const int rc = sqlite3_step(st.handle());
    if (rc == SQLITE_CONSTRAINT)
        throw sqlerr::userAlreadyExists(user);
    if (rc != SQLITE_DONE)
        raiseSqlite(master_, rc);
    return std::nullopt;
}

} // namespace ado::embedded
