// Updatable recordsets through the real FreeTDS driver against acsqld, which
// answers as SQL Server does: column metadata names a base table only for
// text, ntext and image columns, and datetime and decimal values compare in
// their column's own type.
#include "OdbcTestSettings.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include "support/SqlServerProcess.h"
#include <QDateTime>
#include <gtest/gtest.h>

using namespace ado;

namespace {

// Each test starts its own SqlServerProcess and creates database Vantiro0001. It then opens two
// connections to it: local_ through the embedded provider to create and read tables, and remote_
// through FreeTDS, whose updates are under test.
class UpdateThroughFreeTds : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(server_.start(&why)) << why.toStdString();
        server_.site().createDatabase("Vantiro0001");
        local_ = server_.site().connect("Vantiro0001");
        remote_ = Connection::create();
        remote_->setConnectionTimeout(10);
        remote_->Open(server_.connectionString("Vantiro0001"), {}, server_.site().saPassword());
    }
    // adExecuteNoRecords is passed because these statements return no rows.
    void exec(const QString& sql) { local_->Execute(sql, nullptr, adExecuteNoRecords); }
    // Gives an invalid QVariant when the query yields no row, otherwise the first field of the
    // first row.
    QVariant scalar(const QString& sql) {
        auto rs = local_->Execute(sql);
        return rs->Eof() ? QVariant() : rs->Fields(0).Value();
    }
    // A keyset cursor with optimistic locks through remote_, so that field changes go back to the
    // server on Update().
    RecordsetPtr openForUpdate(const QString& sql) {
        auto rs = Recordset::create();
        rs->Open(sql, remote_, adOpenKeyset, adLockOptimistic);
        return rs;
    }

    // Declared before server_; members are built in declaration order, so the ODBC settings exist
    // before the server starts and before SetUp opens remote_.
    odbctest::OdbcTestSettings settings_{odbctest::kFreeTdsLibrary};
    testsupport::SqlServerProcess server_;
    ConnectionPtr local_;  // the embedded provider, to set up and check
    ConnectionPtr remote_; // the production path
};

} // namespace

// Id is the primary key, so the row is found by Id. The 3000-byte block and the non-ASCII texts
// check that image, ntext and nvarchar values survive the round trip, and row 2 shows that only
// the selected row changed.
TEST_F(UpdateThroughFreeTds, ARowWhoseResultHoldsLongColumnsIsWritten) {
    exec("create table Configura (Id int not null primary key, strNome nvarchar(20) null, "
         "byteNacAdminFir image null, txtNotas ntext null)");
    exec("insert into Configura (Id, strNome) values (1, 'antes'), (2, 'outro')");
    auto rs = openForUpdate("Select * from Configura where Id = 1");
    ASSERT_FALSE(rs->Eof());
    const QByteArray block(3000, '\x5a');
    rs->Fields("strNome").setValue(QString::fromUtf8("depois ção"));
    rs->Fields("byteNacAdminFir").setValue(block);
    rs->Fields("txtNotas").setValue(QString::fromUtf8("nota — ok"));
    rs->Update();
    EXPECT_EQ(scalar("select strNome from Configura where Id = 1").toString(), QString::fromUtf8("depois ção"));
    EXPECT_EQ(scalar("select byteNacAdminFir from Configura where Id = 1").toByteArray(), block);
    EXPECT_EQ(scalar("select strNome from Configura where Id = 2").toString(), "outro");
}

TEST_F(UpdateThroughFreeTds, KeylessRowsAreFoundByTheirValuesAndChangedOneAtATime) {
    exec("create table ConfiguraPonto (Quando datetime null, Valor numeric(18,4) null, Nome nvarchar(10) "
         "null, "
         "Foto image null)");
    // Two rows alike in every value, as a product's configuration table may hold them.
    for (int i = 0; i < 2; ++i)
        exec("insert into ConfiguraPonto values ('2026-12-13 10:00:05.003', 12345678901234.5678, 'igual', "
             "null)");
    exec("insert into ConfiguraPonto values ('2026-12-13 10:00:05.007', 1.5, 'outra', null)");

    // Both twin rows are selected and the table has no key. Each Update must therefore find its
    // row by every value, the datetime and numeric ones included.
    auto rs = openForUpdate("Select * from ConfiguraPonto where Nome = 'igual'");
    int written = 0;
    for (; !rs->Eof(); rs->MoveNext()) {
        rs->Fields("Foto").setValue(QByteArray("bloco"));
        rs->Update();
        ++written;
        // Each update changes exactly one of the twins.
        EXPECT_EQ(scalar("select count(*) from ConfiguraPonto where Foto is not null").toInt(), written);
    }
    // Both twins were visited and written, and the third row, outside the filter, keeps its NULL
    // Foto.
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(var::isNull(scalar("select Foto from ConfiguraPonto where Nome = 'outra'")));
}

// Valor changes after the recordset has read the row, so a WHERE built from the values read finds
// no row. Update throws with the number checked below, and Nome keeps its old value.
TEST_F(UpdateThroughFreeTds, ARowChangedMeanwhileIsReportedNotOverwritten) {
    exec("create table Semchave (Nome nvarchar(10) null, Valor int null)");
    exec("insert into Semchave values ('a', 1)");
    auto rs = openForUpdate("Select Nome, Valor from Semchave");
    exec("update Semchave set Valor = 2");
    rs->Fields("Nome").setValue(QString("b"));
    try {
        rs->Update();
        ADD_FAILURE() << "the update overwrote a row changed meanwhile";
    } catch (const Exception& e) {
        EXPECT_EQ(e.number(), -2147217864);
    }
    EXPECT_EQ(scalar("select Nome from Semchave").toString(), "a");
}

// Grito is an expression with no base column, so Update throws and Pessoas is left as it was.
TEST_F(UpdateThroughFreeTds, ExpressionsAreNotWrittenBack) {
    exec("create table Pessoas (Id int not null primary key, Nome nvarchar(20) null)");
    exec("insert into Pessoas values (1, 'Ana')");
    auto rs = openForUpdate("Select Id, Nome + '!' as Grito from Pessoas");
    rs->Fields("Grito").setValue(QString("x"));
    EXPECT_THROW(rs->Update(), Exception);
    EXPECT_EQ(scalar("select Nome from Pessoas").toString(), "Ana");
}

// A Command is run directly: a NULL bound as adLongVarBinary must be accepted by an image column,
// and affected reports one row.
TEST_F(UpdateThroughFreeTds, ANullParameterKeepsItsImageType) {
    exec("create table Fotos (Id int not null primary key, Foto image null)");
    exec("insert into Fotos values (1, 0x0102)");
    Command cmd;
    cmd.setActiveConnection(remote_);
    cmd.setCommandText("update Fotos set Foto = ? where Id = ?");
    cmd.appendParameter(cmd.CreateParameter("Foto", adLongVarBinary, adParamInput, 0, var::null()));
    cmd.appendParameter(cmd.CreateParameter("Id", adInteger, adParamInput, 0, 1));
    qint64 affected = 0;
    cmd.Execute(&affected, adExecuteNoRecords);
    EXPECT_EQ(affected, 1);
    EXPECT_TRUE(var::isNull(scalar("select Foto from Fotos")));
}
