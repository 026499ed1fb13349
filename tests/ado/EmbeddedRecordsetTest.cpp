/*
 * Tests updatable recordsets against one table, Configura, which SetUp builds from the standard
 * table plus seven nullable columns and seeds with two rows. Each test opens a dynamic,
 * optimistically locked recordset through openUpdatable and sets fields on its current row. It
 * then calls Update and reads the stored data back through a separate Execute or scalar query. The
 * cases cover a single-row write, a chunked binary round trip, long text, conversion to the column
 * type and its failure, refusals for read-only and joined results, a row deleted under an open
 * recordset, and an empty result.
 */
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"

using namespace embeddedtest;

namespace {

class EmbeddedRecordset : public ::testing::Test {
protected:
    // The two inserts take NumRegisto 1 and 2 from the standard table's identity, and later tests
    // select rows by those numbers.
    void SetUp() override {
        site.createDatabase("ArdunPonto0002");
        c = site.connect("ArdunPonto0002");
        makeStandardTable(c, "Configura");
        for (const char* col : {"IpAddr varchar (50) null", "byteNacAdminFir image null",
                                "NacAdminTemplateCount smallint null", "ServerNew smallint null",
                                "NitSQL varchar (128) null", "NitSQLPassword text null", "Alterado datetime null"})
            exec(c, QString(" alter table Configura add ") + col);
        exec(c, "insert into Configura (IpAddr) values ('10.0.0.5')");
        exec(c, "insert into Configura (IpAddr) values ('10.0.0.6')");
    }
    // Only this dynamic cursor with optimistic locking accepts setValue and Update; a recordset
    // opened with the default arguments already refuses setValue (see
    // ReadOnlyAndJoinedResultsRefuseUpdates).
    ado::RecordsetPtr openUpdatable(const QString& sql) {
        auto rs = ado::Recordset::create();
        rs->Open(sql, c, ado::adOpenDynamic, ado::adLockOptimistic);
        return rs;
    }
    // Members are destroyed in reverse order, so the connection c goes before the temporary site
    // that holds its files.
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

// An 8,080-byte template block with every byte value, zeros included.
QByteArray templateBlock() {
    // Byte i is (i*37 + i/256) & 0xff, so i=0 gives 0, i=7 gives 259&0xff = 3 and i=256 gives
    // 9473&0xff = 1; 8080 is a multiple of neither 1000 nor 3000, so the last chunk written and
    // the last chunk read are both short.
    QByteArray b(8080, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 37 + i / 256) & 0xff);
    return b;
}

TEST_F(EmbeddedRecordset, UpdateWritesOnlyTheCurrentRow) {
    auto rs = openUpdatable("Select * from Configura");
    ASSERT_FALSE(rs->Eof());
    rs->Fields("ServerNew").setValue(static_cast<short>(1));
    rs->Fields("NitSQL").setValue(QString("embedded:/site"));
    rs->Fields("NitSQLPassword").setValue(QString("A1B2C3"));
    rs->Update();
    rs->Close();
    // Ordering by NumRegisto puts first the row the recordset was opened on, and the second row's
    // columns must still be null.
    auto check = c->Execute("select ServerNew, NitSQL, NitSQLPassword from Configura order by NumRegisto");
    EXPECT_EQ(check->value("ServerNew").toInt(), 1);
    EXPECT_EQ(check->value("NitSQL").toString(), "embedded:/site");
    EXPECT_EQ(check->value("NitSQLPassword").toString(), "A1B2C3");
    check->MoveNext();
    EXPECT_TRUE(var::isNull(check->value("ServerNew")));
    EXPECT_TRUE(var::isNull(check->value("NitSQL")));
}

TEST_F(EmbeddedRecordset, ImageRoundTripsByteExactThroughAppendChunkAndGetChunk) {
    const QByteArray block = templateBlock();
    {
        // The block scope ends the updating recordset before the read-back query runs on the same
        // connection.
        auto rs = openUpdatable("Select * from Configura where IpAddr = '10.0.0.5'");
        ado::Field& f = rs->Fields("byteNacAdminFir");
        // This makes nine appends: eight of 1000 bytes, then mid clips the last one to the
        // remaining 80.
        for (int at = 0; at < block.size(); at += 1000)
            f.AppendChunk(block.mid(at, 1000));
        rs->Fields("NacAdminTemplateCount").setValue(2);
        rs->Update();
    }
    auto rs = c->Execute("Select byteNacAdminFir, NacAdminTemplateCount from Configura where IpAddr = '10.0.0.5'");
    ado::Field& f = rs->Fields("byteNacAdminFir");
    EXPECT_EQ(f.Type(), ado::adLongVarBinary);
    EXPECT_EQ(f.ActualSize(), block.size());
    QByteArray read;
    // Each GetChunk goes on where the previous one stopped: 3000, 3000 and 2080 bytes, then a null
    // variant ends the loop.
    for (QVariant part = f.GetChunk(3000); !var::isNull(part); part = f.GetChunk(3000))
        read += part.toByteArray();
    EXPECT_EQ(read, block);
    EXPECT_EQ(rs->value("NacAdminTemplateCount").toInt(), 2);
}

TEST_F(EmbeddedRecordset, TextValueRoundTripsUnchanged) {
    QString text;
    // This gives 2000 repetitions with non-ASCII letters and embedded quotes, many thousands of
    // characters for the text column.
    for (int i = 0; i < 2000; ++i)
        text += QString("Impressão %1 'ç' ").arg(i);
    auto rs = openUpdatable("Select * from Configura");
    rs->Fields("NitSQLPassword").setValue(text);
    rs->Update();
    rs->Close();
    EXPECT_EQ(scalar(c, "select NitSQLPassword from Configura where NumRegisto = 1").toString(), text);
}

TEST_F(EmbeddedRecordset, ValuesAreConvertedToTheColumnType) {
    auto rs = openUpdatable("Select * from Configura");
    rs->Fields("Alterado").setValue(QDateTime(QDate(2026, 12, 13), QTime(8, 30)));
    // At 129 characters the value is one past varchar (128), so Update fails with 8152;
    // CancelUpdate then drops both pending values, and the retry writes only the date.
    rs->Fields("NitSQL").setValue(QString(129, 'x'));
    EXPECT_EQ(errorNumber([&] { rs->Update(); }), 8152);
    rs->CancelUpdate();
    rs->Fields("Alterado").setValue(QDateTime(QDate(2026, 12, 13), QTime(8, 30)));
    rs->Update();
    rs->Close();
    EXPECT_EQ(scalar(c, "select Alterado from Configura where NumRegisto = 1").toDateTime(),
              QDateTime(QDate(2026, 12, 13), QTime(8, 30)));
}

TEST_F(EmbeddedRecordset, ReadOnlyAndJoinedResultsRefuseUpdates) {
    auto ro = ado::Recordset::create();
    // Without cursor and lock arguments the recordset is read-only, and it refuses at setValue
    // rather than at Update.
    ro->Open("Select * from Configura", c);
    EXPECT_EQ(errorNumber([&] { ro->Fields("ServerNew").setValue(1); }), ado::errc::ReadOnlyRecordset);
    // A result built from a self-join accepts setValue but fails once Update tries to write the
    // change.
    auto joined = openUpdatable("Select a.IpAddr from Configura a, Configura b where a.NumRegisto = b.NumRegisto");
    joined->Fields("IpAddr").setValue(QString("x"));
    EXPECT_EQ(errorNumber([&] { joined->Update(); }), -2147467259);
}

TEST_F(EmbeddedRecordset, UpdateOfARowDeletedMeanwhileFails) {
    auto rs = openUpdatable("Select * from Configura where NumRegisto = 2");
    // The delete runs on a second connection while rs is still positioned on row 2.
    exec(site.connect("ArdunPonto0002"), "delete from Configura where NumRegisto = 2");
    rs->Fields("ServerNew").setValue(1);
    EXPECT_EQ(errorNumber([&] { rs->Update(); }), -2147217864);
}

TEST_F(EmbeddedRecordset, EmptyResultIsAtBothEnds) {
    // With no rows, the cursor reports both Eof and Bof.
    auto rs = openUpdatable("Select * from Configura where IpAddr = 'none'");
    EXPECT_TRUE(rs->Eof());
    EXPECT_TRUE(rs->Bof());
}

} // namespace
