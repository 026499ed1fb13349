#include "acserver/cAcServer.h"
#include "platform/core/Settings.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace acserver;

TEST(ServerUserName, ShortenedOnlyPastTwentyNineCharacters) {
    struct Case {
        QString name;
        QString sent;
    };
    const QString exactly29 = "Maria da Conceicao Fernandes "; // 29 with the blank
    const Case cases[] = {
        {"", ""},
        {"Ana", "Ana"},
        {exactly29, exactly29},
        {"Maria da Conceicao Fernandes X", "Maria X"},                              // 30
        {"Joao Carlos Pedro Miguel Antonio Silva", "Joao Silva"},                   // six words: first and sixth
        {"  Joao   Carlos  Pedro Miguel Antonio  Silva  ", "Joao Silva"},           // blanks around and between
        {QString(30, 'x'), QString(29, 'x')},                                       // one long word is cut
        {"Abcdefghijklmnopqrstu Vwxyzabcdefghij", "Abcdefghijklmnopqrstu Vwxyzab"}, // still too long: cut
        {"\tJoao Carlos Pedro Miguel Antonio Silva\t", "\tJoao Silva\t"},           // a tab is no blank
    };
    for (const Case& c : cases)
        EXPECT_EQ(serverUserName(c.name), c.sent) << c.name.toStdString();
}

TEST(CardNumber, TwoPartsMakeOneNumberAndABlankPartMakesNone) {
    struct Case {
        const char* rf1;
        const char* rf2;
        const char* card;
    };
    const Case cases[] = {
        {"1", "5", "16777221"},
        {"0", "5", "5"},
        {" 2 ", "0", "33554432"},
        {"1", " ", ""},
        {"", "5", ""},
        {"abc", "5", "5"},         // a part that does not start with a number counts 0
        {"\t", "5", "5"},          // a tab is not a blank part
        {"\t1", "5", "5"},         // nor a blank to ignore before the number
        {"12x", "3", "201326595"}, // only the number at the start counts
        {"1 0", "1", "167772161"}, // blanks inside are ignored
        {"255", "16777215", "4294967295"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardNumber(c.rf1, c.rf2), QString(c.card)) << c.rf1 << "/" << c.rf2;
}

namespace {
// Each test reads its own empty settings file.
class BuiltInAdministrators : public ::testing::Test {
protected:
    void SetUp() override { settings::setConfigFile(dir.filePath("acconvert.ini")); }
    void TearDown() override { settings::setConfigFile(dir.filePath("none.ini")); }
    QTemporaryDir dir;
};
} // namespace

TEST_F(BuiltInAdministrators, IDsNameAndPasswordsFollowTheEntryNumber) {
    cAcServer s;
    const CCTotalizador& admins = s.BuiltInAdministrators();
    ASSERT_EQ(admins.Count(), 100);
    EXPECT_EQ(admins.Item(1)->Codigo, "9999999000");
    EXPECT_EQ(admins.Item(1)->Afecta, "0000");
    EXPECT_EQ(admins.Item(100)->Codigo, "9999999099");
    EXPECT_EQ(admins.Item(100)->Afecta, "0099");
    EXPECT_EQ(admins.Item(42)->Descricao, "Administrador Nitgen");
    EXPECT_EQ(admins.TotalVertical(1), Currency());
}

TEST_F(BuiltInAdministrators, ThePasswordRuleComesFromTheSettings) {
    EXPECT_EQ(builtInAdminPassword(7), "0007");
    settings::setValue("AcServer/BuiltInAdminPassword", "Site-##-x");
    EXPECT_EQ(builtInAdminPassword(7), "Site-07-x");
    EXPECT_EQ(builtInAdminPassword(99), "Site-99-x");
    settings::setValue("AcServer/BuiltInAdminPassword", "fixed");
    EXPECT_EQ(builtInAdminPassword(3), "fixed");
}

TEST_F(BuiltInAdministrators, AnEmptyPasswordRuleMeansTheDefault) {
    settings::setValue("AcServer/BuiltInAdminPassword", "");
    EXPECT_EQ(builtInAdminPassword(7), "0007");
    EXPECT_EQ(cAcServer().BuiltInAdministrators().Item(100)->Afecta, "0099");
}
