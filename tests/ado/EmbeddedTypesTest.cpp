// Types as SQL Server's documentation gives them: "Data type precedence (Transact-SQL)",
// "+ (Addition)", "/ (Divide)", "% (Modulus)", "CAST and CONVERT (Transact-SQL)",
// "ISNULL (Transact-SQL)", "AVG (Transact-SQL)", "DATALENGTH (Transact-SQL)", "char and varchar",
// "Comparison Operators" with text, ntext and image.
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"

using namespace embeddedtest;

namespace {

class EmbeddedTypes : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
        exec(c, "create table V (i int, n nvarchar(10), v varchar(10), s3 varchar(3), d datetime, "
                "q numeric(18,0), t text, nt ntext)");
        exec(c, "insert into V (i, n, v, d, q, t, nt) values (1, N'abc', 'ção', GetDate(), 5, 'x', N'x')");
        exec(c, "insert into V (i) values (2)");
    }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

struct ValueCase {
    const char* query;
    QVariant expected;
};

TEST_F(EmbeddedTypes, ExpressionsHaveTheValueTheDocumentationGives) {
    const ValueCase cases[] = {
        // varchar has a lower precedence than int: it is converted, and 10 > 9 as numbers
        {"select case when '10' > 9 then 1 else 0 end", 1},
        {"select count(*) from V where i = '2'", 1},
        // integer division truncates toward zero; a decimal operand gives a decimal
        {"select 7 / 2", 3},
        {"select -7 / 2", -3},
        {"select 7 % 3", 1},
        {"select 7.0 / 2", 3.5},
        // char(n) is padded with blanks to its length
        {"select cast('ab' as char(5)) + '|'", "ab   |"},
        {"select datalength(cast('ab' as char(5)))", 5},
        // CAST and CONVERT without a length: 30 characters
        {"select len(cast(replicate('x', 40) as varchar))", 30},
        {"select len(convert(varchar, replicate('y', 40)))", 30},
        // ISNULL takes its first argument's type: the replacement is cut to varchar(3)
        {"select isnull(s3, 'abcdef') from V where i = 1", "abc"},
        // the average of integers is an integer
        {"select avg(i) from V", 1},
        // DATALENGTH counts the type's bytes: two a character for nvarchar, the code page's one for varchar
        {"select datalength(n) from V where i = 1", 6},
        {"select datalength(v) from V where i = 1", 3},
        {"select datalength(i) from V where i = 1", 4},
        {"select datalength(d) from V where i = 1", 8},
        {"select datalength(q) from V where i = 1", 9},
    };
    for (const ValueCase& k : cases) {
        SCOPED_TRACE(k.query);
        QVariant got;
        QString text;
        EXPECT_EQ(errorNumber([&] { got = scalar(c, k.query); }, &text), 0) << text.toStdString();
        if (k.expected.typeId() == QMetaType::QString)
            EXPECT_EQ(got.toString(), k.expected.toString());
        else if (k.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), k.expected.toDouble());
        else
            EXPECT_EQ(got.toLongLong(), k.expected.toLongLong());
    }
}

struct ErrorCase {
    const char* query;
    int number;
    const char* text;
};

TEST_F(EmbeddedTypes, ConversionsAndArithmeticFailWithSqlServersErrors) {
    const ErrorCase cases[] = {
        {"select 1 where 'abc' = 1", 245,
         "Conversion failed when converting the varchar value 'abc' to data type int."},
        {"select 2147483647 + 1", 8115, "Arithmetic overflow error converting expression to data type int."},
        {"select cast(3000000000 as int)", 8115, "Arithmetic overflow error converting expression to data type int."},
        {"select cast(200 as tinyint) + cast(100 as tinyint)", 220,
         "Arithmetic overflow error for data type tinyint, value = 300."},
        {"select cast(40000 as smallint)", 220, "Arithmetic overflow error for data type smallint, value = 40000."},
        {"select 7 / 0", 8134, "Divide by zero error encountered."},
        {"select 7 % 0", 8134, "Divide by zero error encountered."},
        {"select 7.5 / 0", 8134, "Divide by zero error encountered."},
        {"select count(*) from V where t = 'x'", 402,
         "The data types text and varchar are incompatible in the equal to operator."},
        {"select count(*) from V where nt <> 'x'", 402,
         "The data types ntext and varchar are incompatible in the not equal to operator."},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.query);
        QString text;
        EXPECT_EQ(errorNumber([&] { scalar(c, k.query); }, &text), k.number);
        EXPECT_EQ(text, k.text);
    }
}

TEST_F(EmbeddedTypes, TextColumnsAreStillComparedWithLike) {
    EXPECT_EQ(scalar(c, "select count(*) from V where t like 'x'").toInt(), 1);
}

} // namespace

namespace {

// A built-in function called with the wrong number of arguments, or one that does not exist, is
// found when the batch is compiled: nothing of the batch runs.
TEST_F(EmbeddedTypes, FunctionCallsAreCheckedBeforeTheBatchRuns) {
    const ErrorCase cases[] = {
        {"insert into V (i) values (9); select upper()", 174, "The upper function requires 1 argument(s)."},
        {"insert into V (i) values (9); select replace('a', 'b')", 174, "The replace function requires 3 argument(s)."},
        {"insert into V (i) values (9); select nosuch(1)", 195, "'nosuch' is not a recognized built-in function name."},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.query);
        QString text;
        EXPECT_EQ(errorNumber([&] { c->Execute(k.query); }, &text), k.number);
        EXPECT_EQ(text, k.text);
        EXPECT_EQ(scalar(c, "select count(*) from V where i = 9").toInt(), 0);
    }
}

} // namespace

namespace {

// UPDATE ... FROM and DELETE ... FROM with joins ("UPDATE (Transact-SQL)", "DELETE (Transact-SQL)":
// the FROM clause names the rows to change, by a join, with the target by name or by alias).
TEST_F(EmbeddedTypes, UpdateAndDeleteWithAJoinChangeTheRowsTheJoinReaches) {
    exec(c, "create table Emp (Id int primary key, Dept int, Salario int)");
    exec(c, "create table Dept (Id int primary key, Aumento int, Fechado bit)");
    exec(c, "insert into Emp values (1, 10, 100); insert into Emp values (2, 20, 200); insert into Emp values (3, 30, "
            "300)");
    exec(c, "insert into Dept values (10, 5, 0); insert into Dept values (20, 7, 1)");
    auto salaries = [&] {
        QStringList s;
        for (auto rs = c->Execute("select Salario from Emp order by Id"); !rs->Eof(); rs->MoveNext())
            s << rs->Fields(0).Value().toString();
        return s.join(',');
    };
    exec(c, "update Emp set Salario = Salario + d.Aumento from Emp join Dept d on d.Id = Emp.Dept where d.Fechado = 0");
    EXPECT_EQ(salaries(), "105,200,300");
    exec(c, "update e set Salario = d.Aumento from Emp e inner join Dept d on d.Id = e.Dept");
    EXPECT_EQ(salaries(), "5,7,300") << "the target named by its alias; a row outside the join is left";
    exec(c, "update Emp set Salario = 0 from Dept where Dept.Id = Emp.Dept and Dept.Fechado = 1");
    EXPECT_EQ(salaries(), "5,0,300") << "a target outside the FROM clause is correlated by its name";
    exec(c, "delete Emp from Emp join Dept on Dept.Id = Emp.Dept where Dept.Fechado = 1");
    EXPECT_EQ(salaries(), "5,300");
    exec(c, "delete from e from Emp e join Dept d on d.Id = e.Dept");
    EXPECT_EQ(salaries(), "300");
}

} // namespace
