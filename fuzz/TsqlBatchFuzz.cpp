// A T-SQL batch run by the embedded server against a small temporary site.
// Each input runs inside a transaction that is rolled back, so every input
// meets the same tables. Statements that reach past the transaction (databases,
// logins, transaction control) are left out; a batch is at most a few
// statements of a couple of kilobytes, so one input cannot run for long.
#include "FuzzText.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Error.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/ado/embedded/Lexer.h"
#include "platform/ado/embedded/Translator.h"
#include <QTemporaryDir>

namespace emb = ado::embedded;

namespace {

constexpr int kMaxChars = 2048;
constexpr int kMaxStatements = 8;
constexpr char kSaPassword[] = "Fuzz-Site#1"; // of a throw-away site

struct FuzzSite {
    QTemporaryDir dir;
    ado::ConnectionPtr conn;

    FuzzSite() {
        emb::createSite(dir.path(), kSaPassword);
        ado::ConnectionString cs;
        cs.set("Provider", "SQLOLEDB.1");
        cs.set("User ID", "sa");
        cs.set("Initial Catalog", "master");
        cs.set("Data Source", "embedded:" + dir.path());
        conn = ado::Connection::create();
        conn->Open(cs.toString(), {}, kSaPassword);
        for (const char* sql : {
                 "create database Fz",
                 "use Fz",
                 "create table Emp (Id numeric(18,0) identity(1,1) not null primary key, Name nvarchar(50) "
                 "null,"
                 " Pin varchar(20) null, Born datetime null, Fp varbinary(max) null, Active bit not null "
                 "default (1))",
                 "create index IX_Emp_Name on Emp (Name)",
                 "insert into Emp (Name, Pin, Born) values (N'Zé d''Ávila', '0042', '2001-02-03 "
                 "04:05:06.007')",
                 "insert into Emp (Name, Fp, Active) values ('B', 0x0A0B0C, 0)",
             })
            conn->Execute(QString::fromUtf8(sql), nullptr, ado::adExecuteNoRecords);
    }
};

FuzzSite& site() {
    static FuzzSite s;
    return s;
}

// Words that would change the site for the inputs after this one, or end the transaction.
bool leavesTheTransaction(const emb::Token& t) {
    static const char* words[] = {"DATABASE", "LOGIN", "USE",  "COMMIT",     "ROLLBACK",
                                  "BEGIN",    "SAVE",  "TRAN", "TRANSACTION"};
    if (t.kind != emb::Token::Identifier)
        return false;
    for (const char* w : words)
        if (t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    // Procedures that read are kept; those that change logins and users are not.
    return t.text.startsWith(QLatin1String("sp_"), Qt::CaseInsensitive) &&
           !t.text.startsWith(QLatin1String("sp_help"), Qt::CaseInsensitive) &&
           t.text.compare(QLatin1String("sp_tables"), Qt::CaseInsensitive) != 0 &&
           t.text.compare(QLatin1String("sp_columns"), Qt::CaseInsensitive) != 0 &&
           t.text.compare(QLatin1String("sp_indexes"), Qt::CaseInsensitive) != 0;
}

bool worthRunning(const QString& batch) {
    std::vector<emb::Token> tokens;
    try {
        tokens = emb::tokenize(batch);
    } catch (const ado::Exception&) {
        return false; // the lexer's refusal is all there is to see
    }
    int statements = 0;
    for (const emb::Token& t : tokens) {
        if (leavesTheTransaction(t))
            return false;
        if (!t.quoted && emb::startsStatement(t) && ++statements > kMaxStatements)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString batch = fuzz::textOf(data, size);
    if (batch.size() > kMaxChars || !worthRunning(batch))
        return 0;
    FuzzSite& s = site();
    s.conn->BeginTrans();
    try {
        s.conn->Execute(batch);
    } catch (const ado::Exception&) {
        // A refused batch is an answer like any other.
    }
    try {
        s.conn->RollbackTrans();
    } catch (const ado::Exception&) {
        fuzz::require(false, "the batch's transaction is still there to roll back");
    }
    return 0;
}
