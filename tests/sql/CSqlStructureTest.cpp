// DuplicateStructure and CreateStoredProcedures on a temporary site, through the
// embedded provider and, as at a site, through unixODBC and FreeTDS (acsqld).
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/MousePointer.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include "sql/TableScript.h"
#include "support/ProviderSite.h"
#include "support/SimulatorProcess.h"
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

using testsupport::Provider;

// A default's text without the parentheses around the whole of it: the script
// writes "DEFAULT (" + text + ")", so the copy's text has one pair more.
QString withoutOuterParentheses(QString text) {
    // Strips one pair per pass, and only while the first parenthesis closes at the very end. Trace
    // "((0))": before the last character the depth runs 1, 2, 2, 1, so the text becomes "(0)",
    // then "0", and the loop stops. For "(1)+(2)" the depth falls to 0 at the first ")", so the
    // text is kept.
    while (text.startsWith('(') && text.endsWith(')')) {
        int depth = 0;
        bool wholeText = true;
        // The last character is left out of the scan. If the depth reaches 0 earlier, the opening
        // parenthesis closes before the end, and the scan stops there.
        for (qsizetype i = 0; i < text.size() - 1 && wholeText; ++i) {
            depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
            wholeText = depth > 0;
        }
        if (!wholeText)
            break;
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

// Each test runs once per provider on a fresh temporary site that has a Work database and an open
// connection. Message boxes are recorded rather than shown, so a test can check that none
// appeared.
class CSqlStructure : public testing::TestWithParam<Provider> {
protected:
    // A fatal failure here, including the FAIL() after a site that cannot be made, ends SetUp, and
    // gtest then skips the test body. So the body may rely on site_ and conn_.
    void SetUp() override {
        testsupport::ensureCoreApplication();
        // Settings read during the test come from a file inside the temporary directory, which
        // goes away with the fixture.
        settings::setConfigFile(config_.filePath("acconvert.ini"));
        try {
            sites_ = std::make_unique<testsupport::ProviderSite>(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        // site_ is borrowed from sites_ and is valid only while sites_ holds the site.
        site_ = &sites_->site();
        site_->createDatabase("Work");
        conn_ = open("Work");
        ASSERT_TRUE(conn_);
    }

    QString server() const { return sites_->server(); }

    // A connection the way the program opens one, through the provider under test.
    ado::ConnectionPtr open(const QString& database) {
        // On failure the server's code and text go into a non-fatal failure and the result is
        // null, so callers check it before use.
        auto conn = ado::Connection::create();
        qint32 code = 0;
        QString text;
        if (!sql_.CreateDBConnection(conn, server(), database, "sa", site_->saPassword(), 30, code, text, 0)) {
            ADD_FAILURE() << code << " " << text.toStdString();
            return nullptr;
        }
        return conn;
    }

    // Only returns the script; running it is up to the test. It is given the server and login
    // rather than conn_.
    QString duplicate(const QString& table, const QString& dest) {
        return sql_.DuplicateStructure(server(), "sa", site_->saPassword(), "Work", table, dest);
    }

    // A failed ASSERT here returns from addFields only. The calling test goes on, with the failing
    // field's name in the message.
    void addFields(const QString& table, const std::vector<std::pair<QString, QString>>& fields) {
        for (const auto& [name, types] : fields)
            ASSERT_TRUE(sql_.SQLAddField(conn_, table, name, types)) << name.toStdString();
    }

    // What sp_help says of a table, one text line per row, without what a copy may not
    // share: the object set, and the names of its key and default constraints.
    std::vector<std::string> description(const QString& table) {
        // Result set 0 describes the object itself and is skipped. The other sets become lines
        // prefixed with their set number, so two tables compare equal only when each set has the
        // same rows in the same order.
        std::vector<std::string> lines;
        auto rs = conn_->Execute("sp_help '" + CSql::SqlText(table) + "'");
        int set = 0;
        for (; rs && rs->State() == ado::ObjectState::Open; rs = rs->NextRecordset(), ++set) {
            if (set == 0)
                continue;
            for (; !rs->Eof(); rs->MoveNext()) {
                QStringList cells;
                // Only rows of the constraint set carry constraint_type. For a DEFAULT row, the
                // constraint_keys cell holds the default's text.
                const bool isDefault =
                    rs->hasField("constraint_type") && rs->value("constraint_type").toString().startsWith("DEFAULT");
                for (int i = 0; i < rs->FieldCount(); ++i) {
                    const QString name = rs->Fields(i).Name();
                    QString value = rs->Fields(i).Value().toString();
                    // Index and constraint names are masked because the copy names them after its
                    // own table, for example PK_Copia.
                    if (name == "index_name" || name == "constraint_name")
                        value = "(name)";
                    // The copy's default text has one pair of parentheses more than the source's;
                    // stripping every outer pair makes both read the same.
                    if (name == "constraint_keys" && isDefault)
                        value = withoutOuterParentheses(value);
                    cells << name + "=" + value;
                }
                // A row reads "N: name=value | name=value ...". The key test below looks for
                // "Identity=No identity column defined." in a set 2 line.
                lines.push_back(QString::number(set).toStdString() + ": " + cells.join(" | ").toStdString());
            }
        }
        return lines;
    }

    // Returns the first column of the first row. With no open recordset or no row, it records a
    // non-fatal failure and returns a null QVariant.
    QVariant firstValue(const QString& statement) {
        auto rs = conn_->Execute(statement);
        if (!rs || rs->State() != ado::ObjectState::Open || rs->Eof()) {
            ADD_FAILURE() << "no row from " << statement.toStdString();
            return {};
        }
        return rs->Fields(0).Value();
    }

    // sp_stored_procedures gives names with a ";number" suffix, which section drops. The
    // case-insensitive sort puts "dt_Propria" between "Dois" and "Tres", the order the procedure
    // tests expect.
    QStringList procedures() {
        QStringList names;
        for (auto rs = conn_->Execute("sp_stored_procedures"); !rs->Eof(); rs->MoveNext())
            names << rs->value("PROCEDURE_NAME").toString().section(';', 0, 0);
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    // Members are destroyed in reverse order: conn_ closes first, then sql_, the message-service
    // guard, the site, and last this directory.
    QTemporaryDir config_;
    std::unique_ptr<testsupport::ProviderSite> sites_;
    const testsupport::TempSite* site_ = nullptr;
    std::shared_ptr<ui::RecordingMessageService> boxes_ = std::make_shared<ui::RecordingMessageService>();
    // Installs boxes_ for the fixture's lifetime. It must stay declared after boxes_, which it is
    // built from.
    ui::ScopedMessageService boxGuard_{boxes_};
    CSql sql_;
    ado::ConnectionPtr conn_;
};

// kBothProviders runs every TEST_P of this suite once per provider, and providerName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Providers, CSqlStructure, testsupport::kBothProviders, testsupport::providerName);

TEST_P(CSqlStructure, TheScriptRunBackMakesATableIdenticalToTheSource) {
    // The table SQLCreateTable makes already holds the NumRegisto identity key that the first
    // expected line shows; the fields go after it.
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Src"));
    // "A" and "AB" have defaults, "B" none: a default must find its own column only
    addFields("Src", {{"Nome", "nvarchar (10) null"},
                      {"Memo", "varchar (max) null"},
                      {"Nota", "nvarchar (max) null default (N'x')"},
                      {"Valor", "decimal (12,3) not null constraint DF_Src_Valor default (0)"},
                      {"AB", "int null default (2)"},
                      {"A", "int null default (1)"},
                      {"B", "int null"},
                      {"Guid", "uniqueidentifier ROWGUIDCOL not null default (newid())"},
                      {"Codigo", "char (5) null"},
                      {"Letras", "nchar (3) null"},
                      {"Dados", "varbinary (max) null"},
                      {"Fixo", "binary (4) null"},
                      {"Quando", "datetime null"},
                      {"Texto", "ntext null"}});

    // Constraint names follow the destination, as DF_Copia_Guid and PK_Copia show, even though the
    // source's default on Valor was named DF_Src_Valor.
    const QString script = duplicate("Src", "Copia");
    for (const char* line : {"[NumRegisto] [numeric] (18,0) IDENTITY (1,1) NOT NULL", "[Nome] [nvarchar] (10) NULL",
                             "[Memo] [varchar] (max) NULL", "[Codigo] [char] (5) NULL", "[Letras] [nchar] (3) NULL",
                             "[Guid] [uniqueidentifier] ROWGUIDCOL NOT NULL CONSTRAINT [DF_Copia_Guid]",
                             "CONSTRAINT [PK_Copia] PRIMARY KEY  NONCLUSTERED ( [NumRegisto] )"})
        EXPECT_TRUE(script.contains(line)) << line << "\n" << script.toStdString();
    EXPECT_TRUE(boxes_->entries().empty());

    // Running the script creates Copia. The description comparison then covers every set but the
    // object set, with names and outer default parentheses masked.
    conn_->Execute(script, nullptr, ado::adExecuteNoRecords);
    EXPECT_EQ(description("Copia"), description("Src"));

    // the copy behaves as the source: identity, defaults each on its own column, row GUID
    for (const char* table : {"Src", "Copia"}) {
        SCOPED_TRACE(table);
        // Each table gets one row of defaults. NumRegisto gets 1 from seed 1, A gets 1 and AB gets
        // 2, so a default bound through a name prefix ("A" of "AB") would show up here. B stays
        // null, and Guid gets a value from newid().
        conn_->Execute(QString("insert into %1 default values").arg(table), nullptr, ado::adExecuteNoRecords);
        auto rs = conn_->Execute(QString("select NumRegisto, A, AB, B, Valor, Nota, Guid from %1").arg(table));
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(rs->value("NumRegisto").toInt(), 1);
        EXPECT_EQ(rs->value("A").toInt(), 1);
        EXPECT_EQ(rs->value("AB").toInt(), 2);
        EXPECT_TRUE(rs->value("B").isNull());
        EXPECT_EQ(rs->value("Valor").toDouble(), 0.0);
        EXPECT_EQ(rs->value("Nota").toString(), "x");
        // 36 characters are 32 hex digits and four hyphens.
        EXPECT_EQ(rs->value("Guid").toString().size(), 36);
    }
}

TEST_P(CSqlStructure, AnIntIdentityAndATwoColumnKeyAreNotCarried) {
    conn_->Execute("create table Pares (Id int identity (1,1) not null, Parte int not null, Linha int not null, "
                   "constraint PK_Pares primary key nonclustered (Parte, Linha))",
                   nullptr, ado::adExecuteNoRecords);
    // The int identity is written as a plain NOT NULL int, and the two-column key is left out
    // entirely. "[int]  NOT NULL" has two blanks because int has no size part.
    const QString script = duplicate("Pares", "CopiaPares");
    EXPECT_EQ(script, "Create Table [dbo].[CopiaPares] (\r"
                      "[Id] [int]  NOT NULL, \r"
                      "[Parte] [int]  NOT NULL, \r"
                      "[Linha] [int]  NOT NULL)  ON [PRIMARY]");
    conn_->Execute(script, nullptr, ado::adExecuteNoRecords);
    const auto source = description("Pares"), copy = description("CopiaPares");
    // Keeps the lines of one result set, chosen by their "N: " prefix.
    auto linesOfSet = [](const std::vector<std::string>& lines, const std::string& set) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with(set))
                out.push_back(l);
        return out;
    };
    // Set 1 lists the columns, which match. Set 2 shows the copy has no identity, and no line of
    // the copy names a primary key.
    EXPECT_EQ(linesOfSet(copy, "1: "), linesOfSet(source, "1: ")) << "the same columns";
    ASSERT_EQ(linesOfSet(copy, "2: ").size(), 1u);
    EXPECT_NE(linesOfSet(copy, "2: ")[0].find("Identity=No identity column defined."), std::string::npos);
    for (const auto& l : copy)
        EXPECT_EQ(l.find("PRIMARY KEY"), std::string::npos) << l;
}

TEST_P(CSqlStructure, NamesThatNeedQuotingStayNames) {
    conn_->Execute("create table [O'Neil] ([a]]b] int null default (3), [c d] varchar (4) null)", nullptr,
                   ado::adExecuteNoRecords);
    // An apostrophe in the table name, a bracket and a blank in column names, and an accented
    // destination with a blank must each reach the server as one name.
    const QString script = duplicate("O'Neil", "Cópia 1");
    conn_->Execute(script, nullptr, ado::adExecuteNoRecords);
    EXPECT_EQ(description("Cópia 1"), description("O'Neil"));
    EXPECT_TRUE(boxes_->entries().empty());
}

TEST_P(CSqlStructure, ATemporaryDestinationGetsConstraintNamesNoOtherScriptHas) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Src"));
    addFields("Src", {{"A", "int null default (1)"}, {"AB", "int null default (2)"}});
    // two scripts within the same second: the time of day alone would give both the same names
    const QString first = duplicate("Src", "#Copia"), second = duplicate("Src", "#Copia");
    static const QRegularExpression constraintName(QStringLiteral("CONSTRAINT \\[([^\\]]+)\\]"));
    std::set<QString> names;
    std::size_t count = 0;
    for (const QString& script : {first, second})
        for (auto it = constraintName.globalMatch(script); it.hasNext(); ++count)
            names.insert(it.next().captured(1));
    // Each script names three constraints, the key and the defaults of A and AB, so there are six
    // in all.
    EXPECT_EQ(count, 6u) << first.toStdString();
    EXPECT_EQ(names.size(), count) << "every name differs, within a script and across the two";
    // A name is PK or DF, then a 32-digit lowercase hex tag, then "_#Copia", with the column added
    // for a default.
    static const QRegularExpression shape(QStringLiteral("^(PK[0-9a-f]{32}_#Copia|DF[0-9a-f]{32}_#Copia_(A|AB))$"));
    for (const QString& n : names)
        EXPECT_TRUE(shape.match(n).hasMatch()) << n.toStdString();
    // Each script makes a temporary table in a session of its own, both standing at once;
    // each copy has the source's columns, identity and defaults.
    auto other = open("Work");
    ASSERT_TRUE(other);
    conn_->Execute(first, nullptr, ado::adExecuteNoRecords);
    other->Execute(second, nullptr, ado::adExecuteNoRecords);
    for (const auto& session : {conn_, other}) {
        session->Execute("insert into #Copia default values", nullptr, ado::adExecuteNoRecords);
        session->Execute("insert into #Copia (A) values (7)", nullptr, ado::adExecuteNoRecords);
        auto rs = session->Execute("select NumRegisto, A, AB from #Copia order by NumRegisto");
        QStringList rows;
        for (; !rs->Eof(); rs->MoveNext())
            rows << rs->value("NumRegisto").toString() + "," + rs->value("A").toString() + "," +
                        rs->value("AB").toString();
        // Identity starts at 1 and steps by 1. A takes its default 1 unless given 7, and AB always
        // takes its default 2.
        EXPECT_EQ(rows, QStringList({"1,1,2", "2,7,2"}));
    }
    // The first session's table still stands after the second session made its own.
    EXPECT_FALSE(firstValue("select object_id('tempdb..#Copia')").isNull());
    EXPECT_TRUE(boxes_->entries().empty());
}

TEST_P(CSqlStructure, AServerThatRefusesTheLoginGivesAMessageWithoutThePasswordAndNoScript) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Src"));
    struct Case {
        QString login;
        QString password;
    };
    // a login named as its password: the server's text quotes the login, so it quotes the password too
    for (const Case& c : {Case{"sa", "wrong'pw"}, Case{"Segredo7", "Segredo7"}}) {
        SCOPED_TRACE(c.login.toStdString());
        boxes_->clear();
        // gErrCode is reset so that the 18456 checked below comes from this call.
        gErrCode = 0;
        // A refused login yields an empty script and exactly one critical box.
        EXPECT_EQ(sql_.DuplicateStructure(server(), c.login, c.password, "Work", "Src", "Copia"), "");
        ASSERT_EQ(boxes_->entries().size(), 1u);
        const auto box = boxes_->entries().front();
        EXPECT_EQ(box.style, ui::vbCritical);
        // 18456 is SQL Server's login-failed error number. The box text starts with it followed by
        // a carriage return.
        EXPECT_EQ(gErrCode, 18456);
        EXPECT_TRUE(box.text.startsWith("18456\r")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("Login failed")) << box.text.toStdString();
        // Neither the box nor gErrDescription may contain the password, including in the second
        // case, where the server's text quotes the login.
        EXPECT_FALSE(box.text.contains(c.password)) << box.text.toStdString();
        EXPECT_FALSE(gErrDescription.contains(c.password)) << gErrDescription.toStdString();
    }
}

TEST_P(CSqlStructure, AMissingTableReachesTheCallerAsAnError) {
    try {
        // The missing table is not turned into a box. The ado::Exception reaches the test, and the
        // box list stays empty.
        duplicate("Nada", "Copia");
        ADD_FAILURE() << "no error";
    } catch (const ado::Exception& e) {
        EXPECT_EQ(e.number(), 15009) << e.description().toStdString();
    }
    EXPECT_TRUE(boxes_->entries().empty());
}

TEST_P(CSqlStructure, TheReaderTakesEachFactFromItsOwnSet) {
    conn_->Execute("create table T (K numeric (9,0) identity (3,1) not null constraint PK_T primary key nonclustered, "
                   "A int null default (1), AB nvarchar (7) not null constraint DF_T_AB default (N'z'), "
                   "G uniqueidentifier ROWGUIDCOL null, M nvarchar (max) null)",
                   nullptr, ado::adExecuteNoRecords);
    // The values line up with T's declaration. K is numeric (9,0) with seed 3, step 1 and the key.
    // int reports length 4 and precision 10, AB's 7 is its declared size, G is the row GUID
    // column, and M's -1 stands for max.
    sql::ColumnDescription k{"K", "numeric", 5, 9, 0, false, "", true, 3, 1, false, true};
    sql::ColumnDescription a{"A", "int", 4, 10, 0, true, "(1)", false, 0, 0, false, false};
    sql::ColumnDescription ab{"AB", "nvarchar", 7, 0, 0, false, "(N'z')", false, 0, 0, false, false};
    sql::ColumnDescription g{"G", "uniqueidentifier", 16, 0, 0, true, "", false, 0, 0, true, false};
    sql::ColumnDescription m{"M", "nvarchar", -1, 0, 0, true, "", false, 0, 0, false, false};
    const auto read = sql::readTableDescription(conn_->Execute("sp_help 'T'"));
    // SQL Server may write a default with more parentheses; the rest is as declared
    ASSERT_EQ(read.size(), 5u);
    const sql::ColumnDescription expected[] = {k, a, ab, g, m};
    for (std::size_t i = 0; i < read.size(); ++i) {
        sql::ColumnDescription got = read[i];
        // Defaults are compared with outer parentheses stripped on both sides. The expected text
        // is then copied in, so == checks only the other fields.
        EXPECT_EQ(withoutOuterParentheses(got.defaultText), withoutOuterParentheses(expected[i].defaultText));
        got.defaultText = expected[i].defaultText;
        EXPECT_TRUE(got == expected[i]) << got.name.toStdString();
    }
}

// ---- stored procedures

TEST_P(CSqlStructure, ThreeProceduresSplitByGoLinesReplaceTheDatabasesProcedures) {
    // Before the script runs, three procedures stand. Velha is absent from the script and should
    // go, dt_Propria has the dt_ prefix and should stay, and Um should be replaced.
    conn_->Execute("create procedure Velha as select 0", nullptr, ado::adExecuteNoRecords);
    conn_->Execute("create procedure dt_Propria as select 0", nullptr, ado::adExecuteNoRecords);
    conn_->Execute("create procedure Um as select -1", nullptr, ado::adExecuteNoRecords);
    // The header comment and "set nocount on" stand before the first create and must not be sent
    // with Um.
    const QString script = "-- procedures of the site\r\nset nocount on\r\ncreate procedure Um as\r\nselect 1\r\nGO\r\n"
                           "/* two */ CREATE PROCEDURE Dois as select 2\r\nGO\r\n"
                           "create procedure Tres @n int = 3 as select @n\r\nGO\r\n";
    // Records each pointer the code sets, in order.
    struct Pointers : ui::PointerService {
        std::vector<int> shown;
        void set(int pointer) override { shown.push_back(pointer); }
    };
    auto pointers = std::make_shared<Pointers>();
    {
        ui::ScopedPointerService pointerGuard(pointers);
        EXPECT_TRUE(sql_.CreateStoredProcedures(conn_, script).isNull());
    }
    EXPECT_EQ(pointers->shown, (std::vector<int>{ui::vbHourglass, ui::vbDefault})) << "the hourglass while it runs";
    EXPECT_EQ(procedures(), QStringList({"Dois", "dt_Propria", "Tres", "Um"})) << "Velha went, dt_ is not the script's";
    EXPECT_EQ(firstValue("exec Um").toInt(), 1) << "recreated";
    EXPECT_EQ(firstValue("exec Dois").toInt(), 2);
    EXPECT_EQ(firstValue("exec Tres").toInt(), 3);
    // what stood before "create" was not sent
    EXPECT_TRUE(firstValue("sp_helptext 'Um'").toString().startsWith("create procedure Um"));
    EXPECT_TRUE(firstValue("sp_helptext 'Dois'").toString().startsWith("CREATE PROCEDURE Dois"));
    EXPECT_TRUE(boxes_->entries().empty());
}

TEST_P(CSqlStructure, LineFeedsAnyCaseGoAndAFinalGoWithoutALineEnd) {
    // GOAL is a column alias, not a separator. " go " with blanks is a separator, and the last
    // "Go" ends the text without a line end.
    const QString script = "create procedure Um as\nselect 1 as\nGOAL\n go \ncreate procedure Dois as select 2\nGo";
    sql_.CreateStoredProcedures(conn_, script);
    EXPECT_EQ(procedures(), QStringList({"Dois", "Um"}));
    EXPECT_EQ(firstValue("exec Um").toInt(), 1);
    EXPECT_EQ(firstValue("exec Dois").toInt(), 2);
}

TEST_P(CSqlStructure, AFailingBatchIsSkippedAndTheNextStillCreated) {
    // Mau has syntax errors, and the second Um fails because the first Um already exists. Neither
    // failure stops Tres.
    const QString script = "create procedure Um as select 1\nGO\ncreate procedure Mau as selec 2 frm\nGO\n"
                           "create procedure Um as select 9\nGO\ncreate procedure Tres as select 3\nGO\n";
    sql_.CreateStoredProcedures(conn_, script);
    EXPECT_EQ(procedures(), QStringList({"Tres", "Um"}));
    EXPECT_EQ(firstValue("exec Um").toInt(), 1) << "the second Um failed, the first stays";
    EXPECT_EQ(firstValue("exec Tres").toInt(), 3);
}

TEST_P(CSqlStructure, AScriptThatCreatesNoProcedureDropsNone) {
    conn_->Execute("create procedure Velha as select 0", nullptr, ado::adExecuteNoRecords);
    // None of these batches creates a procedure, so Velha must survive. The create table batch
    // still runs, and the pointer ends at the default.
    for (const QString script :
         {"", "\r\nGO\r\n", "use Work\nGO\nprint 'nothing'\nGO", "create table Nova (a int)\nGO"})
        sql_.CreateStoredProcedures(conn_, script);
    EXPECT_EQ(procedures(), QStringList({"Velha"}));
    EXPECT_TRUE(sql_.SQLCheckTable(conn_, "Nova")) << "what the script does create is still run";
    EXPECT_EQ(ui::screenMousePointer(), ui::vbDefault);
}

} // namespace
