// EDiv's images, saved result sets and access lookups, against the embedded
// server and through FreeTDS against acsqld: one body, both providers.
#include "platform/ado/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/Variant.h"
#include "platform/ui/MessageService.h"
#include "support/ProviderSite.h"
#include "util/EDiv.h"
#include "util/SqlNames.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::Provider;

// The procedure's only result is the OUTPUT parameter, and it returns 0. With no row in
// AcessoPrincipal the SELECT assigns nothing, so @Empresa stays NULL, which the lookup test
// expects back as an empty string.
const char* const kAcessoPrincipal = "CREATE PROCEDURE GetAcessoPrincipal @Empresa nvarchar(4) OUTPUT AS\n"
                                     "SELECT @Empresa = Empresa FROM AcessoPrincipal\n"
                                     "RETURN 0";
// @Chave is passed in and also declared OUTPUT. @Form stays NULL unless a row matches all three
// keys, which is how CheckCopiaAcessos tells a match from no match in the lookup test.
const char* const kCopiaAcessos = "CREATE PROCEDURE VerSeExisteCopiaAcessosBase @Chave nvarchar(100) OUTPUT,\n"
                                  "  @Utilizador nvarchar(128), @Empresa nvarchar(4), @Form nvarchar(50) OUTPUT AS\n"
                                  "SELECT @Form = Form FROM CopiaAcessos\n"
                                  "  WHERE Chave = @Chave AND Utilizador = @Utilizador AND Empresa = @Empresa\n"
                                  "RETURN 0";

// The bytes depend on both position and total size, so an image left from an earlier size never
// equals the new one. For size 100, byte 0 is 100, byte 1 is 107, and byte 30 is (210+100)%256 =
// 54.
QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + size) % 256);
    return bytes;
}

class EDivData : public testing::TestWithParam<Provider> {
protected:
    // Settings point at the temporary config folder before the site is built. FAIL() inside the
    // catch returns from SetUp, so gtest skips the test body and no database or connection is made
    // when the provider cannot start.
    void SetUp() override {
        settings::setConfigFile(config_.filePath("acconvert.ini"));
        try {
            sites_ = std::make_unique<testsupport::ProviderSite>(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        const testsupport::TempSite& site = sites_->site();
        site.createDatabase("Config");
        local_ = site.connect("Config");
        local_->Execute("create table Fotos (Id int not null primary key, Foto image null)");
        // Both rows start with a NULL image, so a write that ignored the condition and hit another
        // row would show up in that row.
        local_->Execute("insert into Fotos (Id) values (1)");
        local_->Execute("insert into Fotos (Id) values (2)");
        // through FreeTDS a session of its own; embedded, the same one
        conn_ = sites_->throughTds() ? sites_->connect("Config") : local_;
    }

    // WriteOnly truncates, so reusing a name such as in.bin on each loop pass replaces the old
    // content. The file is closed and flushed when f goes out of scope, before the caller uses the
    // returned path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(files_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QByteArray readFile(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // The column read back into a file, as the picture half does with its work file.
    QByteArray readBack(const QString& table, const QString& field, const QString& where,
                        EDiv::ImageRead expected = EDiv::ImageRead::Written) {
        // Truncate makes each readBack start from an empty back.bin, so a short image read after a
        // long one is not followed by leftover bytes.
        const QString path = files_.filePath("back.bin");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The outcome is checked against the expected one, Written by default; the NoRow and
        // Failed cases pass the outcome they expect.
        EXPECT_EQ(ediv_.GetImagemToDevice(conn_, table, field, where, out), expected);
        out.close();
        return readFile(path);
    }

    // Always reads through local_, the embedded connection, so what the provider under test wrote
    // is checked without relying on how that provider reads it.
    QVariant stored(int id) {
        auto rs = local_->Execute("select Foto from Fotos where Id = " + QString::number(id));
        return rs->Fields(0).Value();
    }

    // config_ holds the settings file named in SetUp; files_ holds the image files the tests write
    // and read back.
    QTemporaryDir config_, files_;
    std::unique_ptr<testsupport::ProviderSite> sites_;
    ado::ConnectionPtr local_; // the embedded provider, to set up and check
    ado::ConnectionPtr conn_;  // the provider under test
    EDiv ediv_;
};

TEST_P(EDivData, ImagesOfEverySizeAroundTheBlockComeBackByteForByte) {
    // The sizes cover the 2048-byte block edges: empty, shorter than one block, exactly one block,
    // exactly two blocks, one byte over two blocks, and several blocks with a remainder.
    for (int size : {0, 100, 2048, 4096, 4097, 10000}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size);
        const QString path = writeFile("in.bin", bytes);
        // Row 2, not the first of the rows that share a NULL image: the row is found by its key.
        ASSERT_TRUE(ediv_.AddImagemToTable(path, conn_, "Fotos", "Foto", "Id = 2"));
        // The same row is rewritten on every pass, so this comparison also shows that a new image
        // fully replaces the earlier one of a different size.
        EXPECT_EQ(readBack("Fotos", "Foto", "Id = 2"), readFile(path));
        EXPECT_FALSE(var::isNull(stored(2))) << "an empty file stores an empty value, not NULL";
        EXPECT_TRUE(var::isNull(stored(1))) << "only the row of the condition changes";
    }
}

// A device that notes the size of every write.
class WriteLog : public QBuffer {
public:
    std::vector<qint64> writes;

protected:
    qint64 writeData(const char* data, qint64 len) override {
        writes.push_back(len);
        return QBuffer::writeData(data, len);
    }
};

// Each case lists the writes GetImagemToDevice makes. The remainder, size % 2048, goes first when
// it is non-zero, then full 2048-byte blocks. For 4097 that is 1 and then 2048 twice; for 4096
// there is no short write; for 0 there is no write at all.
TEST_P(EDivData, TheRemainderMovesFirstThenWholeBlocks) {
    const std::vector<std::pair<int, std::vector<qint64>>> cases = {
        {0, {}}, {100, {100}}, {2048, {2048}}, {4096, {2048, 2048}}, {4097, {1, 2048, 2048}}};
    for (const auto& [size, blocks] : cases) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(ediv_.AddImagemToTable(writeFile("in.bin", pattern(size)), conn_, "Fotos", "Foto", "Id = 1"));
        WriteLog log;
        log.open(QIODevice::WriteOnly);
        EXPECT_EQ(ediv_.GetImagemToDevice(conn_, "Fotos", "Foto", "Id = 1", log), EDiv::ImageRead::Written);
        EXPECT_EQ(log.writes, blocks);
        // Besides the pattern of writes, the buffer's whole content must equal the stored bytes.
        EXPECT_EQ(log.data(), pattern(size));
    }
}

// Writes 5000 bytes and then 30 to the same row. The stored value must be exactly the 30 bytes, so
// the second write replaces the column instead of overwriting the start of the old value.
TEST_P(EDivData, ASmallerImageAfterALargerOneLeavesExactlyTheSmaller) {
    ASSERT_TRUE(ediv_.AddImagemToTable(writeFile("big.bin", pattern(5000)), conn_, "Fotos", "Foto", "Id = 1"));
    ASSERT_TRUE(ediv_.AddImagemToTable(writeFile("small.bin", pattern(30)), conn_, "Fotos", "Foto", "Id = 1"));
    EXPECT_EQ(stored(1).toByteArray(), pattern(30));
    EXPECT_EQ(readBack("Fotos", "Foto", "Id = 1"), pattern(30));
}

TEST_P(EDivData, NoMatchingRowWritesNothingAndStoresNothing) {
    // With no matching row the reader reports NoRow and leaves the file empty, and the writer
    // returns false.
    EXPECT_TRUE(readBack("Fotos", "Foto", "Id = 99", EDiv::ImageRead::NoRow).isEmpty());
    EXPECT_FALSE(ediv_.AddImagemToTable(writeFile("a.bin", pattern(10)), conn_, "Fotos", "Foto", "Id = 99"));
    // The condition matches both rows, and both are NULL; the read still reports Written and gives
    // an empty file.
    EXPECT_EQ(readBack("Fotos", "Foto", "Id = 1 or 1 = 1").size(), 0) << "a NULL image is an empty file";
    // An unknown table reports Failed, not NoRow, and nothing is written.
    EXPECT_EQ(readBack("Nowhere", "Foto", "Id = 1", EDiv::ImageRead::Failed).size(), 0);
    // An unknown column makes the write fail.
    EXPECT_FALSE(ediv_.AddImagemToTable(writeFile("a.bin", pattern(10)), conn_, "Fotos", "Nada", "Id = 1"));
}

TEST_P(EDivData, AMissingOrUnnamedFileIsReportedAndChangesNothing) {
    ASSERT_TRUE(ediv_.AddImagemToTable(writeFile("keep.bin", pattern(64)), conn_, "Fotos", "Foto", "Id = 1"));
    // While scoped lives, the recorder takes the place of message boxes, so each refusal can be
    // counted and its text checked without a box being shown.
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scoped(recorder);
    const QString missing = files_.filePath("nao-existe.png");
    EXPECT_FALSE(ediv_.AddImagemToTable(missing, conn_, "Fotos", "Foto", "Id = 1"));
    EXPECT_FALSE(ediv_.AddImagemToTable({}, conn_, "Fotos", "Foto", "Id = 1"));
    // A folder path exists but cannot be read as a file, which gives the third, "could not read"
    // message.
    EXPECT_FALSE(ediv_.AddImagemToTable(files_.path(), conn_, "Fotos", "Foto", "Id = 1")) << "a folder";
    const auto boxes = recorder->entries();
    // There is exactly one box per refused call, in call order: missing file, empty name, folder.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("O ficheiro da imagem \"%1\" não existe.").arg(missing));
    EXPECT_EQ(boxes[0].style, ui::vbExclamation);
    EXPECT_EQ(boxes[1].text, QString::fromUtf8("Não foi indicado o ficheiro da imagem."));
    EXPECT_TRUE(boxes[2].text.startsWith(QString::fromUtf8("Não foi possível ler"))) << boxes[2].text.toStdString();
    // The image stored before the three refusals is still there, byte for byte.
    EXPECT_EQ(stored(1).toByteArray(), pattern(64));
}

TEST_P(EDivData, TableAndFieldAreNamesNotStatementText) {
    // These names contain spaces and must reach the statement bracketed. The read below passes
    // names already qualified and bracketed, which sqlnames::quoted keeps as they are.
    local_->Execute("create table [Fotos do Pessoal] (Id int not null primary key, [Foto Grande] image null)");
    local_->Execute("insert into [Fotos do Pessoal] (Id) values (7)");
    ASSERT_TRUE(
        ediv_.AddImagemToTable(writeFile("p.bin", pattern(3000)), conn_, "Fotos do Pessoal", "Foto Grande", "Id = 7"));
    EXPECT_EQ(readBack("dbo.[Fotos do Pessoal]", "[Foto Grande]", "Id = 7"), pattern(3000));
    // Statement text in a name stays part of the name: the statement fails and Fotos is still there.
    EXPECT_EQ(readBack("Fotos; drop table Fotos --", "Foto", "Id = 1", EDiv::ImageRead::Failed).size(), 0);
    EXPECT_FALSE(ediv_.AddImagemToTable(writeFile("q.bin", pattern(5)), conn_, "Fotos",
                                        "Foto from Fotos; drop table Fotos --", "Id = 1"));
    // Fotos must still exist after both attempts; this select would throw if the table had been
    // dropped.
    EXPECT_NO_THROW(local_->Execute("select count(*) from Fotos"));
}

TEST_P(EDivData, AccessLookupsGiveTheProceduresOutputsOrNothing) {
    local_->Execute("create table AcessoPrincipal (Empresa nvarchar(4) null)");
    local_->Execute("create table CopiaAcessos (Chave nvarchar(100), Utilizador nvarchar(128), Empresa nvarchar(4), "
                    "Form nvarchar(50))");
    local_->Execute(kAcessoPrincipal);
    local_->Execute(kCopiaAcessos);
    // The apostrophe in O'Neil must reach the procedure unchanged, or the match below would fail.
    local_->Execute("insert into CopiaAcessos values ('K-1', N'O''Neil', '0002', 'frmEmpregados')");

    EXPECT_EQ(ediv_.GetAcessoPrincipal(conn_), "") << "no row leaves @Empresa NULL";
    local_->Execute("insert into AcessoPrincipal values ('0002')");
    EXPECT_EQ(ediv_.GetAcessoPrincipal(conn_), "0002");

    QString form = "antes";
    // A match returns true and sets form to the procedure's @Form.
    EXPECT_TRUE(ediv_.CheckCopiaAcessos(conn_, "K-1", "O'Neil", "0002", form));
    EXPECT_EQ(form, "frmEmpregados");
    // No match returns false and clears form to an empty string, instead of keeping the earlier
    // frmEmpregados.
    EXPECT_FALSE(ediv_.CheckCopiaAcessos(conn_, "K-1", "O'Neil", "0003", form));
    EXPECT_EQ(form, "");

    local_->Execute("drop procedure GetAcessoPrincipal");
    // Once the procedure is gone, GetAcessoPrincipal throws ado::Exception instead of returning an
    // empty string.
    EXPECT_THROW(ediv_.GetAcessoPrincipal(conn_), ado::Exception) << "failures reach the caller";
}

// Runs every EDivData test once for each provider in kBothProviders, named by providerName.
INSTANTIATE_TEST_SUITE_P(Providers, EDivData, testsupport::kBothProviders, testsupport::providerName);

// ---- saved result sets (no server)

class EDivSavedRows : public testing::Test {
protected:
    // Each call writes a new file (rows1.xml, rows2.xml and so on), so files written within one
    // test never replace each other.
    QString write(const QByteArray& bytes) {
        QFile f(dir_.filePath(QString("rows%1.xml").arg(++count_)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir dir_;
    int count_ = 0;
    EDiv ediv_;
};

// A saved result set in XML form: a schema of three columns, then two rows. The second column's
// attribute is c1 but its rs:name is Nome Completo, and the first row has no Notas attribute.
const char* const kSaved = R"(<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'
 xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset'
 xmlns:z='#RowsetSchema'>
<s:Schema id='RowsetSchema'>
 <s:ElementType name='row' content='eltOnly'>
  <s:AttributeType name='Codigo' rs:number='1'><s:datatype dt:type='int' dt:maxLength='4'/></s:AttributeType>
  <s:AttributeType name='c1' rs:name='Nome Completo' rs:number='2'><s:datatype dt:type='string'/></s:AttributeType>
  <s:AttributeType name='Notas' rs:number='3'><s:datatype dt:type='string'/></s:AttributeType>
  <s:extends type='rs:rowbase'/>
 </s:ElementType>
</s:Schema>
<rs:data>
 <z:row Codigo='17' c1='Ana &amp; Rui'/>
 <z:row Codigo='18' c1='Eva' Notas='segunda'/>
</rs:data>
</xml>)";

TEST_F(EDivSavedRows, TheFirstRowsValueByNameInAnyCase) {
    const QString path = write(kSaved);
    // Lookups read only the first row (Codigo 17, not 18) and match the column name in any case.
    EXPECT_EQ(ediv_.GetFileFieldValue(path, "codigo").toInt(), 17);
    EXPECT_EQ(ediv_.GetFileFieldValue(path, "NOME COMPLETO").toString(), "Ana & Rui") << "rs:name is the name";
    // Notas has a value in the second row, but the first row lacks it, so the result is NULL.
    EXPECT_TRUE(var::isNull(ediv_.GetFileFieldValue(path, "Notas"))) << "an absent attribute is NULL";
    // A name that matches no column throws.
    EXPECT_THROW(ediv_.GetFileFieldValue(path, "c2"), ado::Exception);

    QByteArray none = kSaved;
    // Removes everything between the opening and closing data tags, leaving <rs:data></rs:data>:
    // the schema stays and there are no rows.
    none.replace(none.indexOf("<rs:data>"), none.indexOf("</rs:data>") - none.indexOf("<rs:data>"), "<rs:data>");
    // With no rows the result is Empty, which is distinct from the NULL of an absent attribute.
    EXPECT_TRUE(var::isEmpty(ediv_.GetFileFieldValue(write(none), "Codigo"))) << "no rows: Empty";
}

TEST_F(EDivSavedRows, AnythingButTheXmlFormIsRefusedWithAClearError) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    // Each bad input must raise PersistedFormatInvalid with a description containing the listed
    // word. Delimited text is refused with the same word as the binary form, and the cut file
    // keeps only the first 300 bytes of the valid one.
    const std::vector<Case> cases = {
        {"the binary form", QByteArray("\x02\x00\x06\x00\x10\x00\x09\x00\x00\x00", 10), "binary"},
        {"garbage", "Nome;Codigo\nAna;17\n", "binary"},
        {"an empty file", "", "empty"},
        {"a cut file", QByteArray(kSaved).left(300), "line"},
        {"another root", "<rows><row Codigo='1'/></rows>", "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ediv_.GetFileFieldValue(write(c.bytes), "Codigo");
            // Reaching this line means nothing was thrown, which is a failure for every one of
            // these cases.
            ADD_FAILURE() << "read";
        } catch (const ado::Exception& e) {
            EXPECT_EQ(e.number(), ado::errc::PersistedFormatInvalid);
            EXPECT_TRUE(e.description().contains(c.says)) << e.description().toStdString();
        }
    }
    // A missing file is a different error from a malformed one, and its description names the
    // file.
    try {
        ediv_.GetFileFieldValue(dir_.filePath("missing.xml"), "Codigo");
        ADD_FAILURE() << "read a missing file";
    } catch (const ado::Exception& e) {
        EXPECT_EQ(e.number(), ado::errc::PersistedFileUnreadable);
        EXPECT_TRUE(e.description().contains("missing.xml")) << e.description().toStdString();
    }
}

// ---- names

TEST(SqlNames, PartsAreKeptWhenPlainOrBracketedAndBracketedOtherwise) {
    // Each dot-separated part is kept when it is plain or already fully bracketed. Otherwise the
    // whole name is bracketed with each ] doubled, so Foto]x becomes [Foto]]x] and statement text
    // stays inside one name. An unclosed bracket, a bracket followed by more text, or an empty
    // first part (.T) also bracket the whole name, while db..T, with an empty middle part, is
    // kept.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Fotos", "Fotos"},
        {"dbo.Fotos", "dbo.Fotos"},
        {"Fotos do Pessoal", "[Fotos do Pessoal]"},
        {"dbo.[Fotos do Pessoal]", "dbo.[Fotos do Pessoal]"},
        {"Foto]x", "[Foto]]x]"},
        {"Foto from T; drop table T --", "[Foto from T; drop table T --]"},
        {"[unclosed", "[[unclosed]"},
        {"[a]b", "[[a]]b]"},
        {"db..T", "db..T"},
        {".T", "[.T]"},
    };
    for (const auto& [name, quoted] : cases)
        EXPECT_EQ(sqlnames::quoted(name), quoted) << name.toStdString();
}

} // namespace
