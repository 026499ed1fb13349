// Generic mechanics of the provider (parameters, types, updates, transactions)
// through the SQLite ODBC driver, which needs no server.
#include "OdbcTestSettings.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ado;

namespace {

// Each test works in the settings object's temporary directory, where the database file is created
// fresh and both tables are recreated, so no test sees another's rows.
class SqliteOdbc : public ::testing::Test {
protected:
    // The SQLite driver takes a braced value literally: DATABASE={people.db} opens the
    // file "{people.db}" in the working directory, so the test works in its own folder.
    void SetUp() override {
        // Saved so TearDown can restore the process-wide working directory. The temporary folder
        // itself goes away with settings_.
        previousDir_ = QDir::currentPath();
        // ASSERT in SetUp stops the test if the folder cannot be entered, so no database file is
        // ever created in the previous directory.
        ASSERT_TRUE(QDir::setCurrent(settings_.dir()));
        conn_ = connect();
        conn_->Execute("create table people (id integer primary key, name varchar(50), amount double, "
                       "born timestamp, photo blob, flag integer)");
        conn_->Execute("create table loose (code varchar(10), label varchar(20), note text)");
    }

    void TearDown() override { QDir::setCurrent(previousDir_); }

    // Initial Catalog names the database file. Each call opens a separate connection to that same
    // file, which the update-conflict and autocommit tests rely on.
    ConnectionPtr connect() {
        auto conn = Connection::create();
        conn->Open(QString("Data Source=localhost;Initial Catalog=%1;User ID=tester").arg(db_), {}, "unused");
        return conn;
    }

    // Types are applied by position, so fewer than six values use only the first types. Size 0 is
    // passed for every parameter, including text and blob.
    void insertPerson(const std::vector<QVariant>& values) {
        Command cmd;
        cmd.setActiveConnection(conn_);
        cmd.setCommandText("insert into people (id, name, amount, born, photo, flag) values (?, ?, ?, ?, ?, ?)");
        const DataType types[] = {adInteger, adVarWChar, adDouble, adDBTimeStamp, adLongVarBinary, adBoolean};
        for (std::size_t i = 0; i < values.size(); ++i)
            cmd.appendParameter(cmd.CreateParameter(QString("p%1").arg(i), types[i], adParamInput, 0, values[i]));
        qint64 affected = 0;
        // Each insert must report exactly one affected row.
        cmd.Execute(&affected, adExecuteNoRecords);
        EXPECT_EQ(affected, 1);
    }

    QVariant scalar(const QString& sql) { return conn_->Execute(sql)->Fields(0).Value(); }

    odbctest::OdbcTestSettings settings_{odbctest::kSqliteOdbcLibrary, ""};
    QString db_ = "people.db";
    QString previousDir_;
    ConnectionPtr conn_;
};

// Byte i is (i*7)%256, for example 0, 7, 14, … 252, 3. Because 7 and 256 share no factor, each
// 256-byte block holds every byte value once.
QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7) % 256);
    return b;
}

} // namespace

TEST_F(SqliteOdbc, ParametersOfEveryKindRoundTrip) {
    // 250 ms checks that fractions of a second survive the timestamp round trip.
    const QDateTime born(QDate(1990, 5, 17), QTime(8, 30, 15, 250));
    const QString name = QString::fromUtf8("Zé d'Ávila \"x\"); drop table people; --");
    const QByteArray photo = pattern(200000); // several chunks
    insertPerson({7, name, 12.5, born, photo, true});
    // Row 8 is NULL in every column except the key, and each column must read back as null.
    insertPerson({8, var::null(), var::null(), var::null(), var::null(), var::null()});

    auto rs = conn_->Execute("select id, name, amount, born, photo, flag from people order by id");
    EXPECT_EQ(rs->Fields("id").Value().toInt(), 7);
    EXPECT_EQ(rs->Fields("name").Value().toString(), name);
    EXPECT_DOUBLE_EQ(rs->Fields("amount").Value().toDouble(), 12.5);
    EXPECT_EQ(rs->Fields("born").Type(), adDBTimeStamp);
    EXPECT_EQ(rs->Fields("born").Value().toDateTime(), born);
    EXPECT_EQ(rs->Fields("photo").Value().toByteArray(), photo);
    EXPECT_EQ(rs->Fields("flag").Value().toInt(), 1);
    rs->MoveNext();
    for (const char* column : {"name", "amount", "born", "photo", "flag"})
        EXPECT_TRUE(var::isNull(rs->Fields(column).Value())) << column;
}

// The file on disk is named with braces, which shows the provider sends Initial Catalog braced and
// this driver keeps the braces.
TEST_F(SqliteOdbc, ValuesReachTheDriverInBraces) { EXPECT_TRUE(QFileInfo::exists(settings_.dir() + "/{people.db}")); }

TEST_F(SqliteOdbc, ColumnMetadataMapsToAdoTypes) {
    auto rs = conn_->Execute("select id, name, amount, born, photo from people");
    EXPECT_EQ(rs->Fields("id").Type(), adInteger);
    EXPECT_EQ(rs->Fields("id").DefinedSize(), 4);
    EXPECT_EQ(rs->Fields("name").Type(), adVarChar);
    EXPECT_EQ(rs->Fields("name").DefinedSize(), 50);
    EXPECT_EQ(rs->Fields("amount").Type(), adDouble);
    // The table is still empty here: the recordset is at Eof but still carries full column
    // metadata.
    EXPECT_TRUE(isBinaryType(rs->Fields("photo").Type())); // the driver reports blob as SQL_BINARY
    EXPECT_TRUE(rs->Eof());
}

// Two rows are identical except for id. The recordset must locate its row by the primary key
// alone.
TEST_F(SqliteOdbc, UpdateWritesTheChangedColumnByPrimaryKey) {
    insertPerson({1, QString("Ana"), 1.0, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QByteArray("a"), false});
    insertPerson({2, QString("Ana"), 1.0, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QByteArray("a"), false});
    auto rs = Recordset::create();
    rs->Open("select id, name, photo from people where id = 2", conn_, adOpenKeyset, adLockOptimistic);
    rs->Fields("name").setValue(QString("Bia"));
    // Successive AppendChunk calls concatenate, so "new" then "photo" is stored as "newphoto".
    rs->Fields("photo").AppendChunk(QByteArray("new"));
    rs->Fields("photo").AppendChunk(QByteArray("photo"));
    rs->Update();
    // Row 1 has the same values as row 2 had: only the key tells them apart.
    EXPECT_EQ(scalar("select name from people where id = 1").toString(), "Ana");
    EXPECT_EQ(scalar("select name from people where id = 2").toString(), "Bia");
    EXPECT_EQ(scalar("select photo from people where id = 2").toByteArray(), "newphoto");
}

// loose has no key, so the update finds the row by the values read. This includes the NULL label,
// which must match as NULL or the row would not be found.
TEST_F(SqliteOdbc, UpdateWithoutAKeyMatchesTheValuesRead) {
    conn_->Execute("insert into loose values ('A1', 'first', 'long note')");
    conn_->Execute("insert into loose values ('A2', null, 'long note')");
    auto rs = Recordset::create();
    rs->Open("select code, label, note from loose where code = 'A2'", conn_, adOpenKeyset, adLockOptimistic);
    rs->Fields("label").setValue(QString("second"));
    rs->Update();
    EXPECT_EQ(scalar("select label from loose where code = 'A2'").toString(), "second");
    EXPECT_EQ(scalar("select label from loose where code = 'A1'").toString(), "first");
}

// A second connection changes label after the read. The update, matching on the old values, finds
// no row, raises this message, and leaves 'changed' in place.
TEST_F(SqliteOdbc, UpdateOfARowChangedMeanwhileFails) {
    conn_->Execute("insert into loose values ('A1', 'first', null)");
    auto rs = Recordset::create();
    rs->Open("select code, label from loose", conn_, adOpenKeyset, adLockOptimistic);
    connect()->Execute("update loose set label = 'changed'");
    rs->Fields("label").setValue(QString("mine"));
    try {
        rs->Update();
        ADD_FAILURE() << "the update reported success";
    } catch (const Exception& e) {
        EXPECT_EQ(e.description(),
                  "Row cannot be located for updating. Some values may have been changed since it was last read.");
    }
    EXPECT_EQ(scalar("select label from loose").toString(), "changed");
}

// Nesting BeginTrans and committing with no open transaction both throw. Only 'C' survives: 'R'
// was rolled back.
TEST_F(SqliteOdbc, TransactionsCommitAndRollBack) {
    conn_->BeginTrans();
    conn_->Execute("insert into loose values ('R', 'rolled back', null)");
    conn_->RollbackTrans();
    conn_->BeginTrans();
    EXPECT_THROW(conn_->BeginTrans(), Exception);
    conn_->Execute("insert into loose values ('C', 'committed', null)");
    conn_->CommitTrans();
    EXPECT_THROW(conn_->CommitTrans(), Exception);
    EXPECT_EQ(scalar("select count(*) from loose").toInt(), 1);
    EXPECT_EQ(scalar("select code from loose").toString(), "C");
    // Back in autocommit: another connection sees the next insert at once.
    conn_->Execute("insert into loose values ('D', 'auto', null)");
    // A separate connection counts C and D, so D was committed without an explicit transaction.
    EXPECT_EQ(connect()->Execute("select count(*) from loose")->Fields(0).Value().toInt(), 2);
}

// Close rolls back the open transaction. The other connection sees no row, and its insert
// succeeds, so no lock was left behind.
TEST_F(SqliteOdbc, ClosingAbandonsAnOpenTransaction) {
    conn_->BeginTrans();
    conn_->Execute("insert into loose values ('X', 'abandoned', null)");
    conn_->Close();
    auto other = connect();
    EXPECT_EQ(other->Execute("select count(*) from loose")->Fields(0).Value().toInt(), 0);
    EXPECT_NO_THROW(other->Execute("insert into loose values ('Y', 'written', null)"));
}

// The message must keep the driver's text but lose its bracketed prefixes.
TEST_F(SqliteOdbc, DriverErrorsComeWithoutDriverPrefixes) {
    try {
        conn_->Execute("select * from missing");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.description().contains("no such table")) << e.description().toStdString();
        EXPECT_FALSE(e.description().startsWith('[')) << e.description().toStdString();
    }
}
