/*
 * Tests fidrelo::parseParameters and fidrelo::quoteName. A parameter string needs exactly ten
 * semicolon-separated fields: server, login, password, database, table, key column, key value,
 * source, destination and count. The password field must be empty, and server, database, table and
 * the three column fields must not be blank. quoteName wraps a name in brackets and doubles each
 * closing bracket, so the whole text stays one bracketed identifier.
 */
#include "fidrelo/FidreloJob.h"
#include <gtest/gtest.h>

using fidrelo::parseParameters;

TEST(FidreloParameters, TenFieldsGiveTheJob) {
    QString error;
    const auto job = parseParameters(
        "embedded:/s;sa;;ArdunPonto0002;empregados;Codigo;00017;impressao1;byteimpressao1;impressao1templatecount",
        error);
    ASSERT_TRUE(job) << error.toStdString();
    EXPECT_EQ(job->server, "embedded:/s");
    EXPECT_EQ(job->login, "sa");
    EXPECT_EQ(job->database, "ArdunPonto0002");
    EXPECT_EQ(job->table, "empregados");
    EXPECT_EQ(job->keyColumn, "Codigo");
    EXPECT_EQ(job->keyValue, "00017");
    EXPECT_EQ(job->sourceColumn, "impressao1");
    EXPECT_EQ(job->destinationColumn, "byteimpressao1");
    EXPECT_EQ(job->countColumn, "impressao1templatecount");

    // An empty key column and key value are accepted together and mean the job has no key.
    const auto all =
        parseParameters("srv;sa;;Vantiro0001;rp_configura;;;nacadminfir;bytenacadminfir;nacadmintemplatecount", error);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->keyColumn.isEmpty());
}

TEST(FidreloParameters, RefusesWhatCannotBeRun) {
    struct Case {
        const char* text;
        const char* errorPart;
    };
    const Case cases[] = {
        {"srv;sa;;db;t;k;1;s;d", "10 fields"},
        {"srv;sa;;db;t;k;1;s;d;c;x", "10 fields"},
        {"srv;sa;secret;db;t;k;1;s;d;c", "standard input"},
        {";sa;;db;t;k;1;s;d;c", "server"},
        {"srv;sa;;;t;k;1;s;d;c", "database"},
        {"srv;sa;;db; ;k;1;s;d;c", "table"},
        {"srv;sa;;db;t;k;1;;d;c", "source column"},
        {"srv;sa;;db;t;k;1;s;;c", "destination column"},
        {"srv;sa;;db;t;k;1;s;d;", "count column"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(parseParameters(c.text, error)) << c.text;
        EXPECT_TRUE(error.contains(c.errorPart)) << c.text << " -> " << error.toStdString();
    }
}

TEST(FidreloParameters, NamesAreBracketedWithClosingBracketsDoubled) {
    EXPECT_EQ(fidrelo::quoteName("Codigo"), "[Codigo]");
    EXPECT_EQ(fidrelo::quoteName("a]; DROP TABLE x--"), "[a]]; DROP TABLE x--]");
}
