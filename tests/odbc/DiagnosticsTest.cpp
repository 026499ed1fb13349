/*
 * Tests how ODBC diagnostic records become one ado::Error. stripDriverPrefixes drops the bracketed
 * driver names in front of the server's own text. chooseError picks the record that explains a
 * failure in the given Phase and maps states without a native number to ado error codes.
 * withConnectionHint appends a remedy for known connection failures, worded from the server name.
 */
#include "platform/ado/odbc/OdbcDiagnostics.h"
#include <gtest/gtest.h>

using namespace ado::odbc;

TEST(StripDriverPrefixes, LeavesTheServersOwnWords) {
    // Only the bracketed tags at the start, with the blank after them, are removed. Brackets later
    // in the text, or one never closed, stay.
    EXPECT_EQ(stripDriverPrefixes("[FreeTDS][SQL Server]Login failed for user 'x'."), "Login failed for user 'x'.");
    EXPECT_EQ(stripDriverPrefixes("[unixODBC][FreeTDS][SQL Server] Invalid object name 'T'."),
              "Invalid object name 'T'.");
    EXPECT_EQ(stripDriverPrefixes("Invalid column name '[x]'."), "Invalid column name '[x]'.");
    EXPECT_EQ(stripDriverPrefixes("[broken"), "[broken");
}

TEST(ChooseError, PicksTheRecordThatExplainsTheFailure) {
    struct Case {
        const char* what;
        std::vector<DiagRecord> records;
        Phase phase;
        qint32 number;
        QString text;
    };
    // Records are listed in driver order. 4060 wins over 18456 wherever it stands, and a 01000
    // record is skipped when a real error follows. When the error record has number 0, a numbered
    // 01000 record gives the reason. HYT00 becomes Timeout with a query or login text chosen by
    // phase. A lone 08001 without a number becomes NetworkError and keeps its text.
    const std::vector<Case> cases = {
        {"login failed",
         {{"42000", 18456, "[FreeTDS][SQL Server]Login failed for user 'x'."}},
         Phase::Login,
         18456,
         "Login failed for user 'x'."},
        {"4060 even when listed after 18456",
         {{"42000", 18456, "[FreeTDS][SQL Server]Login failed for user 'sa'."},
          {"42000", 4060, "[FreeTDS][SQL Server]Cannot open database \"X\" requested by the login. The login failed."}},
         Phase::Login,
         4060,
         "Cannot open database \"X\" requested by the login. The login failed."},
        {"informational records are skipped",
         {{"01000", 5701, "[FreeTDS][SQL Server]Changed database context to 'shop'."},
          {"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'T'."}},
         Phase::Statement,
         208,
         "Invalid object name 'T'."},
        {"query time-out",
         {{"HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"}, {"HY008", 0, "Operation was cancelled"}},
         Phase::Statement,
         ado::errc::Timeout,
         "Query timeout expired"},
        {"login time-out",
         {{"HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"}},
         Phase::Login,
         ado::errc::Timeout,
         "Login timeout expired"},
        {"driver number of a refused connection",
         {{"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"},
          {"08S01", 20009, "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"}},
         Phase::Login,
         20009,
         "Unable to connect: Adaptive Server is unavailable or does not exist"},
        {"reason of a dropped login given as information",
         {{"S1000", 0, "[FreeTDS][SQL Server]Unable to connect to data source"},
          {"01000", 20017, "[FreeTDS][SQL Server]Unexpected EOF from the server"},
          {"01000", 20002, "[FreeTDS][SQL Server]Adaptive Server connection failed"}},
         Phase::Login,
         20017,
         "Unexpected EOF from the server"},
        {"network state without a number",
         {{"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"}},
         Phase::Login,
         ado::errc::NetworkError,
         "Unable to connect to data source"},
    };
    for (const auto& c : cases) {
        const ado::Error e = chooseError(c.records, c.phase);
        EXPECT_EQ(e.number, c.number) << c.what;
        EXPECT_EQ(e.description, c.text) << c.what;
    }
}

TEST(ConnectionHint, NamesTheLikelyCauseAndTheRemedy) {
    struct Case {
        qint32 number;
        QString server;
        QString mustSay; // empty: the message is left as the driver gave it
    };
    // A plain host gets the TCP/IP hint, and an explicit port names the host that was tried. An
    // instance without a port points at UDP port 1434, an unresolved name is named, and 20002 or
    // 20017 suggest Encryption=require. Login and database errors get no hint.
    const std::vector<Case> cases = {
        {20009, "dbhost", "TCP/IP protocol is enabled"},
        {20009, "dbhost,1433", "Nothing accepted the connection on dbhost"},
        {20009, "dbhost\\SQLEXPRESS", "UDP port 1434"},
        {20009, "tcp:dbhost\\SQLEXPRESS,50123", "Nothing accepted the connection on dbhost"},
        {20013, "no-such-host", "The name no-such-host could not be resolved"},
        {20002, "dbhost", "Encryption=require"},
        {20017, "dbhost", "Encryption=require"},
        {18456, "dbhost", ""},
        {4060, "dbhost", ""},
    };
    for (const auto& c : cases) {
        // Every error starts from the same driver text and state 08001. The hint goes after that
        // text and the number is kept.
        const ado::Error e = withConnectionHint({c.number, "Driver text.", "08001"}, c.server);
        EXPECT_EQ(e.number, c.number);
        EXPECT_TRUE(e.description.startsWith("Driver text.")) << "the driver's own words stay first";
        if (c.mustSay.isEmpty())
            EXPECT_EQ(e.description, "Driver text.") << c.number;
        else
            EXPECT_TRUE(e.description.contains(c.mustSay))
                << c.server.toStdString() << ": " << e.description.toStdString();
    }
}
