// sp_help and the procedures for a database's users, roles and owner.
#include "EmbeddedSession.h"
#include "ResultColumns.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/core/Variant.h"
#include <algorithm>
#include <array>

namespace ado::embedded {

namespace {

// The nine fixed database roles in the spelling the catalog keeps. fixedDatabaseRole returns these
// strings, so role-member rows always hold this lowercase form. 'public' is not in the list, so
// callers that accept it test for it on their own.
const char* const kFixedDatabaseRoles[] = {
    "db_owner",      "db_accessadmin", "db_securityadmin",  "db_ddladmin",       "db_backupoperator",
    "db_datareader", "db_datawriter",  "db_denydatareader", "db_denydatawriter",
};

// A role's name as the catalog keeps it, or empty. Names compare as sysname does: without
// case and without trailing blanks ('db_owner ' is db_owner).
QString fixedDatabaseRole(const QString& role) {
    // Only spaces are chopped from the end; a trailing tab leaves the name unmatched. For example,
    // 'DB_Owner  ' becomes 'DB_Owner', which then matches db_owner without regard to case.
    QString name = role;
    while (name.endsWith(u' '))
        name.chop(1);
    for (const char* r : kFixedDatabaseRoles)
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(r);
    // Empty means no fixed role. That covers 'public' and any other name, and callers treat it as
    // "not a role".
    return {};
}

bool isFixedDatabaseRole(const QString& role) { return !fixedDatabaseRole(role).isEmpty(); }

// Database role members live beside the database users in the server catalog; sites made
// before roles were kept get the table on first use.
void ensureRoleMembers(sqlite3* master) {
    // The table is kept in the master connection, keyed on database, role and member with NOCASE.
    // 'DB_OWNER'/'Bob' and 'db_owner'/'bob' are therefore the same row, which INSERT OR IGNORE in
    // spAddRoleMember relies on.
    execSql(master, "CREATE TABLE IF NOT EXISTS __acc_database_role_members(database TEXT NOT NULL COLLATE NOCASE, "
                    "role TEXT NOT NULL COLLATE NOCASE, member TEXT NOT NULL COLLATE NOCASE, "
                    "PRIMARY KEY(database, role, member))");
}

// Reported as the collation of character columns only; binary and other columns get NULL.
const QString kCollation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

// sp_help's Prec and Scale: char(5), blank where the type has none.
QString fiveChars(const std::optional<int>& v) { return (v ? QString::number(*v) : QString()).leftJustified(5); }

// A default declared without a name gets this one, stable for its column.
QString defaultName(const TableDef& t, const ColumnDef& c) {
    // The key is lowercased so the written case of the names does not change the hash. 'Orders.Id'
    // and 'ORDERS.ID' give the same default name.
    const QByteArray key = (t.name + '.' + c.name).toLower().toUtf8();
    // The form is 'DF__' plus up to 9 characters of the table, up to 5 of the column, and 8
    // zero-padded hex digits of the hash, all uppercased. For example, table Customers and column
    // Created give DF__CUSTOMERS__CREAT__ followed by 8 hex digits.
    return QString("DF__%1__%2__%3")
        .arg(t.name.left(9), c.name.left(5))
        .arg(qHash(key) & 0xFFFFFFFFu, 8, 16, QChar('0'))
        .toUpper();
}

} // namespace

// sp_help: every object of the database, or one table's description in SQL Server's result sets.
ProcResults EmbeddedSession::spHelp(const ProcArgs& a) {
    const QString name = a.text("@objname");
    // With no @objname, sp_help lists the database's objects instead of describing one.
    if (name.isEmpty()) {
        ResultTable objects;
        objects.columns = {sysname("Name"), sysname("Owner"), column("Object_type", adVarChar, 31)};
        for (const QString& t : catalog_->tableNames())
            objects.rows.push_back({t, QString("dbo"), QString("user table")});
        // The user-type set is sent with its columns but no rows.
        ResultTable types;
        types.columns = {sysname("User_type"),    sysname("Storage_type"), integer("Length"),
                         smallint("Prec"),        integer("Scale"),        column("Nullable", adVarChar, 35),
                         sysname("Default_name"), sysname("Rule_name"),    sysname("Collation")};
        // Two result sets, objects first and then types.
        return std::vector<ResultTable>{std::move(objects), std::move(types)};
    }
    // Only the part after the last dot is looked up, with brackets stripped. For example,
    // '[dbo].[Orders]' becomes 'Orders'.
    const QString bare = name.section('.', -1).remove('[').remove(']');
    // A #table is in tempdb, which SQL Server's sp_help reads only when run there.
    const TableDef* t = isTemporaryName(bare) ? nullptr : catalog_->table(bare);
    // The error quotes the name as the caller wrote it, not the stripped one.
    if (!t)
        throw sqlerr::objectNotInDatabase(name, database_.name);
    std::vector<ResultTable> sets;

    ResultTable object;
    object.columns = {sysname("Name"), sysname("Owner"), column("Type", adVarChar, 31),
                      column("Created_datetime", adDBTimeStamp, 16)};
    // Stays NULL when __acc_objects in the database connection has no row for the table.
    QVariant created = var::null();
    {
        Statement st(db_, "SELECT created FROM __acc_objects WHERE name = ?");
        st.bind(1, t->name);
        if (st.step())
            created = st.text(0);
    }
    object.rows.push_back({t->name, QString("dbo"), QString("user table"), created});
    sets.push_back(std::move(object));

    ResultTable columns;
    columns.columns = {sysname("Column_name"),
                       sysname("Type"),
                       column("Computed", adVarChar, 35),
                       integer("Length"),
                       column("Prec", adChar, 5),
                       column("Scale", adChar, 5),
                       column("Nullable", adVarChar, 35),
                       column("TrimTrailingBlanks", adVarChar, 35),
                       column("FixedLenNullInSource", adVarChar, 35),
                       sysname("Collation")};
    for (const ColumnDef& c : t->columns) {
        // Binary columns count as "chars" for the blank-trimming columns, which read 'no' for
        // character and binary types and '(n/a)' for all others. Collation, by contrast, is given
        // only for character types.
        const bool chars = c.type.isCharacter() || c.type.isBinary();
        columns.rows.push_back(
            {c.name, c.type.name, QString("no"), c.type.storageLength(), fiveChars(c.type.displayPrecision()),
             fiveChars(c.type.displayScale()), QString(c.nullable ? "yes" : "no"), QString(chars ? "no" : "(n/a)"),
             QString(chars ? "no" : "(n/a)"), c.type.isCharacter() ? QVariant(kCollation) : var::null()});
    }
    sets.push_back(std::move(columns));

    ResultTable identity;
    identity.columns = {sysname("Identity"), column("Seed", adNumeric, 19), column("Increment", adNumeric, 19),
                        integer("Not For Replication")};
    // 'Not For Replication' is always 0, since the catalog keeps no such flag.
    if (const ColumnDef* id = t->identityColumn())
        identity.rows.push_back({id->name, id->seed, id->increment, 0});
    else
        identity.rows.push_back({QString("No identity column defined."), var::null(), var::null(), var::null()});
    sets.push_back(std::move(identity));

    ResultTable rowGuid;
    rowGuid.columns = {sysname("RowGuidCol")};
    // Only the first column marked rowGuid is reported.
    const auto guid = std::find_if(t->columns.begin(), t->columns.end(), [](const ColumnDef& c) { return c.rowGuid; });
    rowGuid.rows.push_back({guid != t->columns.end() ? guid->name : QString("No rowguidcol column defined.")});
    sets.push_back(std::move(rowGuid));

    ResultTable filegroup;
    filegroup.columns = {sysname("Data_located_on_filegroup")};
    filegroup.rows.push_back({QString("PRIMARY")});
    sets.push_back(std::move(filegroup));

    // Builds index_keys: descending columns get '(-)'. For columns (A, B) with descending [false,
    // true] the text is 'A, B(-)'. A descending list shorter than the columns counts the rest as
    // ascending.
    auto keys = [](const IndexDef& ix) {
        QStringList k;
        for (int i = 0; i < ix.columns.size(); ++i)
            k << ix.columns[i] + (i < static_cast<int>(ix.descending.size()) && ix.descending[i] ? "(-)" : "");
        return k.join(", ");
    };
    // The index set appears only when the table has indexes.
    if (!t->indexes.empty()) {
        ResultTable indexes;
        indexes.columns = {sysname("index_name"), column("index_description", adVarChar, 210),
                           column("index_keys", adVarChar, 2078)};
        for (const IndexDef& ix : t->indexes) {
            // For example, a clustered primary key reads 'clustered, unique, primary key located
            // on PRIMARY'.
            QStringList d{ix.clustered ? "clustered" : "nonclustered"};
            if (ix.unique)
                d << "unique";
            if (ix.primaryKey)
                d << "primary key";
            else if (ix.uniqueConstraint)
                d << "unique key";
            indexes.rows.push_back({ix.name, d.join(", ") + " located on PRIMARY", keys(ix)});
        }
        sets.push_back(std::move(indexes));
    }

    // Defaults come first, in column order, then the primary key and unique constraints. The whole
    // set is left out when there are none.
    ResultTable constraints;
    constraints.columns = {column("constraint_type", adVarChar, 146), sysname("constraint_name"),
                           column("delete_action", adVarChar, 9),     column("update_action", adVarChar, 9),
                           column("status_enabled", adVarChar, 8),    column("status_for_replication", adVarChar, 19),
                           column("constraint_keys", adVarChar, 2078)};
    for (const ColumnDef& c : t->columns)
        if (!c.defaultText.isEmpty())
            constraints.rows.push_back({"DEFAULT on column " + c.name,
                                        c.defaultName.isEmpty() ? defaultName(*t, c) : c.defaultName, QString("(n/a)"),
                                        QString("(n/a)"), QString("(n/a)"), QString("(n/a)"), c.defaultText});
    for (const IndexDef& ix : t->indexes)
        if (ix.primaryKey || ix.uniqueConstraint)
            constraints.rows.push_back({QString(ix.primaryKey ? "PRIMARY KEY" : "UNIQUE") +
                                            (ix.clustered ? " (clustered)" : " (non-clustered)"),
                                        ix.name, QString("(n/a)"), QString("(n/a)"), QString("(n/a)"), QString("(n/a)"),
                                        keys(ix)});
    if (!constraints.rows.empty())
        sets.push_back(std::move(constraints));
    return sets;
}

// Changing who may enter a database: its owner, a sysadmin, or (as the server grants it) a
// login that may open it.
void EmbeddedSession::requireDatabaseAdmin() const {
    // A sysadmin needs no check. Otherwise Site::mayOpen, read from the master catalog, decides.
    if (!login_.sysadmin && !Site::mayOpen(master_, login_, database_.name))
        throw sqlerr::noPermissionForAction();
}

ProcResults EmbeddedSession::spAddUser(const ProcArgs& a) {
    a.require("@loginame");
    const QString group = a.text("@grpname");
    // The group is checked before access is granted, so a bad group leaves no new user behind.
    // 'public' is accepted but adds no membership row.
    if (!group.isEmpty() && !isFixedDatabaseRole(group) && group.compare("public", Qt::CaseInsensitive) != 0)
        throw sqlerr::roleNotInDatabase(group);
    ProcArgs grant("sp_grantdbaccess");
    grant.set("@loginame", a.value("@loginame"));
    grant.set("@name_in_db", a.value("@name_in_db"));
    spGrantDbAccess(grant);
    if (!group.isEmpty() && group.compare("public", Qt::CaseInsensitive) != 0) {
        ProcArgs member("sp_addrolemember");
        member.set("@rolename", group);
        // The member is the name in the database when one was given, otherwise the login name,
        // which matches the user sp_grantdbaccess was asked to create.
        member.set("@membername", a.text("@name_in_db").isEmpty() ? a.value("@loginame") : a.value("@name_in_db"));
        spAddRoleMember(member);
    }
    return std::nullopt;
}

// The user goes with its role memberships, as SQL Server drops a user.
ProcResults EmbeddedSession::spRevokeDbAccess(const ProcArgs& a) {
    // The user row is deleted first. If no row went, the error is raised before any role
    // membership is touched.
    requireDatabaseAdmin();
    const QString user = a.text("@name_in_db");
    Statement st(master_, "DELETE FROM __acc_database_users WHERE database = ? AND user_name = ?");
    st.bind(1, database_.name).bind(2, user).run();
    // sqlite3_changes counts the rows changed by the last statement on master_, which is the
    // DELETE just run.
    if (sqlite3_changes(master_) == 0)
        throw sqlerr::userNotInDatabase(user);
    // Called before the membership delete so sites whose catalog predates roles still have the
    // table to delete from.
    ensureRoleMembers(master_);
    Statement members(master_, "DELETE FROM __acc_database_role_members WHERE database = ? AND member = ?");
    members.bind(1, database_.name).bind(2, user).run();
    return std::nullopt;
}

ProcResults EmbeddedSession::spDropUser(const ProcArgs& a) {
    // Only checks the argument and renames it; permission and existence checks happen in
    // spRevokeDbAccess.
    a.require("@name_in_db");
    ProcArgs revoke("sp_revokedbaccess");
    revoke.set("@name_in_db", a.value("@name_in_db"));
    return spRevokeDbAccess(revoke);
}

namespace {

bool isDatabaseUser(sqlite3* master, const QString& database, const QString& user) {
    // dbo needs no row in __acc_database_users, so it can always be named as a role member.
    if (user.compare("dbo", Qt::CaseInsensitive) == 0)
        return true;
    Statement st(master, "SELECT 1 FROM __acc_database_users WHERE database = ? AND user_name = ?");
    st.bind(1, database).bind(2, user);
    return st.step();
}

} // namespace

// The role and member of sp_addrolemember and sp_droprolemember, once both are checked.
std::pair<QString, QString> EmbeddedSession::roleChange(const ProcArgs& a) const {
    // The order is arguments, then permission, then role, then member. A caller without rights
    // gets the permission error even for an unknown role.
    a.require("@rolename");
    a.require("@membername");
    requireDatabaseAdmin();
    // The role comes back in catalog spelling ('DB_OWNER ' becomes 'db_owner'); the member keeps
    // the case the caller wrote.
    const QString role = fixedDatabaseRole(a.text("@rolename")), member = a.text("@membername");
    if (role.isEmpty())
        throw sqlerr::roleNotInDatabase(a.text("@rolename"));
    if (!isDatabaseUser(master_, database_.name, member))
        throw sqlerr::userOrRoleNotInDatabase(member);
    ensureRoleMembers(master_);
    return {role, member};
}

ProcResults EmbeddedSession::spAddRoleMember(const ProcArgs& a) {
    const auto [role, member] = roleChange(a);
    // OR IGNORE with the table's primary key makes adding an existing member a silent no-op.
    Statement st(master_, "INSERT OR IGNORE INTO __acc_database_role_members(database, role, member) VALUES (?,?,?)");
    st.bind(1, database_.name).bind(2, role).bind(3, member).run();
    return std::nullopt;
}

ProcResults EmbeddedSession::spDropRoleMember(const ProcArgs& a) {
    const auto [role, member] = roleChange(a);
    // Dropping someone who is not a member deletes nothing and raises no error.
    Statement st(master_, "DELETE FROM __acc_database_role_members WHERE database = ? AND role = ? AND member = ?");
    st.bind(1, database_.name).bind(2, role).bind(3, member).run();
    return std::nullopt;
}

// sp_helprolemember: the fixed roles' members (dbo always in db_owner), or one role's.
ProcResults EmbeddedSession::spHelpRoleMember(const ProcArgs& a) {
    // Left empty when no role is asked for, which means every fixed role.
    QString wanted;
    if (a.given("@rolename")) {
        // 'public' and any unknown name fail here, since only the fixed roles are listed.
        wanted = fixedDatabaseRole(a.text("@rolename"));
        if (wanted.isEmpty())
            throw sqlerr::notARole(a.text("@rolename"));
    }
    ResultTable r;
    r.columns = {sysname("DbRole"), sysname("MemberName"), column("MemberSID", adVarBinary, 85)};
    ensureRoleMembers(master_);
    // The first branch gives dbo as db_owner with the owner login's sid; the LEFT JOIN leaves the
    // sid NULL when that login is missing. The second branch gives stored members, with sids
    // reached through their user row and login. ?1 appears twice but is bound once.
    Statement st(master_, "SELECT 'db_owner', 'dbo', l.sid FROM __acc_databases d LEFT JOIN __acc_logins l "
                          "ON l.name = d.owner WHERE d.name = ?1 "
                          "UNION ALL SELECT m.role, m.member, l.sid FROM __acc_database_role_members m "
                          "LEFT JOIN __acc_database_users u ON u.database = m.database AND u.user_name = m.member "
                          "LEFT JOIN __acc_logins l ON l.name = u.login WHERE m.database = ?1");
    st.bind(1, database_.name);
    std::vector<std::array<QVariant, 3>> rows;
    while (st.step()) {
        // The role filter is applied here, after normalizing, rather than in the SQL.
        const QString role = fixedDatabaseRole(st.text(0));
        if (!wanted.isEmpty() && role != wanted)
            continue;
        // A member with no matching user or login keeps a NULL sid instead of an empty blob.
        rows.push_back({role, st.text(1), st.isNull(2) ? var::null() : QVariant(st.blob(2))});
    }
    // Rows are sorted by role and then member, both without case. db_datareader rows therefore
    // come before db_owner, and within a role 'alice' comes before 'Bob'.
    std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
        const int byRole = x[0].toString().compare(y[0].toString(), Qt::CaseInsensitive);
        return byRole != 0 ? byRole < 0 : x[1].toString().compare(y[1].toString(), Qt::CaseInsensitive) < 0;
    });
    for (auto& row : rows)
        r.rows.push_back({row[0], row[1], row[2]});
    return r;
}

ProcResults EmbeddedSession::spChangeDbOwner(const ProcArgs& a) {
    a.require("@loginame");
    // Only a sysadmin may change the owner; the database admin check used elsewhere is not enough
    // here.
    if (!login_.sysadmin)
        throw sqlerr::noPermissionForAction();
    // dbid 1 is refused as a system database.
    if (database_.dbid == 1)
        throw sqlerr::cannotChangeSystemDatabaseOwner();
    const QString login = a.text("@loginame");
    if (!Site::loginExists(master_, login))
        throw sqlerr::notAValidLogin(login);
    // A login already mapped to a user in this database cannot become its owner.
    Statement user(master_, "SELECT 1 FROM __acc_database_users WHERE database = ? AND login = ?");
    user.bind(1, database_.name).bind(2, login);
    if (user.step())
        throw sqlerr::ownerAlreadyUser();
    // The row is matched by dbid, so the name written in the session plays no part.
    Statement st(master_, "UPDATE __acc_databases SET owner = ? WHERE dbid = ?");
    st.bind(1, login).bind(2, database_.dbid).run();
    return std::nullopt;
}

} // namespace ado::embedded
