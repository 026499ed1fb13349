// The front end as the production path meets it: the project's ado objects,
// the ODBC provider and the real FreeTDS driver against acsqld.
#include "TdsTestSupport.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include <QDateTime>

using namespace ado;
using tdstest::errorOf;

namespace {

// server_ and open come from tdstest::ServerTest; shop() builds the database most tests share.
class FreeTdsServer : public tdstest::ServerTest {
protected:
    // A database with one table of every type the product's statements use.
    ConnectionPtr shop() {
        server_.site().createDatabase("shop");
        auto conn = open("shop");
        // Id is an identity that starts at 1 and steps by 1, so tests can expect ids 1, 2 and so
        // on. The key's name, PK_People, is what sp_pkeys must report.
        conn->Execute("Create Table People (Id int identity(1,1) not null, Name nvarchar(50) null, "
                      "Code varchar(10) null, Born datetime null, Salary money null, Rate numeric(10,2) null, "
                      "Active bit null, Big bigint null, Ratio float null, Photo image null, Notes ntext null, "
                      "Memo text null, Raw varbinary(16) null, Tag uniqueidentifier null, "
                      "Constraint PK_People Primary Key (Id))",
                      nullptr, adExecuteNoRecords);
        return conn;
    }
};

} // namespace

TEST_F(FreeTdsServer, LoginsAreCheckedAsSqlServerChecksThem) {
    server_.site().createDatabase("shop");
    // A good login comes first, so the failures below cannot come from a server that refuses
    // everyone.
    EXPECT_EQ(open("shop")->DefaultDatabase(), "shop");
    struct Case {
        QString user, password, database;
        qint32 number;
        QString text;
    };
    // Each case must fail, with the number and text the test expects: a wrong password, an unknown
    // login and a missing database.
    const std::vector<Case> cases = {
        {"sa", "wrong", "shop", 18456, "Login failed for user 'sa'."},
        {"nobody", server_.site().saPassword(), "shop", 18456, "Login failed for user 'nobody'."},
        {"sa", server_.site().saPassword(), "nosuchdb", 4060,
         "Cannot open database \"nosuchdb\" requested by the login. The login failed."},
    };
    for (const auto& c : cases) {
        // The Error that errorOf returns for the failed open is compared on both number and text.
        const Error e = errorOf([&] { open(c.database, c.user, c.password); });
        EXPECT_EQ(e.number, c.number) << c.user.toStdString();
        EXPECT_EQ(e.description, c.text);
    }
}

TEST_F(FreeTdsServer, BatchesGiveEveryResultAndTheirCounts) {
    auto conn = shop();
    qint64 inserted = 0;
    // Two inserts run in one batch; the count passed back covers both rows, so it is 2.
    conn->Execute("Insert Into People (Name) Values (N'Ana'); Insert Into People (Name) Values (N'Zé Ninguém')",
                  &inserted);
    EXPECT_EQ(inserted, 2);
    // Starting at -2 makes the check below fail if the count is never written.
    qint64 affected = -2;
    auto rs = conn->Execute("Select Id From People Where Id = 1; Update People Set Code = 'x'; "
                            "Select Name From People Order By Id",
                            &affected);
    // The 2 is the update's count over both rows; the two selects are expected not to add to it.
    EXPECT_EQ(affected, 2);
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("Id").Value().toInt(), 1);
    // This is the batch's second select: the update gives no recordset of its own, and after the
    // last select NextRecordset must return null.
    auto next = rs->NextRecordset();
    ASSERT_NE(next, nullptr);
    std::vector<QString> names;
    for (; !next->Eof(); next->MoveNext())
        names.push_back(next->Fields("Name").Value().toString());
    // The accented name checks that nvarchar text survives the FreeTDS path.
    EXPECT_EQ(names, (std::vector<QString>{"Ana", QString::fromUtf8("Zé Ninguém")}));
    EXPECT_EQ(next->NextRecordset(), nullptr);
}

TEST_F(FreeTdsServer, ErrorsCarrySqlServersNumbersAndLeaveTheConnectionUsable) {
    auto conn = shop();
    struct Case {
        QString batch;
        qint32 number;
        QString text;
    };
    const std::vector<Case> cases = {
        {"Select * From Missing", 208, "Invalid object name 'Missing'."},
        {"Select Nope From People", 207, "Invalid column name 'Nope'."},
        {"Create Table People (X int)", 2714, "There is already an object named 'People' in the database."},
        {"Exec no_such_proc", 2812, "Could not find stored procedure 'no_such_proc'."},
    };
    // Each failing batch must raise its own number and text, and the same connection is reused for
    // all four.
    for (const Case& c : cases) {
        const Error e = errorOf([&] { conn->Execute(c.batch); });
        EXPECT_EQ(e.number, c.number) << c.batch.toStdString();
        EXPECT_EQ(e.description, c.text) << c.batch.toStdString();
    }
    // The connection still answers after four errors, and the table is still empty, so the failed
    // Create Table replaced nothing.
    EXPECT_EQ(conn->Execute("Select Count(*) As n From People")->Fields("n").Value().toInt(), 0);
}

TEST_F(FreeTdsServer, ParametersOfEveryTypeRoundTrip) {
    auto conn = shop();
    // 100 KiB where byte i is (i*7)%256. Because 7 shares no factor with 256, every byte value
    // appears; for example, i=37 gives 259%256=3.
    const QByteArray photo = [] {
        QByteArray b(100 * 1024, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>((i * 7) % 256);
        return b;
    }();
    // Non-ASCII text repeated 3000 times makes a long ntext value.
    const QString notes = QString::fromUtf8("Ελληνικά, русский, 日本語; ").repeated(3000);
    const QDateTime born(QDate(1987, 6, 5), QTime(4, 3, 2, 100));
    Command insert;
    insert.setActiveConnection(conn);
    // Thirteen placeholders are bound by position to the thirteen parameters appended below.
    insert.setCommandText("Insert Into People (Name, Code, Born, Salary, Rate, Active, Big, Ratio, Photo, Notes, Memo, "
                          "Raw, Tag) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.appendParameter(insert.CreateParameter("Name", adVarWChar, adParamInput, 50, QString::fromUtf8("Zoë")));
    insert.appendParameter(insert.CreateParameter("Code", adVarChar, adParamInput, 10, QString("AB-1")));
    insert.appendParameter(insert.CreateParameter("Born", adDBTimeStamp, adParamInput, 0, born));
    insert.appendParameter(insert.CreateParameter("Salary", adCurrency, adParamInput, 0, 1234.5));
    insert.appendParameter(insert.CreateParameter("Rate", adNumeric, adParamInput, 0, 12.34));
    insert.appendParameter(insert.CreateParameter("Active", adBoolean, adParamInput, 0, true));
    insert.appendParameter(insert.CreateParameter("Big", adBigInt, adParamInput, 0, qlonglong(9000000000LL)));
    insert.appendParameter(insert.CreateParameter("Ratio", adDouble, adParamInput, 0, 0.125));
    // Long values declare their full length as the size: 102400 bytes for Photo and notes.size()
    // for Notes.
    insert.appendParameter(insert.CreateParameter("Photo", adLongVarBinary, adParamInput, photo.size(), photo));
    insert.appendParameter(insert.CreateParameter("Notes", adLongVarWChar, adParamInput, notes.size(), notes));
    insert.appendParameter(insert.CreateParameter("Memo", adLongVarChar, adParamInput, 5, QString("memo.")));
    // The explicit length of 3 keeps the bytes that follow the leading zero.
    insert.appendParameter(insert.CreateParameter("Raw", adVarBinary, adParamInput, 16, QByteArray("\x00\x01\xff", 3)));
    insert.appendParameter(
        insert.CreateParameter("Tag", adGUID, adParamInput, 0, QString("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    qint64 added = 0;
    insert.Execute(&added, adExecuteNoRecords);
    EXPECT_EQ(added, 1);

    // The same statement with every value NULL: each keeps its declared type.
    for (Parameter& p : insert.Parameters())
        p.value = var::null();
    // This makes the second row: the same command with every parameter set to null just above.
    insert.Execute(nullptr, adExecuteNoRecords);

    // Ordering by Id makes the first row the filled insert and the second the null one.
    auto rs = conn->Execute("Select * From People Order By Id");
    EXPECT_EQ(rs->Fields("Name").Value().toString(), QString::fromUtf8("Zoë"));
    EXPECT_EQ(rs->Fields("Code").Value().toString(), "AB-1");
    EXPECT_EQ(rs->Fields("Born").Value().toDateTime(), born);
    EXPECT_DOUBLE_EQ(rs->Fields("Salary").Value().toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(rs->Fields("Rate").Value().toDouble(), 12.34);
    EXPECT_TRUE(rs->Fields("Active").Value().toBool());
    EXPECT_EQ(rs->Fields("Big").Value().toLongLong(), 9000000000LL);
    EXPECT_DOUBLE_EQ(rs->Fields("Ratio").Value().toDouble(), 0.125);
    EXPECT_EQ(rs->Fields("Photo").Value().toByteArray(), photo);
    EXPECT_EQ(rs->Fields("Notes").Value().toString(), notes);
    EXPECT_EQ(rs->Fields("Memo").Value().toString(), "memo.");
    EXPECT_EQ(rs->Fields("Raw").Value().toByteArray(), QByteArray("\x00\x01\xff", 3));
    // The GUID may come back in lower case or in braces, so both are normalised before comparing.
    EXPECT_EQ(rs->Fields("Tag").Value().toString().toUpper().remove('{').remove('}'),
              "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    rs->MoveNext();
    // The null row must exist before its columns are checked.
    ASSERT_FALSE(rs->Eof());
    for (const char* column :
         {"Name", "Code", "Born", "Salary", "Rate", "Active", "Big", "Ratio", "Photo", "Notes", "Memo", "Raw", "Tag"})
        EXPECT_TRUE(var::isNull(rs->Fields(column).Value())) << column;

    // Types as SQL Server reports them.
    const std::vector<std::pair<const char*, DataType>> types = {
        {"Id", adInteger},         {"Name", adVarWChar},    {"Code", adVarChar},  {"Born", adDBTimeStamp},
        {"Active", adBoolean},     {"Big", adBigInt},       {"Ratio", adDouble},  {"Photo", adLongVarBinary},
        {"Notes", adLongVarWChar}, {"Memo", adLongVarChar}, {"Raw", adVarBinary}, {"Tag", adGUID},
    };
    // The type each listed column reports must match the table above.
    for (const auto& [column, type] : types)
        EXPECT_EQ(rs->Fields(column).Type(), type) << column;
}

TEST_F(FreeTdsServer, ValuesNeverChangeTheStatement) {
    auto conn = shop();
    conn->Execute("Insert Into People (Name) Values (N'Ana')", nullptr, adExecuteNoRecords);
    Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandText("Select Count(*) As n From People Where Name = ? Or Name = ?");
    // Spliced into the SQL, this text would close the string and add statements; bound as a value,
    // it must match no name.
    const QString hostile = "x' Or 1=1; Drop Table People; --";
    cmd.appendParameter(cmd.CreateParameter("a", adVarWChar, adParamInput, 50, hostile));
    // A value that looks like a parameter marker must stay literal text.
    cmd.appendParameter(cmd.CreateParameter("b", adVarWChar, adParamInput, 50, QString("@P1")));
    // A count of 0 shows that neither value matched and that People still exists to be counted.
    EXPECT_EQ(cmd.Execute()->Fields("n").Value().toInt(), 0);
    // Changing one value and executing again reuses the same command, and "Ana" now matches the
    // one row.
    cmd.Parameters()[1].value = QString("Ana");
    EXPECT_EQ(cmd.Execute()->Fields("n").Value().toInt(), 1);
}

TEST_F(FreeTdsServer, CatalogProceduresAnswerThroughRpc) {
    auto conn = shop();
    Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandType(adCmdStoredProc);
    cmd.setCommandText("sp_pkeys");
    // Seeding 99 means that the 0 read back proves the return status was written.
    cmd.appendParameter(cmd.CreateParameter("RETURN_VALUE", adInteger, adParamReturnValue, 0, 99));
    // "people" in lower case must still find the People table.
    cmd.appendParameter(cmd.CreateParameter("@table_name", adVarWChar, adParamInput, 128, QString("people")));
    auto rs = cmd.Execute();
    EXPECT_EQ(cmd.Parameters("RETURN_VALUE").value.toInt(), 0); // RETURNSTATUS
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("COLUMN_NAME").Value().toString(), "Id");
    // KEY_SEQ 1 means Id is the first column of the key.
    EXPECT_EQ(rs->Fields("KEY_SEQ").Value().toInt(), 1);
    EXPECT_EQ(rs->Fields("PK_NAME").Value().toString(), "PK_People");
}

TEST_F(FreeTdsServer, UserProcedureGivesBackOutputParametersAndItsReturnStatus) {
    auto conn = shop();
    // Pay inserts a row, sums all salaries into @total, appends '!' to @note and returns
    // @@IDENTITY, the new row's Id.
    conn->Execute("CREATE PROCEDURE Pay @name nvarchar(50), @raise money, @total money OUTPUT, @note nvarchar(20) "
                  "OUTPUT AS\n"
                  "INSERT INTO People (Name, Salary) VALUES (@name, @raise)\n"
                  "SELECT @total = SUM(Salary) FROM People\n"
                  "SET @note = @note + '!'\n"
                  "RETURN @@IDENTITY",
                  nullptr, adExecuteNoRecords);
    struct Case {
        const char* name;
        double raise;
        double total;
        int status;
    };
    // The cases run in order on the same table: Ana's row gets Id 1 and a total of 10.5, and Rui's
    // gets Id 2 and a total of 10.5 + 4 = 14.5.
    const Case cases[] = {{"Ana", 10.5, 10.5, 1}, {"Rui", 4, 14.5, 2}};
    for (const Case& k : cases) {
        // A new command per case means no output value from the previous run carries over.
        Command cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandType(adCmdStoredProc);
        cmd.setCommandText("Pay");
        cmd.appendParameter(cmd.CreateParameter("RETURN_VALUE", adInteger, adParamReturnValue));
        cmd.appendParameter(cmd.CreateParameter("@name", adVarWChar, adParamInput, 50, QString(k.name)));
        // This parameter is declared adDouble while the procedure takes money, and the value must
        // still arrive.
        cmd.appendParameter(cmd.CreateParameter("@raise", adDouble, adParamInput, 0, k.raise));
        // Output only: no value is sent, and the procedure's SUM fills it.
        cmd.appendParameter(cmd.CreateParameter("@total", adDouble, adParamOutput));
        // Input and output: the name goes in and comes back with '!' added.
        cmd.appendParameter(cmd.CreateParameter("@note", adVarWChar, adParamInputOutput, 20, QString(k.name)));
        cmd.Execute(nullptr, adExecuteNoRecords);
        EXPECT_DOUBLE_EQ(cmd.Parameters("@total").value.toDouble(), k.total) << k.name;
        EXPECT_EQ(cmd.Parameters("@note").value.toString(), QString(k.name) + "!");
        EXPECT_EQ(cmd.Parameters("RETURN_VALUE").value.toInt(), k.status); // RETURNSTATUS
    }
}
