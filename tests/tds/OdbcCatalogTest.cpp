// What only the ODBC API shows: column metadata (a base table is named only for
// text, ntext and image columns, as SQL Server sends it), the catalog functions
// FreeTDS turns into sp_columns and sp_pkeys, and prepared statements.
#include "TdsTestSupport.h"
#include <sql.h>
#include <sqlext.h>

namespace {

// One ODBC connection and statement, freed with the object.
class RawOdbc {
public:
    // Sets ODBC 3 behaviour before the connection handle is allocated. A statement handle is made
    // only when the connection succeeds; otherwise st_ stays null.
    explicit RawOdbc(const QString& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        QByteArray cs = connectionString.toUtf8();
        ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                             nullptr, SQL_DRIVER_NOPROMPT));
        // Zeroes the copy that held the password once the driver has used it.
        cs.fill('\0'); // the password was in it
        if (ok_)
            SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
    }
    // Frees the handles in the reverse order of allocation: statement, connection (after
    // disconnecting), environment.
    ~RawOdbc() {
        if (st_)
            SQLFreeHandle(SQL_HANDLE_STMT, st_);
        if (ok_)
            SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    RawOdbc(const RawOdbc&) = delete;
    RawOdbc& operator=(const RawOdbc&) = delete;

    bool connected() const { return ok_; }
    SQLHSTMT st() const { return st_; }

    bool exec(const QString& sql) {
        // Closes any cursor left open, so the single statement handle can run the next statement.
        // SQL_NO_DATA, which ODBC returns for statements that touch no rows, counts as success.
        SQLFreeStmt(st_, SQL_CLOSE);
        QByteArray u = sql.toUtf8();
        const SQLRETURN rc = SQLExecDirect(st_, reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS);
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }
    // The buffer starts zeroed, so an attribute that is empty, or a call that fails, yields "".
    // The return code is not checked.
    QString columnText(SQLUSMALLINT column, SQLUSMALLINT field) {
        char buf[256] = {};
        SQLSMALLINT len = 0;
        SQLColAttribute(st_, column, field, buf, sizeof buf, &len, nullptr);
        return QString::fromUtf8(buf);
    }
    // A NULL value and a failed read both give an empty string. Values longer than 511 bytes come
    // back truncated.
    QString text(SQLUSMALLINT column) {
        char buf[512] = {};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(st_, column, SQL_C_CHAR, buf, sizeof buf, &ind)) || ind == SQL_NULL_DATA)
            return {};
        return QString::fromUtf8(buf);
    }
    // Returns -1 for NULL, so a NULL cannot be told apart from a stored -1.
    long number(SQLUSMALLINT column) {
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        SQLGetData(st_, column, SQL_C_SLONG, &v, 0, &ind);
        return ind == SQL_NULL_DATA ? -1 : v;
    }
    // Every row's values of the given columns, as text.
    std::vector<QStringList> rows(std::initializer_list<SQLUSMALLINT> columns) {
        std::vector<QStringList> out;
        while (SQL_SUCCEEDED(SQLFetch(st_))) {
            QStringList row;
            for (SQLUSMALLINT c : columns)
                row << text(c);
            out.push_back(row);
        }
        return out;
    }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
    bool ok_ = false;
};

class OdbcCatalog : public tdstest::ServerTest {
protected:
    void SetUp() override {
        tdstest::ServerTest::SetUp();
        server_.site().createDatabase("shop");
        odbc_ = std::make_unique<RawOdbc>(
            QString("Driver=%1;Server=%2;TDS_Version=7.4;ClientCharset=UTF-8;"
                    "Database=shop;UID=sa;PWD={%3};")
                .arg(tdstest::kFreeTdsLibrary, server_.serverName(), server_.site().saPassword()));
        ASSERT_TRUE(odbc_->connected());
        // Image, ntext and text columns sit beside ordinary and nvarchar(max) ones, so the tests
        // can compare which columns name a base table. The primary key gives SQLPrimaryKeys a row.
        ASSERT_TRUE(odbc_->exec("Create Table Pictures (Id int not null, Title nvarchar(40) null, Photo image null, "
                                "Notes ntext null, Memo text null, Body nvarchar(max) null, "
                                "Constraint PK_Pictures Primary Key (Id))"));
    }
    std::unique_ptr<RawOdbc> odbc_;
};

} // namespace

TEST_F(OdbcCatalog, OnlyLongColumnsNameTheirBaseTable) {
    ASSERT_TRUE(odbc_->exec("Select Id, Title, Photo, Notes, Memo, Body From Pictures"));
    // Only columns 3 to 5 (image, ntext, text) name Pictures; nvarchar(max) at 6 does not.
    const std::vector<std::pair<SQLUSMALLINT, QString>> expected = {{1, ""},         {2, ""},         {3, "Pictures"},
                                                                    {4, "Pictures"}, {5, "Pictures"}, {6, ""}};
    for (const auto& [column, table] : expected)
        EXPECT_EQ(odbc_->columnText(column, SQL_DESC_BASE_TABLE_NAME), table) << column;
    EXPECT_EQ(odbc_->columnText(4, SQL_DESC_TYPE_NAME), "ntext");
    EXPECT_EQ(odbc_->columnText(6, SQL_DESC_TYPE_NAME), "nvarchar");
}

TEST_F(OdbcCatalog, BrowseModeNamesTheBaseTableOfEveryColumn) {
    // SET NO_BROWSETABLE ON makes results carry TABNAME and COLINFO, as SQL Server sends them.
    ASSERT_TRUE(odbc_->exec("Set No_BrowseTable On"));
    ASSERT_TRUE(odbc_->exec("Select Id, Title As Caption, Photo, 1 As One From Pictures"));
    const std::vector<std::pair<SQLUSMALLINT, QString>> expected = {
        {1, "Pictures"}, {2, "Pictures"}, {3, "Pictures"}, {4, ""}};
    for (const auto& [column, table] : expected) {
        EXPECT_EQ(odbc_->columnText(column, SQL_DESC_BASE_TABLE_NAME), table) << column;
        EXPECT_EQ(odbc_->columnText(column, SQL_DESC_SCHEMA_NAME), table.isEmpty() ? "" : "dbo") << column;
    }
    // A renamed column tells its base column (FreeTDS reports only those); the label keeps the alias.
    EXPECT_EQ(odbc_->columnText(2, SQL_DESC_BASE_COLUMN_NAME), "Title");
    EXPECT_EQ(odbc_->columnText(2, SQL_DESC_LABEL), "Caption");
    ASSERT_TRUE(odbc_->exec("Select 1 As One, N'x' As Two"));
    // Browse mode still returns ordinary rows for a select that reads no table.
    EXPECT_EQ(odbc_->rows({1, 2}), (std::vector<QStringList>{{"1", "x"}}));
    ASSERT_TRUE(odbc_->exec("Set No_BrowseTable Off"));
    ASSERT_TRUE(odbc_->exec("Select Id From Pictures"));
    // After browse mode is turned off, an ordinary column no longer names its table.
    EXPECT_EQ(odbc_->columnText(1, SQL_DESC_BASE_TABLE_NAME), "");
}

TEST_F(OdbcCatalog, NoCountLeavesTheRowCountsOut) {
    auto affected = [&](const QString& sql) {
        EXPECT_TRUE(odbc_->exec(sql)) << sql.toStdString();
        // Starts at -2 so that a row count the driver never wrote would show up as a failed match.
        SQLLEN n = -2;
        SQLRowCount(odbc_->st(), &n);
        return n;
    };
    EXPECT_EQ(affected("Insert Into Pictures (Id) Values (1)"), 1);
    // NOCOUNT stays on for later statements on the connection, so the update of both rows also
    // reports -1. After Set NoCount Off, the same update reports 2.
    EXPECT_EQ(affected("Set NoCount On; Insert Into Pictures (Id) Values (2)"), -1);
    EXPECT_EQ(affected("Update Pictures Set Title = N'x'"), -1);
    EXPECT_EQ(affected("Set NoCount Off"), -1);
    EXPECT_EQ(affected("Update Pictures Set Title = N'y'"), 2);
}

TEST_F(OdbcCatalog, SqlColumnsAndSqlPrimaryKeysListTheTable) {
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLColumns(odbc_->st(), nullptr, 0, nullptr, 0,
                                 reinterpret_cast<SQLCHAR*>(const_cast<char*>("Pictures")), SQL_NTS, nullptr, 0)));
    // Columns 3, 4 and 6 of the SQLColumns result are the table name, column name and type name,
    // listed in the table's column order.
    const auto columns = odbc_->rows({3, 4, 6});
    const std::vector<QStringList> expected = {{"Pictures", "Id", "int"},      {"Pictures", "Title", "nvarchar"},
                                               {"Pictures", "Photo", "image"}, {"Pictures", "Notes", "ntext"},
                                               {"Pictures", "Memo", "text"},   {"Pictures", "Body", "nvarchar"}};
    EXPECT_EQ(columns, expected);

    // SQLColumns left a cursor open; it must be closed before the handle runs another call.
    SQLFreeStmt(odbc_->st(), SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrimaryKeys(odbc_->st(), nullptr, 0, nullptr, 0,
                                             reinterpret_cast<SQLCHAR*>(const_cast<char*>("Pictures")), SQL_NTS)));
    // Columns 3 to 6 are table, column, key sequence and key name: one row, because the key has
    // the single column Id.
    EXPECT_EQ(odbc_->rows({3, 4, 5, 6}), (std::vector<QStringList>{{"Pictures", "Id", "1", "PK_Pictures"}}));
}

TEST_F(OdbcCatalog, PreparedStatementsRunAgainWithNewValues) {
    ASSERT_TRUE(odbc_->exec("Insert Into Pictures (Id, Title) Values (1, N'one'); "
                            "Insert Into Pictures (Id, Title) Values (2, N'two')"));
    SQLFreeStmt(odbc_->st(), SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLPrepare(odbc_->st(),
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>("Select Title From Pictures Where Id = ?")), SQL_NTS)));
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(odbc_->st(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &ind)));
    // Id 3 has no row, so an empty title stands for an empty result.
    for (const auto& [value, title] : std::vector<std::pair<int, QString>>{{2, "two"}, {1, "one"}, {3, ""}}) {
        id = value;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(odbc_->st()))) << value;
        const auto rows = odbc_->rows({1});
        if (title.isEmpty())
            EXPECT_TRUE(rows.empty());
        else
            EXPECT_EQ(rows, (std::vector<QStringList>{{title}})) << value;
        // Closes the cursor so the prepared statement can run again.
        SQLFreeStmt(odbc_->st(), SQL_CLOSE);
    }
}

TEST_F(OdbcCatalog, OutputParametersOfAProcedureCallComeBackAsReturnValues) {
    // A procedure called by name (the ODBC call escape) gets RETURNSTATUS and a
    // RETURNVALUE per OUTPUT parameter; sp_executesql hands its value back unchanged.
    auto wide = [](const QString& s) {
        std::vector<SQLWCHAR> w(s.utf16(), s.utf16() + s.size());
        w.push_back(0);
        return w;
    };
    // @v appears twice in the statement but is declared once, so the single bound value 41 gives
    // 41 + 41 = 82.
    std::vector<SQLWCHAR> statement = wide("select @v + @v as w"); // one name, two positional values
    std::vector<SQLWCHAR> declaration = wide("@v int output");
    SQLLEN statementLen = SQL_NTS, declarationLen = SQL_NTS;
    SQLINTEGER value = 41;
    SQLLEN ind = 0;
    SQLHSTMT st = odbc_->st();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                                               statement.data(), 0, &statementLen)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                                               declaration.data(), 0, &declarationLen)));
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(st, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &ind)));
    ASSERT_TRUE(odbc_->exec("{call sp_executesql(?, ?, ?)}"));
    EXPECT_EQ(odbc_->rows({1}), (std::vector<QStringList>{{"82"}}));
    // Drains the remaining results; ODBC fills output parameters only after every result has been
    // processed.
    while (SQL_SUCCEEDED(SQLMoreResults(st))) {
    }
    // The statement never assigns @v, so the returned value is the 41 that was sent. The indicator
    // shows the driver did write it.
    EXPECT_EQ(value, 41);
    EXPECT_EQ(ind, SQLLEN(sizeof(SQLINTEGER))); // written by the driver from the RETURNVALUE
}
