// Stored procedures and the procedural statements of T-SQL, as SQL Server's documentation
// describes them (CREATE PROCEDURE, EXECUTE, DECLARE @local_variable, SET @local_variable,
// SELECT @local_variable, IF...ELSE, WHILE, RETURN, RAISERROR, PRINT, sp_stored_procedures).
#include "EmbeddedTestUtil.h"
#include "platform/ado/embedded/Procedural.h"
#include "platform/core/Variant.h"
#include <sys/wait.h>
#include <unistd.h>

using namespace embeddedtest;

namespace {

// Counts the log lines that start with a prefix; 1 when there is none.
const char* const kCountLog = R"(CREATE PROCEDURE dbo.CountLog
    @prefix nvarchar(20),
    @total int OUTPUT,
    @label nvarchar(40) = N'none' OUTPUT
AS
BEGIN
    SET NOCOUNT ON
    SELECT @total = COUNT(*) FROM ConvLog WHERE LogText LIKE @prefix + '%'
    SET @label = @prefix + ':' + CAST(@total AS nvarchar(10))
    IF @total = 0
        RETURN 1
    RETURN 0
END)";

// @b defaults to 10 and the status is @a, so a call's result shows which argument landed in @a;
// sp_helptext later must give back this text exactly.
const char* const kAddUp = "CREATE PROC AddUp @a int, @b int = 10, @sum int OUTPUT AS\n"
                           "SET @sum = @a + @b\n"
                           "RETURN @a";

class EmbeddedProcedure : public ::testing::Test {
protected:
    // SetUp leaves ConvLog with three rows, two starting with 'alpha' and one 'beta', and both
    // procedures defined; the expected counts below depend on this.
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
        makeStandardTable(c, "ConvLog");
        exec(c, "alter table ConvLog add LogText nvarchar(50) null");
        exec(c, "insert into ConvLog (LogText) values ('alpha one'), ('alpha two'), ('beta')");
        exec(c, kCountLog);
        exec(c, kAddUp);
    }
    // The first field of the last result set of a batch.
    QVariant last(const QString& sql) {
        // Walks every result set through NextRecordset and keeps the first field of the last one
        // that is open and has a row; sets with no row are passed over, and an empty QVariant
        // comes back if none had one.
        auto rs = c->Execute(sql);
        QVariant v;
        while (rs) {
            if (rs->State() == ado::ObjectState::Open && !rs->Eof())
                v = rs->Fields(0).Value();
            rs = rs->NextRecordset();
        }
        return v;
    }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

// Holds one call's prefix and what came back, and also serves as the expected values in the test's
// table.
struct CountLogCall {
    QString prefix;
    int total;
    QString label;
    int status;
};

// Runs CountLog through the database layer's Command, as the run calls procedures.
CountLogCall callCountLog(const ado::ConnectionPtr& conn, const QString& prefix) {
    ado::Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandText("CountLog");
    cmd.setCommandType(ado::adCmdStoredProc);
    // The RETURN_VALUE parameter receives the status the procedure's RETURN gives.
    cmd.appendParameter(cmd.CreateParameter("RETURN_VALUE", ado::adInteger, ado::adParamReturnValue));
    cmd.appendParameter(cmd.CreateParameter("@prefix", ado::adVarWChar, ado::adParamInput, 20, prefix));
    cmd.appendParameter(cmd.CreateParameter("@total", ado::adInteger, ado::adParamOutput));
    // @label goes in as 'x', and the procedure overwrites it, so the value read back is the
    // prefix, a colon and the count.
    cmd.appendParameter(cmd.CreateParameter("@label", ado::adVarWChar, ado::adParamInputOutput, 40, QString("x")));
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    // Output values are read from the parameters after Execute, while cmd is still alive.
    return {prefix, cmd.Parameters("@total").value.toInt(), cmd.Parameters("@label").value.toString(),
            cmd.Parameters("RETURN_VALUE").value.toInt()};
}

TEST_F(EmbeddedProcedure, OutputParametersAndReturnValueComeBackThroughCommand) {
    // 'gamma' matches no row, so @total is 0 and CountLog returns 1; the other prefixes return 0.
    const CountLogCall cases[] = {
        {"alpha", 2, "alpha:2", 0},
        {"beta", 1, "beta:1", 0},
        {"gamma", 0, "gamma:0", 1},
    };
    for (const CountLogCall& want : cases) {
        SCOPED_TRACE(want.prefix.toStdString());
        const CountLogCall got = callCountLog(c, want.prefix);
        EXPECT_EQ(got.total, want.total);
        EXPECT_EQ(got.label, want.label);
        EXPECT_EQ(got.status, want.status);
    }
}

TEST_F(EmbeddedProcedure, AProcedureCallThroughCommandReturnsItsRowsAndChecksItsArguments) {
    exec(c, "CREATE PROCEDURE LogLike @pattern nvarchar(20) AS SELECT LogText FROM ConvLog WHERE LogText LIKE "
            "@pattern ORDER BY NumRegisto");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    // The bracketed, schema-qualified name reaches the same procedure as the bare name.
    cmd.setCommandText("[dbo].[LogLike]");
    cmd.setCommandType(ado::adCmdStoredProc);
    cmd.appendParameter(cmd.CreateParameter("@pattern", ado::adVarWChar, ado::adParamInput, 20, QString("alpha%")));
    auto rs = cmd.Execute();
    std::vector<QString> rows;
    for (; !rs->Eof(); rs->MoveNext())
        rows.push_back(rs->Fields(0).Value().toString());
    EXPECT_EQ(rows, (std::vector<QString>{"alpha one", "alpha two"}));

    struct Case {
        const char* name;
        ado::ParameterDirection direction;
        int error;
    };
    const Case cases[] = {
        {"@other", ado::adParamInput, 8145},    // no such parameter
        {"@pattern", ado::adParamOutput, 8162}, // not declared OUTPUT
    };
    for (const Case& k : cases) {
        ado::Command bad;
        bad.setActiveConnection(c);
        bad.setCommandText("LogLike");
        bad.setCommandType(ado::adCmdStoredProc);
        bad.appendParameter(bad.CreateParameter(k.name, ado::adVarWChar, k.direction, 20, QString("a%")));
        EXPECT_EQ(errorNumber([&] { bad.Execute(); }), k.error) << k.name;
    }
    ado::Command none;
    none.setActiveConnection(c);
    none.setCommandText("LogLike");
    none.setCommandType(ado::adCmdStoredProc);
    // With no parameters at all, the required @pattern is missing: 201.
    EXPECT_EQ(errorNumber([&] { none.Execute(); }), 201);
}

TEST_F(EmbeddedProcedure, ExecPassesArgumentsByPositionOrNameWithDefaultsAndOutput) {
    struct Case {
        const char* batch;
        int sum;
        int status;
    };
    // Each batch packs both results into one number, @s * 1000 + @rc. AddUp 1, 2 gives sum 3 and
    // status 1, so 3001; @a = 5 with @b left at its default gives 15 and 5; DEFAULT in the second
    // position gives 1 + 10 = 11; @a = '7' is converted to 7, so 7 + 1 = 8 with status 7.
    const Case cases[] = {
        {"DECLARE @s int, @rc int EXEC @rc = AddUp 1, 2, @s OUTPUT SELECT @s * 1000 + @rc", 3, 1},
        {"DECLARE @s int, @rc int EXEC @rc = AddUp @a = 5, @sum = @s OUTPUT SELECT @s * 1000 + @rc", 15, 5},
        {"DECLARE @s int, @rc int EXEC @rc = AddUp 1, DEFAULT, @s OUT SELECT @s * 1000 + @rc", 11, 1},
        // named in any order, a string converted to the parameter's int
        {"DECLARE @s int, @rc int EXECUTE @rc = dbo.AddUp @sum = @s OUTPUT, @b = 1, @a = '7' SELECT @s * 1000 + @rc", 8,
         7},
        // without OUTPUT the caller's variable keeps its value
        {"DECLARE @s int = 99, @rc int EXEC @rc = AddUp 1, 2, @s SELECT @s * 1000 + @rc", 99, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(last(k.batch).toInt(), k.sum * 1000 + k.status) << k.batch;
}

TEST_F(EmbeddedProcedure, ProceduresCallEachOtherAndDeepRecursionStops) {
    exec(c, "CREATE PROC Twice @n int, @out int OUTPUT AS\n"
            "DECLARE @half int\n"
            "EXEC AddUp @n, @n, @out OUTPUT");
    // Twice passes @n as both @a and @b, so 21 comes back as 42 through AddUp's output.
    EXPECT_EQ(last("DECLARE @r int EXEC Twice 21, @r OUTPUT SELECT @r").toInt(), 42);
    exec(c, "CREATE PROC Down @n int AS IF @n > 0 BEGIN DECLARE @m int = @n - 1 EXEC Down @m END");
    // errorNumber gives 0 when nothing is raised: Down 10 nests eleven calls, within the limit,
    // while Down 40 goes past 32.
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC Down 10"); }), 0);
    QString text;
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC Down 40"); }, &text), 217);
    EXPECT_EQ(text, "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
    // The session is usable afterwards, outside any procedure.
    EXPECT_EQ(last("DECLARE @x int = 3 SELECT @x").toInt(), 3);
}

TEST_F(EmbeddedProcedure, ProcedureErrorsFollowSqlServer) {
    struct Case {
        const char* batch;
        int error;
        const char* text; // nullptr: the number is enough
    };
    // Beyond the texts shown: 119 is a positional argument after a named one, 179 is OUTPUT on a
    // constant, 8162 is OUTPUT given for @a, which is not declared OUTPUT, 111 is CREATE PROCEDURE
    // not first in its batch, 137 is a variable never declared, 134 is a name declared twice, and
    // 208 is ALTER of a procedure that does not exist.
    const Case cases[] = {
        {"EXEC NoSuchProc", 2812, "Could not find stored procedure 'NoSuchProc'."},
        {"EXEC AddUp", 201, "Procedure or function 'AddUp' expects parameter '@a', which was not supplied."},
        {"DECLARE @s int EXEC AddUp 1, 2, @s OUTPUT, 4", 8144,
         "Procedure or function AddUp has too many arguments specified."},
        {"EXEC AddUp @a = 1, @c = 2", 8145, "@c is not a parameter for procedure AddUp."},
        {"DECLARE @s int EXEC AddUp @a = 1, 2, @s OUTPUT", 119, nullptr},
        {"EXEC AddUp 1, 2, 3 OUTPUT", 179, nullptr},
        {"DECLARE @s int EXEC AddUp @s OUTPUT, 1, @s OUTPUT", 8162, nullptr},
        {"CREATE PROCEDURE AddUp AS SELECT 1", 2714, "There is already an object named 'AddUp' in the database."},
        {"CREATE PROCEDURE ConvLog AS SELECT 1", 2714, nullptr},
        {"CREATE TABLE AddUp (a int)", 2714, nullptr},
        {"DROP PROCEDURE NoSuchProc", 3701,
         "Cannot drop the procedure 'NoSuchProc', because it does not exist or you do not have permission."},
        {"ALTER PROCEDURE NoSuchProc AS SELECT 1", 208, nullptr},
        {"SELECT 1 CREATE PROCEDURE Later AS SELECT 1", 111, nullptr},
        {"CREATE PROCEDURE Bad @a int AS SELECT @b", 137, nullptr},
        {"CREATE PROCEDURE Bad @a int AS DECLARE @a int", 134, nullptr},
        {"CREATE PROCEDURE Bad AS SELECT 1 FROM ConvLog WHERE", 156, "Incorrect syntax near the keyword 'WHERE'."},
        {"CREATE PROCEDURE Bad AS PRINT 'a'; SELEC 1", 102, "Incorrect syntax near 'SELEC'."},
        {"CREATE PROCEDURE Bad AS BEGIN SELECT 1", 102, nullptr},
    };
    for (const Case& k : cases) {
        QString text;
        EXPECT_EQ(errorNumber([&] { exec(c, k.batch); }, &text), k.error) << k.batch;
        if (k.text) {
            EXPECT_EQ(text, k.text) << k.batch;
        }
    }
    // None of the refused definitions was kept.
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC Bad 1"); }), 2812);
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC Later"); }), 2812);
    // A table made later is looked for when the statement runs, as SQL Server resolves names late.
    exec(c, "CREATE PROCEDURE FillLater AS INSERT INTO Later (a) VALUES (1) SELECT COUNT(*) FROM Later");
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC FillLater"); }), 208);
    exec(c, "CREATE TABLE Later (a int)");
    // The procedure is accepted while Later does not exist; the first run fails with 208, and once
    // the table exists the same definition inserts one row and returns the count 1.
    EXPECT_EQ(scalar(c, "EXEC FillLater").toInt(), 1);
}

TEST_F(EmbeddedProcedure, VariableErrorsStopTheBatchBeforeAnyStatementRuns) {
    struct Case {
        const char* batch;
        int error;
    };
    // 135 and 136 are BREAK and CONTINUE outside any WHILE, 178 is RETURN with a value outside a
    // procedure, 141 is a SELECT that both assigns and returns a column, and 50000 refuses a table
    // variable.
    const Case cases[] = {
        {"SELECT @nope", 137},
        {"DECLARE @a int SET @b = 1", 137},
        {"DECLARE @a int DECLARE @a int", 134},
        {"DECLARE @a int, @A varchar(3)", 134},
        {"SELECT @late DECLARE @late int", 137},
        {"BREAK", 135},
        {"IF 1 = 1 CONTINUE", 136},
        {"RETURN 5", 178},
        {"DECLARE @t TABLE (a int)", 50000},
        {"DECLARE @a int SELECT @a = 1, LogText FROM ConvLog", 141},
        {"DECLARE @a int SELEC 1", 102},
        {"DECLARE @a int = 1 IF @a = 1 junk SELECT 2", 102},
    };
    for (const Case& k : cases) {
        const QString batch = QString("INSERT INTO ConvLog (LogText) VALUES ('ran') ") + k.batch;
        EXPECT_EQ(errorNumber([&] { exec(c, batch); }), k.error) << k.batch;
    }
    // Every batch began with an insert of 'ran'; a count of 0 means each error was found before
    // that insert could run.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM ConvLog WHERE LogText = 'ran'").toInt(), 0);
    // A table the batch makes before using it is looked for only when the statement runs.
    EXPECT_EQ(last("DECLARE @n int = 2 CREATE TABLE Made (a int) INSERT INTO Made (a) VALUES (@n) SELECT a FROM Made")
                  .toInt(),
              2);
}

TEST_F(EmbeddedProcedure, ProceduralStatementsComputeAsDocumented) {
    struct Case {
        const char* batch;
        QVariant want;
    };
    // In the later cases @@ROWCOUNT right after the UPDATE is 2, the alpha rows, even though no
    // value changed; TOP (@k) takes 2 of the 3 rows; and in the variable case 'new' is inserted,
    // turned into 'new!', and beta is deleted because @p is 'new', leaving the three names listed.
    const Case cases[] = {
        // WHILE with CONTINUE and BREAK: 1 + 3 + 5 + 7
        {"DECLARE @i int = 0, @s int = 0 WHILE @i < 10 BEGIN SET @i = @i + 1 IF @i % 2 = 0 CONTINUE "
         "IF @i > 7 BREAK SET @s = @s + @i END SELECT @s",
         16},
        {"DECLARE @x int = 5 IF @x > 3 SELECT 'big' ELSE SELECT 'small'", "big"},
        {"DECLARE @x int = 2 IF @x > 3 SELECT 'big' ELSE SELECT 'small'", "small"},
        // ELSE belongs to the nearest IF
        {"DECLARE @x int = 2 IF @x > 1 IF @x > 5 SELECT 'a' ELSE SELECT 'b' ELSE SELECT 'c'", "b"},
        {"IF EXISTS (SELECT * FROM ConvLog WHERE LogText = 'beta') SELECT 1 ELSE SELECT 0", 1},
        {"IF NOT EXISTS (SELECT * FROM ConvLog WHERE LogText = 'none') BEGIN SELECT 'a' SELECT 'b' END", "b"},
        // SELECT @v = ...: the last row wins, no row leaves the value
        {"DECLARE @t nvarchar(50) SELECT @t = LogText FROM ConvLog ORDER BY NumRegisto SELECT @t", "beta"},
        {"DECLARE @t nvarchar(50) = 'kept' SELECT @t = LogText FROM ConvLog WHERE 1 = 0 SELECT @t", "kept"},
        {"DECLARE @a int, @b nvarchar(9) SELECT @a = COUNT(*), @b = MAX(LogText) FROM ConvLog SELECT @b + ':' + "
         "CAST(@a AS varchar(3))",
         "beta:3"},
        {"DECLARE @n int UPDATE ConvLog SET LogText = LogText WHERE LogText LIKE 'alpha%' SET @n = @@ROWCOUNT SELECT "
         "@n",
         2},
        // assignment converts to the variable's type; a variable cuts a long string
        {"DECLARE @n int = '42' SELECT @n + 1", 43},
        {"DECLARE @k int = 2 SELECT COUNT(*) FROM (SELECT TOP (@k) LogText FROM ConvLog) AS t", 2},
        {"DECLARE @s varchar(3) = 'abcdef' SELECT @s", "abc"},
        {"DECLARE @d datetime = '2026-12-13 10:20:30' SELECT DATEPART(hour, @d)", 10},
        {"DECLARE @z int SELECT ISNULL(@z, -1)", -1},
        // a DECLARE in a branch not taken still declares
        {"IF 1 = 0 BEGIN DECLARE @z int = 5 END SELECT ISNULL(@z, -1)", -1},
        // variables in INSERT, UPDATE, DELETE and WHERE
        {"DECLARE @p nvarchar(20) = 'new' INSERT INTO ConvLog (LogText) VALUES (@p) "
         "UPDATE ConvLog SET LogText = @p + '!' WHERE LogText = @p "
         "DELETE FROM ConvLog WHERE LogText = 'beta' AND @p = 'new' "
         "SELECT COUNT(*) FROM ConvLog WHERE LogText IN ('new!', 'alpha one', 'alpha two')",
         3},
        {"DECLARE @x int = 1 BEGIN TRAN INSERT INTO ConvLog (LogText) VALUES ('t') COMMIT TRAN SELECT @@TRANCOUNT", 0},
        // RETURN ends the batch
        {"DECLARE @x int = 1 SELECT 'first' RETURN SELECT 'second'", "first"},
    };
    for (const Case& k : cases) {
        // Puts back the same three rows before every case, because several batches change ConvLog.
        exec(c, "DELETE FROM ConvLog INSERT INTO ConvLog (LogText) VALUES ('alpha one'), ('alpha two'), ('beta')");
        EXPECT_EQ(last(k.batch), k.want) << k.batch;
    }
}

TEST_F(EmbeddedProcedure, PrintAndLowSeverityRaiserrorAreInformationalMessages) {
    struct Case {
        const char* batch;
        std::vector<std::pair<int, QString>> messages;
    };
    // PRINT arrives as number 0 and RAISERROR below severity 11 as 50000, both in Errors after a
    // batch that succeeds; SELECT 1 leaving the list empty shows each execution starts a new list.
    const Case cases[] = {
        {"PRINT 'hello'", {{0, "hello"}}},
        {"DECLARE @n int = 3 PRINT 'n is ' + CAST(@n AS varchar(5)) PRINT 'done'", {{0, "n is 3"}, {0, "done"}}},
        {"RAISERROR('Step %d of %s', 10, 1, 2, 'five')", {{50000, "Step 2 of five"}}},
        {"SELECT 1", {}},
    };
    for (const Case& k : cases) {
        exec(c, k.batch);
        std::vector<std::pair<int, QString>> got;
        for (const ado::Error& e : c->Errors())
            got.emplace_back(e.number, e.description);
        EXPECT_EQ(got, k.messages) << k.batch;
    }
    // Each message knows where among the statements it came, for the TDS server to send it there.
    std::vector<ado::Parameter> none;
    const ado::BatchResult r =
        c->session().execute("SELECT 1 PRINT 'between' SELECT 2 PRINT 'after'", none, ado::adCmdText, 0);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].afterStatements, 1u);
    EXPECT_EQ(r.messages[1].afterStatements, 2u);
    // Through a Command, and from inside a procedure.
    exec(c, "CREATE PROC Chatty AS PRINT 'inside' RETURN 3");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("Chatty");
    cmd.setCommandType(ado::adCmdStoredProc);
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    // The PRINT inside the procedure reaches Errors through the Command, and the RETURN status
    // adds no message.
    ASSERT_EQ(c->Errors().size(), 1u);
    EXPECT_EQ(c->Errors()[0].description, "inside");
}

TEST_F(EmbeddedProcedure, RaiserrorFromSeverityElevenIsAnErrorAndTheBatchGoesOn) {
    struct Case {
        const char* batch;
        int error;
        const char* text;
        int after; // rows the INSERT after it added: 0 when the error ended the batch
    };
    // after is 1 when the batch went on to run the trailing insert. A numeric message id gives
    // 18054 and severity 19 gives 2754, and both end the batch, so the insert never runs.
    const Case cases[] = {
        {"RAISERROR('Bad %s', 16, 1, 'thing')", 50000, "Bad thing", 1},
        {"DECLARE @m nvarchar(40) = 'Code %d' RAISERROR(@m, 11, 1, 7)", 50000, "Code 7", 1},
        {"RAISERROR(50001, 16, 1)", 18054, nullptr, 0},
        {"RAISERROR('x', 19, 1)", 2754, nullptr, 0},
    };
    for (const Case& k : cases) {
        // Removes earlier 'after' rows so each case counts only its own insert.
        exec(c, "DELETE FROM ConvLog WHERE LogText = 'after'");
        QString text;
        EXPECT_EQ(
            errorNumber([&] { exec(c, QString(k.batch) + " INSERT INTO ConvLog (LogText) VALUES ('after')"); }, &text),
            k.error)
            << k.batch;
        if (k.text) {
            EXPECT_EQ(text, k.text);
        }
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM ConvLog WHERE LogText = 'after'").toInt(), k.after) << k.batch;
    }
    // @@ERROR holds the number for the statement after it.
    EXPECT_EQ(errorNumber([&] {
                  // @@ERROR is read in the statement that follows RAISERROR, so the inserted text
                  // is 50000, while the batch still reports the error.
                  exec(c, "RAISERROR('a', 16, 1) INSERT INTO ConvLog (LogText) VALUES (CAST(@@ERROR AS nvarchar(9)))");
              }),
              50000);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM ConvLog WHERE LogText = '50000'").toInt(), 1);
}

TEST(RaiserrorFormat, ReplacesConversionsAsPrintfDoes) {
    struct Case {
        const char* format;
        std::vector<QVariant> args;
        const char* want;
    };
    // Width 5 right-aligns 42, a minus sign left-aligns in 4 places, 04 pads with zeros to 0007,
    // %.3s keeps three characters, and a missing or null argument prints (null).
    const Case cases[] = {
        {"%d rows in %s", {12, QString("Log")}, "12 rows in Log"},
        {"[%5d|%-4s|%04i]", {42, QString("ab"), 7}, "[   42|ab  |0007]"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"100%% done", {}, "100% done"},
        {"%s and %s", {QString("a")}, "a and (null)"},
        {"%.3s", {QString("abcdef")}, "abc"},
        {"%d", {var::null()}, "(null)"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ado::embedded::formatMessage(k.format, k.args), k.want) << k.format;
}

TEST_F(EmbeddedProcedure, CatalogListsShowsAndForgetsProcedures) {
    auto rs = c->Execute("sp_stored_procedures");
    EXPECT_EQ(fieldNames(rs),
              (std::vector<QString>{"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
                                    "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}));
    std::vector<QString> names;
    for (; !rs->Eof(); rs->MoveNext()) {
        names.push_back(rs->Fields(2).Value().toString());
        EXPECT_EQ(rs->Fields(0).Value().toString(), "Telvane");
        EXPECT_EQ(rs->Fields(1).Value().toString(), "dbo");
        EXPECT_EQ(rs->Fields(7).Value().toInt(), 2);
    }
    // Only the two procedures from SetUp exist, listed by name with ;1 appended, each under the
    // Telvane qualifier and owner dbo.
    EXPECT_EQ(names, (std::vector<QString>{"AddUp;1", "CountLog;1"}));
    // scalar reads the first field, the qualifier, of the one row that matches 'Count%'.
    EXPECT_EQ(scalar(c, "EXEC sp_stored_procedures @sp_name = 'Count%'").toString(), "Telvane");
    EXPECT_TRUE(c->Execute("EXEC sp_stored_procedures @sp_name = 'Nothing%'")->Eof());

    QString text;
    for (auto h = c->Execute("sp_helptext 'AddUp'"); !h->Eof(); h->MoveNext())
        text += h->Fields(0).Value().toString();
    // The rows of sp_helptext are joined before comparing with kAddUp.
    EXPECT_EQ(text, kAddUp);
    EXPECT_EQ(errorNumber([&] { exec(c, "sp_helptext 'NoSuch'"); }), 15009);
    // A name that does not exist gives 15009 and a table, which has no text, gives 15197.
    EXPECT_EQ(errorNumber([&] { exec(c, "sp_helptext 'ConvLog'"); }), 15197);

    EXPECT_FALSE(var::isNull(scalar(c, "SELECT OBJECT_ID('AddUp')")));
    exec(c, "IF OBJECT_ID('AddUp') IS NOT NULL DROP PROCEDURE AddUp");
    EXPECT_TRUE(var::isNull(scalar(c, "SELECT OBJECT_ID('AddUp')")));
    EXPECT_EQ(errorNumber([&] { exec(c, "EXEC AddUp 1"); }), 2812);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM ConvLog").toInt(), 3); // the table is untouched
    exec(c, "CREATE PROCEDURE AddUp AS RETURN 9");                   // the name is free again
    EXPECT_EQ(last("DECLARE @r int EXEC @r = AddUp SELECT @r").toInt(), 9);
}

TEST_F(EmbeddedProcedure, AnotherConnectionSeesCreatedAndAlteredProcedures) {
    auto other = site.connect("Telvane");
    EXPECT_EQ(callCountLog(other, "alpha").total, 2);
    exec(c, "ALTER PROCEDURE CountLog @prefix nvarchar(20), @total int OUTPUT, @label nvarchar(40) = N'x' OUTPUT "
            "AS SET @total = -1 SET @label = 'altered' RETURN 5");
    const CountLogCall altered = callCountLog(other, "alpha");
    EXPECT_EQ(altered.total, -1);
    EXPECT_EQ(altered.label, "altered");
    EXPECT_EQ(altered.status, 5);
    // The text survives the connections that made it.
    c.reset();
    other.reset();
    auto reopened = site.connect("Telvane");
    EXPECT_EQ(callCountLog(reopened, "beta").label, "altered");
    QString text;
    for (auto h = reopened->Execute("sp_helptext CountLog"); !h->Eof(); h->MoveNext())
        text += h->Fields(0).Value().toString();
    // The text kept for the altered procedure begins with CREATE PROCEDURE instead of ALTER
    // PROCEDURE.
    EXPECT_TRUE(text.startsWith("CREATE PROCEDURE CountLog @prefix")) << text.toStdString();
}

TEST_F(EmbeddedProcedure, AProcedureMadeInOneProcessIsCalledFromAnother) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 1;
        try {
            auto conn = site.connect("Telvane");
            const CountLogCall got = callCountLog(conn, "alpha");
            exec(conn, "CREATE PROCEDURE FromChild @x int OUTPUT AS SET @x = @x * 2");
            // Exit codes tell the outcomes apart: 0 when the call gave 2 and alpha:2, 2 for wrong
            // values, 3 for an exception; the parent accepts only 0.
            rc = got.total == 2 && got.label == "alpha:2" ? 0 : 2;
        } catch (...) {
            rc = 3;
        }
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent finds FromChild through the shared site, and 21 doubled comes back as 42.
    EXPECT_EQ(last("DECLARE @v int = 21 EXEC FromChild @v OUTPUT SELECT @v").toInt(), 42);
}

} // namespace

namespace {

TEST_F(EmbeddedProcedure, AnEndlessLoopEndsAtTheCommandTimeOutAndTheSessionGoesOn) {
    c->setCommandTimeout(1);
    QString text;
    // The loop never ends on its own, so only the one-second time-out stops it; the next batch on
    // c must still run.
    EXPECT_EQ(errorNumber([&] { exec(c, "DECLARE @i int = 0 WHILE 1 = 1 SET @i = @i + 1"); }, &text),
              ado::errc::Timeout);
    EXPECT_EQ(text, "Query timeout expired");
    EXPECT_EQ(last("DECLARE @x int = 4 SELECT @x").toInt(), 4);
}

TEST_F(EmbeddedProcedure, OutputParametersComeBackInTheirDeclaredTypes) {
    exec(c, "CREATE PROC Typed @d datetime OUTPUT, @m money OUTPUT, @b bit OUTPUT, @v varbinary(4) OUTPUT, "
            "@big bigint OUTPUT AS\n"
            "SET @d = DATEADD(day, 1, '2026-12-13 10:00:00') SET @m = 2.5 SET @b = 1 SET @v = 0x0A0B SET @big = "
            "5000000000");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("Typed");
    cmd.setCommandType(ado::adCmdStoredProc);
    for (const char* name : {"@d", "@m", "@b", "@v", "@big"})
        cmd.appendParameter(cmd.CreateParameter(name, ado::adVarWChar, ado::adParamOutput));
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    EXPECT_EQ(cmd.Parameters("@d").value, QVariant(QDateTime(QDate(2026, 12, 14), QTime(10, 0))));
    EXPECT_EQ(cmd.Parameters("@m").value, QVariant(2.5));
    EXPECT_EQ(cmd.Parameters("@b").value, QVariant(true));
    EXPECT_EQ(cmd.Parameters("@v").value, QVariant(QByteArray("\x0a\x0b")));
    // 5000000000 does not fit in a 32-bit int, so it must arrive as a qlonglong.
    EXPECT_EQ(cmd.Parameters("@big").value, QVariant(qlonglong(5000000000)));
}

} // namespace
