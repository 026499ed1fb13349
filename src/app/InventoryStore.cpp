/*
 * Keeps each run's inventory in three tables that are created on demand. save writes a run row,
 * its terminals and its users in one transaction and returns the run number. The two mark methods
 * set that run's flags, and last reads the highest-numbered run back with its terminals and users
 * in insertion order. Every statement goes through execute, which binds values in order to the "?"
 * marks, with a type chosen from each value. save calls prepare itself, and last gives nothing
 * when any table is absent.
 */
#include "InventoryStore.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "sql/CSql.h"

namespace {

// One table to create: its name and up to eight column definitions, each a name, one blank, then
// the SQL type. Unused entries stay null and end the list.
struct StoreTable {
    const char* name;
    const char* columns[8];
};

// NumRegisto (identity) comes with every table; in ConvRun it is the run's number.
constexpr StoreTable kTables[] = {
    {"ConvRun",
     {"RunDate nvarchar (20) null", "Terminals int null", "Users int null", "SwitchedOver smallint null",
      "Finished smallint null"}},
    {"ConvRunTerminal",
     {"RunNo int null", "TerminalID int null", "TerminalName nvarchar (100) null",
      "TerminalDescription nvarchar (255) null"}},
    {"ConvRunUser",
     {"RunNo int null", "UserID nvarchar (20) null", "UserName nvarchar (100) null", "Privilege smallint null",
      "TemplateCount smallint null", "Terminals nvarchar (2000) null"}},
};

// Picks the parameter type from the value: qint32 gives adInteger, qint16 gives adSmallInt, and
// anything else, strings included, goes as adVarWChar. A qint16 privilege therefore binds as a
// small integer.
ado::Parameter param(ado::Command& cmd, const QVariant& value) {
    const auto type = value.typeId() == QMetaType::Int     ? ado::adInteger
                      : value.typeId() == QMetaType::Short ? ado::adSmallInt
                                                           : ado::adVarWChar;
    return cmd.CreateParameter({}, type, ado::adParamInput, 0, value);
}

// Binds values in order to the statement's "?" marks. rows false asks for no recordset, so only
// the SELECTs pass true and read the returned rows.
ado::RecordsetPtr execute(const ado::ConnectionPtr& conn, const QString& statement, const QVariantList& values,
                          bool rows) {
    ado::Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandText(statement);
    for (const QVariant& v : values)
        cmd.appendParameter(param(cmd, v));
    return cmd.Execute(nullptr, rows ? ado::adOptionUnspecified : ado::adExecuteNoRecords);
}

} // namespace

void InventoryStore::prepare() {
    CSql sql;
    for (const StoreTable& t : kTables) {
        // A table that already exists is left as it is, even when its columns differ from the
        // list.
        if (sql.SQLCheckTable(conn_, t.name))
            continue;
        sql.SQLCreateTable(conn_, t.name);
        for (const char* column : t.columns) {
            if (!column)
                break;
            // Splits at the first blank, so "RunDate nvarchar (20) null" becomes the field
            // "RunDate" with the type "nvarchar (20) null".
            const QString text = QString::fromLatin1(column);
            const int blank = text.indexOf(' ');
            sql.SQLAddField(conn_, t.name, text.left(blank), text.mid(blank + 1));
        }
    }
}

qint32 InventoryStore::save(const RunContext& ctx) {
    prepare();
    // Everything below is one transaction, so a failure on any row leaves no run row without its
    // terminals and users.
    conn_->BeginTrans();
    try {
        execute(conn_,
                "Insert Into ConvRun (RunDate, Terminals, Users, SwitchedOver, Finished) Values "
                "(Convert(nvarchar(20), GetDate(), 120), ?, ?, 0, 0)",
                {QVariant(ctx.NodeCount), QVariant(ctx.RunUsers.Count())}, false);
        // The highest NumRegisto, read inside the same transaction just after the insert, is taken
        // as the new run's number and tags every terminal and user row.
        auto rs = conn_->Execute("Select Max(NumRegisto) From ConvRun");
        const qint32 runNo = rs->Fields(0).Value().toInt();
        rs->Close();
        for (int i = 0; i < ctx.NodeCount; ++i) {
            const NodeRecord& n = ctx.NodeList[static_cast<std::size_t>(i)];
            execute(conn_,
                    "Insert Into ConvRunTerminal (RunNo, TerminalID, TerminalName, TerminalDescription) Values "
                    "(?, ?, ?, ?)",
                    {QVariant(runNo), QVariant(n.NodeID), n.NodeName, n.NodeDescription}, false);
        }
        // Stores every user in RunUsers as it is, including the administrator and users with no
        // terminals. The terminal list goes as its ";"-terminated text.
        for (const auto& user : ctx.RunUsers)
            execute(conn_,
                    "Insert Into ConvRunUser (RunNo, UserID, UserName, Privilege, TemplateCount, Terminals) "
                    "Values "
                    "(?, ?, ?, ?, ?, ?)",
                    {QVariant(runNo), user->UserID, user->UserName, QVariant(user->UserPrivilege),
                     QVariant(user->UserTemplateCount), user->TerminalList},
                    false);
        conn_->CommitTrans();
        return runNo;
    } catch (...) {
        // Rolls back and rethrows, so the caller sees the original exception and no partial run
        // stays stored.
        conn_->RollbackTrans();
        throw;
    }
}

// The column name is formatted into the statement, while the run number travels as a parameter.
// The column comes only from the two fixed callers below.
void InventoryStore::setFlag(qint32 runNo, const char* column) {
    execute(conn_, QStringLiteral("Update ConvRun Set %1 = 1 Where NumRegisto = ?").arg(QLatin1String(column)),
            {QVariant(runNo)}, false);
}

void InventoryStore::markSwitchedOver(qint32 runNo) { setFlag(runNo, "SwitchedOver"); }
void InventoryStore::markFinished(qint32 runNo) { setFlag(runNo, "Finished"); }

std::optional<StoredInventory> InventoryStore::last() {
    CSql sql;
    for (const StoreTable& t : kTables)
        if (!sql.SQLCheckTable(conn_, t.name))
            return std::nullopt;
    // Runs are read in ascending number and out is overwritten on each row, so the highest run
    // number wins. An empty ConvRun leaves out empty, and last returns nothing. IsNull turns a
    // null flag into 0, which is read as false.
    auto runs = conn_->Execute("Select NumRegisto, IsNull(SwitchedOver,0), IsNull(Finished,0) From ConvRun "
                               "Order By NumRegisto");
    std::optional<StoredInventory> out;
    for (; !runs->Eof(); runs->MoveNext()) {
        out = StoredInventory{};
        out->runNo = runs->Fields(0).Value().toInt();
        out->switchedOver = runs->Fields(1).Value().toInt() != 0;
        out->finished = runs->Fields(2).Value().toInt() != 0;
    }
    runs->Close();
    if (!out)
        return out;
    // Terminals and users are read only for the chosen run, in the order save inserted them.
    auto terminals = execute(conn_,
                             "Select TerminalID, TerminalName, TerminalDescription From ConvRunTerminal Where "
                             "RunNo = ? Order By NumRegisto",
                             {QVariant(out->runNo)}, true);
    for (; !terminals->Eof(); terminals->MoveNext())
        out->terminals.push_back({terminals->Fields(0).Value().toInt(), terminals->Fields(1).Value().toString(),
                                  terminals->Fields(2).Value().toString()});
    terminals->Close();
    auto users = execute(conn_,
                         "Select UserID, UserName, Privilege, TemplateCount, Terminals From ConvRunUser Where "
                         "RunNo = ? Order By NumRegisto",
                         {QVariant(out->runNo)}, true);
    // Privilege and template count are narrowed back to qint16, the width save stored them with.
    for (; !users->Eof(); users->MoveNext())
        out->users.push_back({users->Fields(0).Value().toString(), users->Fields(1).Value().toString(),
                              static_cast<qint16>(users->Fields(2).Value().toInt()),
                              static_cast<qint16>(users->Fields(3).Value().toInt()),
                              users->Fields(4).Value().toString()});
    users->Close();
    return out;
}
