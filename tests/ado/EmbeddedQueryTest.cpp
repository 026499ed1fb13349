/*
 * Checks that an embedded SQL engine, reached through ADO-style connection, command and recordset
 * objects, answers queries the way SQL Server does. The areas covered are date text styles, text
 * comparisons, built-in functions, conversion overflow, USE inside batches, nesting limits,
 * several result sets per batch, identity counters, parameters, catalog procedures, name forms,
 * transactions and UPDATE TOP. Each test gets a fresh temporary site holding a database named
 * Telvane and an open connection to it from the fixture. The tests then run SQL through helpers
 * that execute a statement, read the first value of the first row, or return the error number a
 * call reports.
 */
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"
#include <QDateTime>

using namespace embeddedtest;

namespace {

// Fixture shared by every test here: SetUp runs before each test, so no table or row carries over
// between tests.
class EmbeddedQuery : public ::testing::Test {
protected:
    // The database must exist before connect is called, because the connection names it.
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
    }
    // Declared before c, so members are destroyed in reverse order and the connection goes away
    // before the site that holds the database.
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

// Builds the SQL Server style 0 text "Mon dd yyyy hh:miAM" for a local time, so it can be compared
// with what the engine stores. Example: 2015-04-01 00:05 becomes "Apr  1 2015 12:05AM".
QString styleZero(const QDateTime& dt) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Maps the 24-hour clock onto 1..12: hour 0 and hour 12 both give 12, and 21 gives 9.
    const int h = dt.time().hour() % 12 == 0 ? 12 : dt.time().hour() % 12;
    // The day and the hour are right-aligned in two places with blanks, and only the minute is
    // padded with '0'. So day 1 reads " 1" and 9 PM reads " 9:07PM".
    return QString("%1 %2 %3 %4:%5%6")
        .arg(months[dt.date().month() - 1])
        .arg(dt.date().day(), 2)
        .arg(dt.date().year())
        .arg(h, 2)
        .arg(dt.time().minute(), 2, 10, QChar('0'))
        .arg(dt.time().hour() < 12 ? "AM" : "PM");
}

// An nvarchar(10) column receiving GetDate() keeps only the first ten characters of the style 0
// text, for example "Dec 13 202", without raising an error.
TEST_F(EmbeddedQuery, LogLineStoresGetDateAsStyleZeroCutToTenCharacters) {
    makeStandardTable(c, "ConvLog");
    exec(c, " alter table ConvLog add LogDate nvarchar (10) null");
    exec(c, " alter table ConvLog add LogText text null");
    exec(c, " alter table ConvLog add InvalidFPError smallint null");
    // The clock is read before and after the insert, so the check still passes if a minute
    // boundary falls between the two reads.
    const QDateTime before = QDateTime::currentDateTime();
    exec(c, "Insert Into ConvLog (LogDate, LogText, InvalidFPError) values (GetDate(), 'Início ActConfigura', 0)");
    const QDateTime after = QDateTime::currentDateTime();
    auto rs = c->Execute("Select * from ConvLog");
    const QString stored = rs->value("LogDate").toString();
    EXPECT_TRUE(stored == styleZero(before).left(10) || stored == styleZero(after).left(10)) << stored.toStdString();
    EXPECT_EQ(rs->value("LogText").toString(), "Início ActConfigura");
    EXPECT_EQ(rs->value("InvalidFPError").toInt(), 0);
    // The first row of a standard table gets 1 in its NumRegisto identity column.
    EXPECT_EQ(rs->value("NumRegisto").toLongLong(), 1);
}

TEST_F(EmbeddedQuery, StyleZeroPadsDayAndHourWithBlanks) {
    // Style 0 with blank padding, style 103 as dd/mm/yyyy, and style 112 as yyyymmdd.
    EXPECT_EQ(scalar(c, "select convert(varchar(30), convert(datetime, '2015-04-01 00:05:00'), 0)").toString(),
              "Apr  1 2015 12:05AM");
    // A cast without a style uses style 0 and is then cut to the target length: "Dec 13 2026
    // 9:07PM" becomes "Dec 13 202".
    EXPECT_EQ(scalar(c, "select cast(convert(datetime, '2026-12-13 21:07:09') as nvarchar(10))").toString(),
              "Dec 13 202");
    EXPECT_EQ(scalar(c, "select convert(varchar(10), convert(datetime, '2026-12-03 09:07:00'), 103)").toString(),
              "03/12/2026");
    EXPECT_EQ(scalar(c, "select convert(varchar(8), convert(datetime, '2026-12-03 09:07:00'), 112)").toString(),
              "20261203");
}

TEST_F(EmbeddedQuery, GetDateIsLocalTime) {
    const QDateTime got = scalar(c, "select GetDate()").toDateTime();
    // Up to two seconds of difference are allowed for the time the query takes. A result shifted
    // by a time-zone offset would fail.
    EXPECT_LE(std::abs(got.secsTo(QDateTime::currentDateTime())), 2);
}

TEST_F(EmbeddedQuery, TextComparisonsIgnoreCaseAndTrailingBlanks) {
    makeStandardTable(c, "Emp");
    exec(c, " alter table Emp add Nome nvarchar (40) null");
    exec(c, " alter table Emp add Codigo varchar (5) null");
    // The three rows differ in case, in trailing blanks ('maria ') and in leading zeros of Codigo,
    // so every case below exercises one of those differences.
    for (const char* row : {"('José Silva', '00017')", "('ANA', '17')", "('maria ', '00018')"})
        exec(c, QString("insert into Emp (Nome, Codigo) values ") + row);
    struct Case {
        const char* where;
        int count;
    };
    // Expected counts against the three rows. Case is ignored, including on É, and trailing blanks
    // are ignored on both sides. Accents still count: 'jos%' matches José but 'jose%' matches
    // nothing. '[^a]%' matches José and maria, and excludes ANA whatever its case. '00017' and
    // '17' stay different values.
    const Case cases[] = {
        {"Nome = 'ana'", 1},        {"Nome = 'ANA '", 1},      {"Nome = 'maria'", 1},
        {"Nome = 'JOSÉ SILVA'", 1}, {"Nome like 'jos%'", 1},   {"Nome like '%SILVA'", 1},
        {"Nome like '_na'", 1},     {"Nome like '[a-b]%'", 1}, {"Nome like '[^a]%'", 2},
        {"Nome <> 'ana'", 2},       {"Codigo='00017'", 1},     {"Codigo='17'", 1},
        {"Codigo like '000%'", 2},  {"upper(Nome)='ANA'", 1},  {"Nome in ('ana', 'MARIA')", 2},
        {"Nome like 'jose%'", 0},
    };
    for (const Case& k : cases) {
        // SCOPED_TRACE puts the failing WHERE clause in the report, because all cases share one
        // EXPECT line.
        SCOPED_TRACE(k.where);
        EXPECT_EQ(scalar(c, QString("select count(*) from Emp where ") + k.where).toInt(), k.count);
    }
    // scalar reads only the first row, so this checks which name ascending order puts first.
    EXPECT_EQ(scalar(c, "select Nome from Emp order by Nome").toString(), "ANA");
}

TEST_F(EmbeddedQuery, FunctionsAnswerAsSqlServerDoes) {
    struct Case {
        const char* expr;
        QVariant want;
    };
    // Each entry pairs an expression with SQL Server's answer. Substring with start 0 and length 3
    // covers positions 0..2, and only 1 and 2 exist, so it returns "ab". '1' + 2 turns the text
    // into a number and gives 3. CharIndex with a start of 3 skips the first 'b' and finds the one
    // at 5. Len ignores trailing blanks but LTrim keeps them.
    const Case cases[] = {
        {"'ab' + 'cd'", "abcd"},
        {"1 + 2", 3},
        {"'1' + 2", 3},
        {"Substring('abcdef', 2, 3)", "bcd"},
        {"Substring('abcdef', 0, 3)", "ab"},
        {"Substring('abcdef', 5, 10)", "ef"},
        {"CharIndex('CD', 'abcdef')", 3},
        {"CharIndex('x', 'abcdef')", 0},
        {"CharIndex('b', 'abcabc', 3)", 5},
        {"IsNull(NULL, 'z')", "z"},
        {"IsNull('a', 'z')", "a"},
        {"Upper('ção')", "ÇÃO"},
        {"Lower('ABC')", "abc"},
        {"LTrim('  a ')", "a "},
        {"RTrim('  a ')", "  a"},
        {"Len('abc  ')", 3},
        {"Convert(int, '00017')", 17},
        {"Convert(varchar(3), 'abcdef')", "abc"},
        {"Cast(5 as varchar(10)) + 'x'", "5x"},
        {"Left('abcdef', 2) + Right('abcdef', 2)", "abef"},
        {"Replace('aXbx', 'x', '-')", "a-b-"},
        {"DateDiff(day, '2026-12-01', '2026-12-13')", 12},
        {"Year('2026-12-13')", 2026},
        {"case when 1 = 1 then 'y' else 'n' end", "y"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expr);
        const QVariant got = scalar(c, QString("select ") + k.expr);
        // Whole-number answers are compared as ints and the rest as text, so the engine's exact
        // numeric type does not matter.
        if (k.want.typeId() == QMetaType::Int)
            EXPECT_EQ(got.toInt(), k.want.toInt());
        else
            EXPECT_EQ(got.toString(), k.want.toString());
    }
    // NULL in concatenation or in CharIndex gives NULL rather than an empty string or 0.
    EXPECT_TRUE(var::isNull(scalar(c, "select 'a' + NULL")));
    EXPECT_TRUE(var::isNull(scalar(c, "select CharIndex(NULL, 'abc')")));
    // Text that cannot be read as a number fails with 245, both in '+' and in Convert. A negative
    // Substring length fails with 537.
    EXPECT_EQ(errorNumber([&] { scalar(c, "select 'abc' + 1"); }), 245);
    EXPECT_EQ(errorNumber([&] { scalar(c, "select Convert(int, 'x1')"); }), 245);
    EXPECT_EQ(errorNumber([&] { scalar(c, "select Substring('abc', 1, -1)"); }), 537);
}

TEST_F(EmbeddedQuery, NumbersOutsideTheTargetTypeAreAnArithmeticOverflow) {
    // Each value lies just or far outside its target type. 1e10 exceeds the int range, and 1e5
    // needs six digits where decimal(5,0) allows five. 9223372036854775808.0 is one above the
    // bigint maximum. 2958464 days is one day past the last datetime the engine accepts, as the
    // check on 2958463 below shows.
    const char* overflowing[] = {
        "CAST(1e19 AS bigint)",
        "CAST(-1e19 AS bigint)",
        "CONVERT(bigint, 1e309)",
        "CONVERT(bigint, -1e309)",
        "CAST(9223372036854775808.0 AS bigint)",
        "CAST(CAST('1e19' AS float) AS bigint)",
        "CAST(1e30 AS decimal(38,0))",
        "CAST(-1e30 AS numeric(38,0))",
        "CAST(1e10 AS int)",
        "CAST(1e5 AS decimal(5,0))",
        "CAST(1e300 AS datetime)",
        "CAST(-1e300 AS datetime)",
        "CAST(2958464 AS datetime)",
    };
    for (const char* expr : overflowing) {
        SCOPED_TRACE(expr);
        QString text;
        // The second argument also collects the error's message text, so the prefix can be
        // checked.
        const int number = errorNumber([&] { scalar(c, QString("select ") + expr); }, &text);
        EXPECT_EQ(number, 8115);
        EXPECT_TRUE(text.startsWith("Arithmetic overflow error converting expression to data type "))
            << text.toStdString();
    }
    // The largest values that fit are kept whole.
    EXPECT_EQ(scalar(c, "select CAST(9223372036854775807 AS bigint)").toLongLong(), Q_INT64_C(9223372036854775807));
    // -9.2e18 lies inside the bigint range, so it converts exactly.
    EXPECT_EQ(scalar(c, "select CAST(-9.2e18 AS bigint)").toLongLong(), Q_INT64_C(-9200000000000000000));
    // 99999.4 rounds to 99999, which still fits in five digits, so only the fraction is lost.
    EXPECT_EQ(scalar(c, "select CAST(99999.4 AS decimal(5,0))").toLongLong(), 99999);
    EXPECT_TRUE(scalar(c, "select CAST(2958463 AS datetime)").toString().startsWith("9999-12-31"));
}

// Statements after USE in the same batch run in the database it names.
TEST_F(EmbeddedQuery, UseInABatchAppliesToTheStatementsAfterIt) {
    // A connection opened without naming a database. Each batch below moves it with USE, and after
    // the last batch it is in master.
    auto sa = site.connect();
    // The first two batches separate statements only by spaces or by semicolons, and both must run
    // in the same way. Each batch ends with a SELECT, whose rows are what Execute hands back.
    const char* batches[] = {
        "CREATE DATABASE d1 USE d1 CREATE TABLE t (a int) INSERT INTO t VALUES (1) SELECT a, db_name() AS n FROM t",
        "CREATE DATABASE d2; USE d2; CREATE TABLE t (a int); INSERT INTO t VALUES (2); SELECT a, db_name() AS n FROM t",
        "USE master SELECT 3 AS a, db_name() AS n",
    };
    const struct {
        int a;
        const char* db;
    } want[] = {{1, "d1"}, {2, "d2"}, {3, "master"}};
    for (std::size_t i = 0; i < std::size(batches); ++i) {
        SCOPED_TRACE(batches[i]);
        auto rs = sa->Execute(batches[i]);
        ASSERT_TRUE(rs && rs->State() == ado::ObjectState::Open && !rs->Eof());
        EXPECT_EQ(rs->Fields("a").Value().toInt(), want[i].a);
        EXPECT_EQ(rs->Fields("n").Value().toString(), QString(want[i].db));
    }
    // New connections to d1 and d2 see the tables made through the batch connection, so each
    // CREATE TABLE went into the database named by the USE before it.
    EXPECT_EQ(scalar(site.connect("d1"), "select a from t").toInt(), 1);
    EXPECT_EQ(scalar(site.connect("d2"), "select a from t").toInt(), 2);
    // The batch connection ended in master, so an unqualified t fails with 208.
    EXPECT_EQ(errorNumber([&] { scalar(sa, "select a from t"); }), 208) << "master holds no table t";
}

// Wraps inner in depth copies of open and close, for example ("abs(", 2, "1", ")") gives
// "abs(abs(1))".
QString nested(const QString& open, int depth, const QString& inner, const QString& close) {
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Nesting past what the server reads is refused with its own message; the connection goes on.
TEST_F(EmbeddedQuery, StatementsNestedTooDeeplyAreRefusedWith191) {
    // Each statement nests one construct far past any limit: parentheses, function calls,
    // subqueries, EXISTS, unary minus, NOT, derived tables and CASE. All of them must give the
    // same error 191 and the same message.
    const QString deep[] = {
        "select " + nested("(", 10000, "1", ")"),
        "select " + nested("abs(", 1000, "1", ")"),
        "select " + nested("upper(", 1000, "'a'", ")"),
        "select " + nested("(select ", 1000, "1", ")"),
        "select 1 where exists " + nested("(select 1 where exists ", 1000, "(select 1)", ")"),
        "select " + QString("- ").repeated(20000) + "1",
        "select 1 where " + QString("not ").repeated(20000) + "1 = 1",
        "select * from " + nested("(select * from ", 1000, "(select 1 as a) x", ") x"),
        "select " + nested("case when 1 = 1 then ", 1000, "1", " end"),
        "select " + nested("(select ", 25, "1", ")"), // within the reader's limit, past SQLite's parser
    };
    for (const QString& sql : deep) {
        // Only the first 40 characters go into the trace, because the statements run to tens of
        // thousands of characters.
        SCOPED_TRACE(sql.left(40).toStdString());
        QString text;
        EXPECT_EQ(errorNumber([&] { scalar(c, sql); }, &text), 191);
        EXPECT_EQ(text, "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                        "into smaller queries.");
    }
    // After every refusal the same connection still runs an ordinary query.
    EXPECT_EQ(scalar(c, "select 1 + 1").toInt(), 2);
}

TEST_F(EmbeddedQuery, ReasonableNestingStillRuns) {
    // Depths that must still be accepted: 30 parentheses, function calls or minus signs, and 16
    // subqueries or CASE levels. Thirty minus signs cancel in pairs, so the result stays 7.
    EXPECT_EQ(scalar(c, "select " + nested("(", 30, "7", ")")).toInt(), 7);
    EXPECT_EQ(scalar(c, "select " + nested("abs(", 30, "-7", ")")).toInt(), 7);
    EXPECT_EQ(scalar(c, "select " + nested("(select ", 16, "7", ")")).toInt(), 7);
    EXPECT_EQ(scalar(c, "select " + QString("- ").repeated(30) + "7").toInt(), 7);
    EXPECT_EQ(scalar(c, "select " + nested("case when 1 = 1 then ", 16, "7", " end")).toInt(), 7);
}

TEST_F(EmbeddedQuery, BatchesAnswerWithSeveralResultSetsInOrder) {
    makeStandardTable(c, "T");
    exec(c, " alter table T add V int null");
    // NOCOUNT suppresses the two inserts' counts, so the first result set is the @@RowCount
    // select. It reports 1, the row count of the last insert only.
    auto rs = c->Execute("SET NOCOUNT ON; insert into T (V) values (10) insert into T (V) values (20)\n"
                         "select @@RowCount as Rc; select V from T order by V; select count(*) as N from T");
    ASSERT_EQ(rs->State(), ado::ObjectState::Open);
    EXPECT_EQ(rs->value("Rc").toInt(), 1);
    // NextRecordset returns the following result set and, after the last one, nullptr.
    rs = rs->NextRecordset();
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->value("V").toInt(), 10);
    rs->MoveNext();
    EXPECT_EQ(rs->value("V").toInt(), 20);
    rs = rs->NextRecordset();
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->value("N").toInt(), 2);
    EXPECT_EQ(rs->NextRecordset(), nullptr);
    // @@ROWCOUNT reflects the UPDATE just before it in the same batch, which touched both rows.
    EXPECT_EQ(scalar(c, "update T set V = V + 1 select @@ROWCOUNT").toInt(), 2);
}

TEST_F(EmbeddedQuery, IdentityKeepsCountingAcrossConnectionsAndReportsTheLastValue) {
    makeStandardTable(c, "ConvLog");
    exec(c, " alter table ConvLog add LogText text null");
    exec(c, "Insert Into ConvLog (LogText) values ('first run')");
    exec(c, "Insert Into ConvLog (LogText) values ('first run')");
    // The first connection is closed before the second opens, so the counter can only continue
    // from what is stored with the table.
    c->Close();
    auto second = site.connect("Telvane");
    exec(second, "Insert Into ConvLog (LogText) values ('second run')");
    // Rows 1 and 2 came from the first connection, so the second connection's insert receives 3.
    EXPECT_EQ(scalar(second, "select @@IDENTITY").toInt(), 3);
    EXPECT_EQ(scalar(second, "select SCOPE_IDENTITY()").toInt(), 3);
    // Deleting the highest row does not lower the counter: the next insert receives 4, not 3.
    exec(second, "delete from ConvLog where NumRegisto = 3");
    exec(second, "Insert Into ConvLog (LogText) values ('after delete')");
    EXPECT_EQ(scalar(second, "select max(NumRegisto) from ConvLog").toInt(), 4); // never reused
}

TEST_F(EmbeddedQuery, CommandParametersAreValuesNeverStatementText) {
    makeStandardTable(c, "Emp");
    exec(c, " alter table Emp add Nome nvarchar (40) null");
    exec(c, " alter table Emp add Foto image null");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("insert into Emp (Nome, Foto) values (?, ?)");
    // The text includes a quote and a statement separator. It must be stored as written, and the
    // table must still exist afterwards for the select below.
    const QString hostile = "x'); drop table Emp; --";
    // The explicit length keeps all three bytes, including the leading zero byte.
    const QByteArray bytes("\x00\x01\xff", 3);
    cmd.appendParameter(cmd.CreateParameter("Nome", ado::adVarWChar, ado::adParamInput, 40, hostile));
    cmd.appendParameter(cmd.CreateParameter("Foto", ado::adLongVarBinary, ado::adParamInput, 3, bytes));
    qint64 affected = -1;
    // With adExecuteNoRecords, Execute returns no recordset and reports the affected count through
    // the pointer.
    EXPECT_EQ(cmd.Execute(&affected, ado::adExecuteNoRecords), nullptr);
    EXPECT_EQ(affected, 1);
    ado::Command q;
    q.setActiveConnection(c);
    q.setCommandText("select Nome, Foto from Emp where Nome = ?");
    // The lookup passes the upper-cased value, so a match also shows that parameters follow the
    // case-insensitive comparison.
    q.appendParameter(q.CreateParameter("Nome", ado::adVarWChar, ado::adParamInput, 40, hostile.toUpper()));
    auto rs = q.Execute();
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->value("Nome").toString(), hostile);
    EXPECT_EQ(rs->value("Foto").toByteArray(), bytes);
    ado::Command missing;
    missing.setActiveConnection(c);
    missing.setCommandText("select * from Emp where Nome = ?");
    // The statement has a placeholder but no parameter was appended, and the call must fail with
    // this number.
    EXPECT_EQ(errorNumber([&] { missing.Execute(); }), -2147217904);
}

TEST_F(EmbeddedQuery, DateParametersAreConvertedLikeDates) {
    makeStandardTable(c, "Log");
    exec(c, " alter table Log add LogDate nvarchar (10) null");
    exec(c, " alter table Log add Quando datetime null");
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("insert into Log (LogDate, Quando) values (?, ?)");
    // Both parameters carry the same datetime. The one bound to the nvarchar(10) column is turned
    // into style 0 text and cut, and the datetime column keeps the value whole.
    cmd.appendParameter(cmd.CreateParameter("d", ado::adDBTimeStamp, ado::adParamInput, 8, when));
    cmd.appendParameter(cmd.CreateParameter("q", ado::adDBTimeStamp, ado::adParamInput, 8, when));
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    // The same statement with a text parameter is another plan: a string too long is refused.
    cmd.Parameters()[0].value = QString("far too long for ten");
    // The 20-character string does not fit nvarchar(10), so this insert fails with 8152 instead of
    // being cut the way the date text was.
    EXPECT_EQ(errorNumber([&] { cmd.Execute(nullptr, ado::adExecuteNoRecords); }), 8152);
    auto rs = c->Execute("select LogDate, Quando from Log");
    // "Mar  5 2026  2:07PM" cut to ten characters.
    EXPECT_EQ(rs->value("LogDate").toString(), "Mar  5 202");
    EXPECT_EQ(rs->value("Quando").toDateTime(), when);
    rs->MoveNext();
    // Only one row exists, so the failed second insert left nothing.
    EXPECT_TRUE(rs->Eof());
}

TEST_F(EmbeddedQuery, StoredProcedureCommandsCallTheCatalogProcedures) {
    makeStandardTable(c, "ConvLog");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    // With the stored-procedure command type, the command text names the procedure and the
    // appended parameters are passed to it by name.
    cmd.setCommandType(ado::adCmdStoredProc);
    cmd.setCommandText("sp_columns");
    cmd.appendParameter(cmd.CreateParameter("@table_name", ado::adVarWChar, ado::adParamInput, 128, "ConvLog"));
    cmd.appendParameter(cmd.CreateParameter("@column_name", ado::adVarWChar, ado::adParamInput, 128, "NumRegisto"));
    auto rs = cmd.Execute();
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->value("COLUMN_NAME").toString(), "NumRegisto");
    ado::Command bad;
    bad.setActiveConnection(c);
    bad.setCommandType(ado::adCmdStoredProc);
    bad.setCommandText("sp_columns");
    bad.appendParameter(bad.CreateParameter("@nope", ado::adVarWChar, ado::adParamInput, 10, "x"));
    // A parameter name the procedure does not have fails with 8145.
    EXPECT_EQ(errorNumber([&] { bad.Execute(); }), 8145);
}

TEST_F(EmbeddedQuery, JoinsBracketsAndOwnerPrefixesReadTheSameRows) {
    exec(c, "create table Empregados (Codigo varchar (5) not null, Nome nvarchar (40) null)");
    exec(c, "create table rp_emprelponto (Empregado varchar (5) not null, Pin varchar (10) null)");
    exec(c, "insert into Empregados (Codigo, Nome) values ('00017', 'Ana')");
    exec(c, "insert into rp_emprelponto (Empregado, Pin) values ('00017', '1234')");
    // The table name is spelled with different case in FROM, in the select list and in ON, and all
    // of them must resolve to the same table.
    auto rs = c->Execute("Select Empregados.Nome, rp_empRelPonto.* from Empregados Inner Join rp_empRelPonto on "
                         "rp_emprelponto.empregado = empregados.codigo Where empregados.Codigo='00017' ");
    ASSERT_FALSE(rs->Eof());
    // The columns keep their select-list order: Nome first, then the star expands rp_emprelponto's
    // columns in their declared order.
    EXPECT_EQ(fieldNames(rs), (std::vector<QString>{"Nome", "Empregado", "Pin"}));
    EXPECT_EQ(rs->value("Pin").toString(), "1234");
    // Brackets, the dbo owner prefix and a table alias must reach the same row, as must a
    // database.owner.table name below.
    EXPECT_EQ(scalar(c, "select [Nome] from [dbo].[Empregados] e where e.[Codigo] = '00017'").toString(), "Ana");
    EXPECT_EQ(scalar(c, "select top 1 Nome from Telvane.dbo.Empregados").toString(), "Ana");
}

TEST_F(EmbeddedQuery, AuthenticationLogFilterSelectsByCompanyTerminalAndTime) {
    exec(c, "create table Ardun_AuthLog (IndexKey int identity(1,1) not null, UserId varchar (10) null, "
            "TerminalID int null, TransactionTime datetime null)");
    for (const char* row : {"('0000100017', 3, '2026-12-13 10:00:05')", "('0000100018', 7, '2026-12-13 09:00:05')",
                            "('0000100019', 13, '2026-12-13 11:00:05')", "('1000100017', 3, '2026-12-13 11:00:05')"})
        exec(c, QString("insert into Ardun_AuthLog (UserId, TerminalID, TransactionTime) values ") + row);
    // UserId must start with '0' and hold '0001' in characters 2-5. The terminal number plus ';'
    // must appear in "3;7;": terminal 3 gives "3;", found at 1, while terminal 13 gives "13;",
    // which is not found.
    const QString filter = "Where Substring(UserId,1,1)='0' and substring(userid,2,4)='0001' "
                           "and CharIndex(Convert(varchar (4), TerminalID) + ';' , '3;7;') > 0  ";
    // Only matching rows before 10:00 are deleted, which leaves just the terminal 7 row at
    // 09:00:05 to go.
    exec(c, "Delete from ARDUN_AuthLog " + filter + " and TransactionTime < Convert(datetime, '2026-12-13 10:00:00')");
    // Rows from 10:00 onward that pass the same filter, oldest first.
    auto rs =
        c->Execute("Select * from ARdun_AuthLog " + filter +
                   " and TransactionTime >= Convert(datetime, '2026-12-13 10:00:00') Order By TransactionTime Asc ");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->value("UserId").toString(), "0000100017"); // terminal 13 is not in "3;7;", "1..." is another company
    EXPECT_EQ(rs->value("TransactionTime").toDateTime(), QDateTime(QDate(2026, 12, 13), QTime(10, 0, 5)));
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(scalar(c, "select count(*) from Ardun_AuthLog").toInt(), 3); // the 09:00 line of terminal 7 is gone
}

TEST_F(EmbeddedQuery, DatetimeColumnsCompareWithTextAsDates) {
    exec(c, "create table Ev (Id int identity(1,1) not null, Quando datetime null, Nome varchar (10) null)");
    exec(c, "insert into Ev (Quando, Nome) values ('2026-12-13 10:00:05', 'a')");
    // The second row is written as month/day/year text, so it lands on 14 December.
    exec(c, "insert into Ev (Quando, Nome) values ('12/14/2026 08:00:00', 'b')");
    struct Case {
        const char* where;
        int count;
    };
    // Text in ISO, ISO with 'T' and milliseconds, month/day/year and yyyymmdd forms is turned into
    // a datetime before comparing. A bare date means midnight, so '2026-12-14' excludes only the
    // 14 December row. The comparison also works with the literal on the left.
    const Case cases[] = {
        {"Quando = '2026-12-13 10:00:05'", 1}, {"Quando = '2026-12-13T10:00:05.000'", 1},
        {"Quando >= '12/14/2026'", 1},         {"'20261213' < Quando", 2},
        {"e.Quando < '2026-12-14'", 1},        {"Quando between '12/13/2026' and '12/13/2026 23:59'", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        EXPECT_EQ(scalar(c, QString("select count(*) from Ev e where ") + k.where).toInt(), k.count);
    }
    // The WHERE on a datetime written as text also works in UPDATE, and '+' appends to the
    // existing text.
    exec(c, "update Ev set Nome = Nome + 'x' where Quando = '2026-12-13 10:00:05'");
    EXPECT_EQ(scalar(c, "select Nome from Ev where Id = 1").toString(), "ax");
}

TEST_F(EmbeddedQuery, TransactionsCommitAndRollBack) {
    makeStandardTable(c, "T");
    // A transaction begun on the connection object is undone by RollbackTrans, so the insert
    // leaves no row.
    c->BeginTrans();
    exec(c, "insert into T default values");
    c->RollbackTrans();
    EXPECT_EQ(scalar(c, "select count(*) from T").toInt(), 0);
    // Transaction statements inside a batch commit the insert.
    exec(c, "begin tran insert into T default values commit tran");
    EXPECT_EQ(scalar(c, "select count(*) from T").toInt(), 1);
    // A COMMIT with no open transaction fails with 3902.
    EXPECT_EQ(errorNumber([&] { exec(c, "commit"); }), 3902);
    // A connection closed inside a transaction leaves nothing behind.
    auto other = site.connect("Telvane");
    other->BeginTrans();
    exec(other, "insert into T default values");
    // The connection is closed without commit, so its insert is discarded and a new connection
    // still counts one row.
    other->Close();
    EXPECT_EQ(scalar(site.connect("Telvane"), "select count(*) from T").toInt(), 1);
}

TEST_F(EmbeddedQuery, UpdateTopChangesOnlyThatManyOfTheMatchingRows) {
    exec(c, "create table Twin (Nome nvarchar(10) null, Valor int null)");
    // Three rows match Nome = 'a' and one does not, so TOP can be checked both below and above the
    // match count.
    exec(c, "insert into Twin values ('a', 1), ('a', 1), ('a', 1), ('b', 1)");
    qint64 affected = -1;
    c->Execute("update top (1) Twin set Valor = 2 where Nome = 'a'", &affected);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(scalar(c, "select count(*) from Twin where Valor = 2").toInt(), 1);
    // A TOP larger than the match count changes only the three matching rows and reports 3.
    c->Execute("update top (5) Twin set Valor = 3 where Nome = 'a'", &affected);
    EXPECT_EQ(affected, 3);
    EXPECT_EQ(scalar(c, "select Valor from Twin where Nome = 'b'").toInt(), 1);
    // A column reference as the TOP count is refused with 102.
    EXPECT_EQ(errorNumber([&] { exec(c, "update top (Valor) Twin set Valor = 4"); }), 102);
}

} // namespace
