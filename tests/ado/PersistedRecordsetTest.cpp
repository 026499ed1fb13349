// Result sets saved in the XML persistence form, opened as Recordset::Open does
// with "Provider=MSPersist;": columns, types, NULLs, pending changes and refusals.
#include "platform/ado/PersistedRecordset.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ado;

namespace {

// The opening of the root element, declaring the s, dt, rs and z prefixes that the schema and data
// elements below use. It is left unclosed so that each case can append its own body and the
// closing tag.
const QByteArray kHead = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
                         " xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
                         " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n";

// Builds a whole document: kHead, then a schema whose row element holds the given column
// definitions and the rs:rowbase extension, then the given rows inside rs:data, then the closing
// root tag. The refusal cases pass empty columns or empty data to get a schema with no columns or
// a data section with no rows.
QByteArray saved(const QByteArray& columns, const QByteArray& data) {
    return kHead + "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>" + columns +
           "<s:extends type='rs:rowbase'/></s:ElementType></s:Schema>\n<rs:data>" + data + "</rs:data></xml>";
}

// Builds one column definition: an AttributeType of the given name whose datatype carries the
// given dt:type plus any extra attributes. For example, column("Id", "int") gives an Id column
// typed int, and extra can add dt:maxLength or rs:long.
QByteArray column(const char* name, const char* type, const char* extra = "") {
    return QByteArray("<s:AttributeType name='") + name + "'><s:datatype dt:type='" + type + "' " + extra +
           "/></s:AttributeType>";
}

// Returns "read" when parsing succeeds, otherwise the exception's description. Every refusal must
// also carry the PersistedFormatInvalid number, so a case that fails with some other error is
// still reported even when its text matches.
QString describe(const QByteArray& bytes) {
    try {
        PersistedRecordset::parse(bytes);
        return "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.number(), errc::PersistedFormatInvalid);
        return e.description();
    }
}

TEST(PersistedRecordset, OpensThroughTheRecordsetWithItsColumnsAndRows) {
    QTemporaryDir dir;
    QFile f(dir.filePath("shippers.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // CompanyName is declared with no datatype element. The third row leaves CompanyName out, so
    // that cell has to read back as NULL.
    f.write("\xEF\xBB\xBF" +
            saved(column("ShipperID", "int", "dt:maxLength='4'") + "<s:AttributeType name='CompanyName'/>",
                  "<z:row ShipperID='1' CompanyName='Speedy Express'/>\n"
                  "<z:row ShipperID='2' CompanyName='United &apos;Package&apos;'/>\n"
                  "<z:row ShipperID='3'/>"));
    f.close();
    auto rs = Recordset::create();
    // The provider string has stray blanks and a different case from the usual
    // "Provider=MSPersist;", so the provider has to be recognised regardless of spacing and case.
    rs->Open(f.fileName(), QStringLiteral(" provider = msPersist ;"));
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Fields("shipperid").Type(), adInteger);
    EXPECT_EQ(rs->Fields("CompanyName").Type(), adVarWChar) << "no type: text";
    rs->MoveNext();
    EXPECT_EQ(rs->value("ShipperID").toInt(), 2);
    // The &apos; entities in the attribute value come back as plain apostrophes.
    EXPECT_EQ(rs->value("CompanyName").toString(), "United 'Package'");
    rs->MoveLast();
    EXPECT_TRUE(var::isNull(rs->value("CompanyName")));
    EXPECT_THROW(rs->Fields("CompanyName").setValue("x"), Exception) << "read-only";

    auto other = Recordset::create();
    // The same file, opened with any other provider, must not be read as a persisted result set.
    EXPECT_THROW(other->Open(f.fileName(), QStringLiteral("Provider=SQLOLEDB.1;")), Exception);
}

// Each attribute of the row is converted by its column's dt:type. For example, 'AAEC' as
// bin.base64 becomes the bytes 0, 1, 2, and a date with no time becomes midnight. rs:long='true'
// turns a string column into adLongVarWChar and a bin.hex column into adLongVarBinary.
TEST(PersistedRecordset, ValuesTakeTheirColumnsTypes) {
    const ResultTable t = PersistedRecordset::parse(
        saved(column("i", "i2") + column("b", "boolean") + column("d", "dateTime") + column("f", "float") +
                  column("n", "number") + column("h", "bin.hex") + column("x", "bin.base64") + column("g", "uuid") +
                  column("dd", "date") + column("big", "i8") + column("t", "string", "rs:long='true'") +
                  column("bl", "bin.hex", "rs:long='true'"),
              "<z:row i='-7' b='1' d='2024-03-05T13:04:09' f='3.25' n='-12.5000' h='00ff10' x='AAEC' "
              "g='{8AC68D3D-8A09-4403-8860-D0E494BBE894}' dd='1999-12-31' big='9000000000' t='longo' bl='01'/>"));
    ASSERT_EQ(t.rows.size(), 1u);
    const Row& r = t.rows[0];
    EXPECT_EQ(t.columns[0].type, adSmallInt);
    EXPECT_EQ(r[0].toInt(), -7);
    EXPECT_EQ(r[1], QVariant(true));
    EXPECT_EQ(r[2].toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(13, 4, 9)));
    EXPECT_DOUBLE_EQ(r[3].toDouble(), 3.25);
    EXPECT_DOUBLE_EQ(r[4].toDouble(), -12.5);
    EXPECT_EQ(r[5].toByteArray(), QByteArray::fromHex("00ff10"));
    EXPECT_EQ(r[6].toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(r[7].toString(), "{8AC68D3D-8A09-4403-8860-D0E494BBE894}");
    EXPECT_EQ(r[8].toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(0, 0)));
    EXPECT_EQ(r[9].toLongLong(), 9000000000LL);
    EXPECT_EQ(t.columns[10].type, adLongVarWChar);
    EXPECT_EQ(t.columns[11].type, adLongVarBinary);
}

// Here the columns are declared at schema level and the row element refers to them with
// s:attribute. Four row elements give three rows. The rs:update yields one row: its original with
// the changed Nome laid over it, so Id 2 is kept and Nome is 'DOIS'. The rs:insert row is kept,
// and the rs:delete row is left out.
TEST(PersistedRecordset, PendingChangesShowAsTheSavedResultSetShowedThem) {
    const ResultTable t = PersistedRecordset::parse(
        kHead + "<s:Schema id='RowsetSchema'>" + column("Id", "int") + column("Nome", "string") +
        "<s:ElementType name='row' content='eltOnly' rs:updatable='true'><s:attribute type='Id'/>"
        "<s:attribute type='Nome'/></s:ElementType></s:Schema><rs:data>"
        "<z:row Id='1' Nome='um'/>"
        "<rs:update><rs:original><z:row Id='2' Nome='dois'/></rs:original><z:row Nome='DOIS'/></rs:update>"
        "<rs:insert><z:row Id='3' Nome='tres'/></rs:insert>"
        "<rs:delete><z:row Id='4' Nome='quatro'/></rs:delete>"
        "</rs:data></xml>");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[1][0].toInt(), 2);
    EXPECT_EQ(t.rows[1][1].toString(), "DOIS");
    EXPECT_EQ(t.rows[2][1].toString(), "tres");
}

TEST(PersistedRecordset, ARefusalSaysWhatIsWrong) {
    const QByteArray good = column("Id", "int");
    // Each case pairs an input with a fragment that its refusal text must contain. Among them: a
    // schema with no data section, data placed before any schema, a DOCTYPE, values that do not
    // fit their type, a column defined twice, and an unclosed row, which must be reported with its
    // line.
    const std::vector<std::pair<QByteArray, const char*>> cases = {
        {QByteArray("\x02\x00\x06\x00\x00\x10", 6), "binary"},
        {"   \n", "empty"},
        {"<?xml version='1.0'?><!DOCTYPE xml [<!ENTITY a 'aaaa'>]><xml/>", "document type"},
        {"<rows/>", "root"},
        {kHead + "<rs:data/></xml>", "data section comes before"},
        {kHead + "<s:Schema id='RowsetSchema'><s:ElementType name='row'>" + good + "</s:ElementType></s:Schema></xml>",
         "no data section"},
        {saved(good, "<z:row Id='x1'/>"), "'x1' of column 'Id' is not a valid int"},
        {saved(column("Id", "bin.hex"), "<z:row Id='abc'/>"), "not a valid bin.hex"},
        {saved(column("Id", "bin.hex"), "<z:row Id='zz'/>"), "not a valid bin.hex"},
        {saved(column("Id", "boolean"), "<z:row Id='yes'/>"), "not a valid boolean"},
        {saved(column("Id", "dateTime"), "<z:row Id='2024-13-01T00:00:00'/>"), "not a valid dateTime"},
        {saved(column("Id", "variant"), ""), "data type 'variant'"},
        {saved(good + good, ""), "defined twice"},
        {saved("", ""), "no columns"},
        {saved(good, "<z:row Id='1'>"), "line"},
    };
    // describe runs a second time only to put the actual message into the failure output.
    for (const auto& [bytes, says] : cases)
        EXPECT_TRUE(describe(bytes).contains(QLatin1String(says))) << says << ": " << describe(bytes).toStdString();
}

TEST(PersistedRecordset, AMissingFileIsNamedInItsError) {
    QTemporaryDir dir;
    // Both a file that does not exist and an empty path must fail with PersistedFileUnreadable,
    // and the description must name the path it was given.
    for (const QString& path : {dir.filePath("none.xml"), QString()}) {
        try {
            PersistedRecordset::readFile(path);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.number(), errc::PersistedFileUnreadable);
            EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        }
    }
}

} // namespace
