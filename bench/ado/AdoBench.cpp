// The embedded server through the ado objects, side by side with the bare
// SQLite C API doing the same work on a table of the same shape:
//   ado_bench                      (fixed iteration counts: 10,000 and 1,000)
// - InsertLog: the log line as the run writes it, a new Command with
//   CommandText and Execute options 128 per line;
// - ReadValue: one value through a dynamic/optimistic Recordset on a one-row select;
// - Open: a connection to a database with a login (the password checked once per process);
// - CallProcedure: a stored procedure with an input, an OUTPUT and a return value through
//   a Command of type adCmdStoredProc; WhileLoop: a batch counting to 1,000 in a WHILE.
// The *_Odbc cases do the same work through unixODBC and FreeTDS against acsqld
// serving the same site, the path of a real site.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/time.h>

namespace {

// Times the ado layer over the embedded provider against raw SQLite doing matching work, plus two
// cases through an acsqld process. sites() builds one Sites lazily: a temporary directory holding
// the embedded site and a separate SQLite file. The site gets a database Telvane with a ConvLog
// table, one seeded row and procedure CountLike. The SQLite file gets a table of the same shape
// and the same seed row. Layer cases open their connections through Sites, and SQLite cases open
// and close their own handle on the bare file. openOdbc launches acsqld on its first call and
// reuses it afterwards. kPassword is the sa password of the site and of every connection.
const QString kPassword = "Bench#Pass1";

// Owns the shared files, the optional acsqld process and its address for the whole program.
struct Sites {
    QTemporaryDir dir;
    QString site;
    QString bareFile;

    // Runs on the first sites() call inside whichever case runs first, and throws if the temporary
    // directory cannot be made.
    Sites() {
        if (!dir.isValid())
            throw std::runtime_error("no temporary directory");
        site = dir.path() + "/site";
        bareFile = dir.path() + "/bare.db";
        ado::embedded::createSite(site, kPassword);
        // Telvane is created through master, then reopened, so the table and procedure below land
        // in it.
        auto c = open("master");
        c->Execute("Create Database Telvane", nullptr, ado::adExecuteNoRecords);
        c->Close();
        c = open("Telvane");
        // The identity starts at 1, so the seed insert becomes NumRegisto 1, the row that
        // ReadValue and CountLike look at. CountLike counts rows with NumRegisto 1 whose LogText
        // matches @text, so @n and the return value are 0 or 1.
        for (const char* sql :
             {" create table ConvLog ( NumRegisto numeric (18,0) identity (1,1) not null )",
              "ALTER TABLE [dbo].[ConvLog] WITH NOCHECK ADD  CONSTRAINT [PK_ConvLog] PRIMARY KEY  "
              "NONCLUSTERED  ( [NumRegisto] )  ON [PRIMARY]",
              " alter table ConvLog add LogDate nvarchar (10) null", " alter table ConvLog add LogText text null",
              " alter table ConvLog add InvalidFPError smallint null",
              "Insert Into ConvLog (LogDate, LogText, InvalidFPError) values (GetDate(), "
              "'Início ActConfigura', 0)",
              "CREATE PROCEDURE CountLike @text nvarchar(60), @n int OUTPUT AS\n"
              "SELECT @n = COUNT(*) FROM ConvLog WHERE NumRegisto = 1 AND LogText LIKE @text\n"
              "RETURN @n"})
            c->Execute(sql, nullptr, ado::adExecuteNoRecords);

        sqlite3* db = bare();
        // WAL journal and the same columns as ConvLog. The seed row gets a fixed literal date; any
        // error here is ignored.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE ConvLog (NumRegisto INTEGER PRIMARY KEY AUTOINCREMENT, LogDate TEXT, "
                     "LogText TEXT, InvalidFPError INTEGER);"
                     "INSERT INTO ConvLog (LogDate, LogText, InvalidFPError) VALUES ('Dec 13 202', "
                     "'Início ActConfigura', 0);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Builds the embedded data source from the site path and defers to openOn.
    ado::ConnectionPtr open(const QString& database) const { return openOn("embedded:" + site, database); }

    // Through acsqld, started on first use and stopped with the program.
    ado::ConnectionPtr openOdbc(const QString& database) {
        // On the first call, acsqld is started from this executable's own directory, found through
        // /proc/self/exe. It is told to pick any port.
        if (!tds) {
            tds = std::make_unique<QProcess>();
            const QString bin = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).path();
            tds->start(bin + "/acsqld", {"--site", site, "--port", "0"});
            // Waits until a whole line is buffered, or until 10 s pass with no new data.
            while (!tds->canReadLine() && tds->waitForReadyRead(10000)) {
            }
            const QString line = QString::fromUtf8(tds->readLine()).trimmed();
            if (!line.startsWith("PORT "))
                throw std::runtime_error("acsqld did not start");
            tdsServer = "127.0.0.1," + line.mid(5);
        }
        return openOn(tdsServer, database);
    }

    // The password travels as the third Open argument and is not put in the connection string.
    static ado::ConnectionPtr openOn(const QString& server, const QString& database) {
        auto c = ado::Connection::create();
        c->Open("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=" + database +
                    ";Data Source=" + server,
                {}, kPassword);
        return c;
    }

    // Kept in the static Sites, so acsqld lives until the program ends.
    std::unique_ptr<QProcess> tds;
    QString tdsServer;

    // The caller owns the handle and must sqlite3_close it. The file is created if absent, and
    // failure throws.
    sqlite3* bare() const {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(bareFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open the bare database");
        // A 30 s busy timeout makes a handle wait on a lock instead of failing at once.
        // synchronous is a per-connection setting, so it is set on every open.
        sqlite3_busy_timeout(db, 30000);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        return db;
    }
};

Sites& sites() {
    static Sites s;
    return s;
}

QString logText(int i) {
    // The number cycles through 00..99, so the text repeats every 100 lines: i=7 and i=107 both
    // give "...Utilizador 000010007 no terminal 3".
    return QString("Inserindo Utilizador 0000100%1 no terminal 3").arg(i % 100, 2, 10, QChar('0'));
}

// GetDate() written into nvarchar(10): "Dec 13 202".
void styleZeroDate(char* out, size_t n) {
    // The month name, the day padded to width 2 and a four-digit year make 11 characters, and
    // %.10s keeps 10 of them, dropping the year's last digit. out must hold at least 11 bytes.
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm local;
    localtime_r(&tv.tv_sec, &local);
    char full[32];
    snprintf(full, sizeof full, "%s %2d %d", months[local.tm_mon], local.tm_mday, local.tm_year + 1900);
    snprintf(out, n, "%.10s", full);
}

void InsertLog_Layer(benchmark::State& state) {
    // Each iteration pays for a new Command and a new statement text, with GetDate() evaluated by
    // the server.
    auto conn = sites().open("Telvane");
    int i = 0;
    for (auto _ : state) {
        ado::Command cmd; // RunSQL makes a new command for every statement
        cmd.setActiveConnection(conn);
        cmd.setCommandText("Insert Into ConvLog (LogDate, LogText, InvalidFPError) values (GetDate(), '" +
                           logText(i++) + "', 0)");
        cmd.setCommandType(ado::adCmdText);
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }
}

void InsertLog_Sqlite(benchmark::State& state) {
    sqlite3* db = sites().bare();
    int i = 0;
    for (auto _ : state) {
        // Prepared and finalized on every iteration, since the text changes with i, matching the
        // layer's per-line cost. Only the date is bound as a parameter.
        const QByteArray sql =
            ("INSERT INTO ConvLog (LogDate, LogText, InvalidFPError) VALUES (?, '" + logText(i++) + "', 0)").toUtf8();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &st, nullptr);
        char date[16];
        styleZeroDate(date, sizeof date);
        // SQLITE_TRANSIENT makes SQLite copy the stack buffer before it goes out of scope.
        sqlite3_bind_text(st, 1, date, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// Shared by the embedded and ODBC cases. Each iteration opens, reads and closes a new recordset;
// Eof and Bof together mean no row, which leaves v null.
void readValue(benchmark::State& state, const ado::ConnectionPtr& conn) {
    for (auto _ : state) {
        auto rs = ado::Recordset::create();
        rs->Open("Select LogText from ConvLog where NumRegisto = 1", conn, ado::adOpenDynamic, ado::adLockOptimistic);
        QVariant v;
        if (!(rs->Eof() && rs->Bof()))
            v = rs->Fields("LogText").Value();
        rs->Close();
        // Keeps the read value alive, so the fetch cannot be optimised away.
        benchmark::DoNotOptimize(v);
    }
}

void ReadValue_Layer(benchmark::State& state) { readValue(state, sites().open("Telvane")); }

void ReadValue_Odbc(benchmark::State& state) { readValue(state, sites().openOdbc("Telvane")); }

void ReadValue_Sqlite(benchmark::State& state) {
    sqlite3* db = sites().bare();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // A length of -1 makes SQLite read the statement up to its terminating NUL.
        sqlite3_prepare_v2(db, "SELECT LogText FROM ConvLog WHERE NumRegisto = 1", -1, &st, nullptr);
        QString v;
        if (sqlite3_step(st) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                  sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(v);
    }
    sqlite3_close(db);
}

void Open_Layer(benchmark::State& state) {
    sites().open("Telvane")->Close(); // the one slow password check of this process
    for (auto _ : state) {
        // Only the open and close pair is timed, since the warm-up above has already paid the
        // password check.
        auto c = sites().open("Telvane");
        c->Close();
    }
}

void CallProcedure_Layer(benchmark::State& state) {
    auto conn = sites().open("Telvane");
    for (auto _ : state) {
        // A new Command each iteration, with parameters appended as return value, @text and @n.
        ado::Command cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandText("CountLike");
        cmd.setCommandType(ado::adCmdStoredProc);
        cmd.appendParameter(cmd.CreateParameter("RETURN_VALUE", ado::adInteger, ado::adParamReturnValue));
        cmd.appendParameter(cmd.CreateParameter("@text", ado::adVarWChar, ado::adParamInput, 60, logText(1)));
        cmd.appendParameter(cmd.CreateParameter("@n", ado::adInteger, ado::adParamOutput));
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
        // Reads the OUTPUT parameter, so its retrieval counts in the timing.
        benchmark::DoNotOptimize(cmd.Parameters("@n").value);
    }
}

void WhileLoop_Layer(benchmark::State& state) {
    auto conn = sites().open("Telvane");
    for (auto _ : state)
        conn->Execute("DECLARE @i int = 0 WHILE @i < 1000 SET @i = @i + 1", nullptr, ado::adExecuteNoRecords);
}

void Open_Odbc(benchmark::State& state) {
    // The warm-up also starts acsqld on first use, keeping its launch out of the timed loop.
    sites().openOdbc("Telvane")->Close();
    for (auto _ : state) {
        auto c = sites().openOdbc("Telvane");
        c->Close();
    }
}

} // namespace

// Cases run in this order: inserts grow ConvLog first, reads still filter on row 1, and the ODBC
// cases come last, so acsqld starts only after the embedded ones.
BENCHMARK(InsertLog_Layer)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertLog_Sqlite)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadValue_Layer)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadValue_Sqlite)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Open_Layer)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CallProcedure_Layer)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WhileLoop_Layer)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadValue_Odbc)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Open_Odbc)->Iterations(300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
