// Encryption as PRELOGIN negotiates it: login-only TLS by default, all of the
// connection when the client or the server asks for it, and refusals.
#include "TdsTestSupport.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include <QDir>
#include <QProcess>

using namespace ado;
using tdstest::errorOf;

namespace {

// Opens a connection with the given FreeTDS Encryption attribute ("" = FreeTDS's default, request).
ConnectionPtr openWith(const testsupport::SqlServerProcess& server, const QString& encryption) {
    // Each call rewrites the shared Odbc/Attributes setting in the test's own settings file, so it
    // applies to whichever connection is opened next; an empty encryption leaves the Encryption
    // key out rather than writing an empty value.
    settings::setValue("Odbc/Attributes", "TDS_Version=7.4;ClientCharset=UTF-8" +
                                              (encryption.isEmpty() ? QString() : ";Encryption=" + encryption));
    auto conn = Connection::create();
    // The ten-second login limit keeps a stalled handshake from hanging the test; the refusals
    // checked below must surface as an Exception from Open.
    conn->setConnectionTimeout(10);
    conn->Open(server.connectionString(), {}, server.site().saPassword());
    return conn;
}

// Works on a connection across several TLS records each way, and survives an ATTENTION.
void exercise(const ConnectionPtr& conn) {
    // 70000 bytes is more than one TLS record can carry (16384 bytes of plaintext at most), so
    // this round trip spans several records in each direction.
    const QByteArray blob(70000, 'z');
    Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandText("Select ? As b");
    cmd.appendParameter(cmd.CreateParameter("b", adLongVarBinary, adParamInput, blob.size(), blob));
    EXPECT_EQ(cmd.Execute()->Fields("b").Value().toByteArray(), blob);
    // The static counter gives every call a new table name (Nums1, Nums2, ...), because exercise
    // runs several times against the same server and Create Table would fail on a name already
    // taken.
    static int tables = 0;
    const QString t = "Nums" + QString::number(++tables);
    conn->Execute("Create Table " + t + " (i int); Insert Into " + t + " Values (1); Insert Into " + t +
                      " Values (2); Insert Into " + t + " Values (3); Insert Into " + t + " Values (4)",
                  nullptr, adExecuteNoRecords);
    QStringList from;
    // Sixteen aliases, a to p, of the four-row table make a cross join of 4^16 rows.
    for (char c = 'a'; c <= 'p'; ++c)
        from << t + ' ' + c;
    conn->setCommandTimeout(1);
    // 4^16 combinations: only the ATTENTION sent at the time-out ends it.
    EXPECT_EQ(errorOf([&] { conn->Execute("Select Count(*) As n From " + from.join(", ")); }).number, errc::Timeout);
    // The limit goes back up so the follow-up query is not cut short; its answer shows the
    // connection is still usable after the cancelled one.
    conn->setCommandTimeout(30);
    EXPECT_EQ(conn->Execute("Select 7 As n")->Fields("n").Value().toInt(), 7);
}

// Starts acsqld with switches of a test's own.
struct Started {
    // A constructor cannot use ASSERT, so a failed start only records a failure and leaves ok
    // false; each test must check ok before using the server.
    explicit Started(QStringList args) : server(std::move(args)) {
        QString error;
        ok = server.start(&error);
        if (!ok)
            ADD_FAILURE() << error.toStdString();
    }
    // Declared before server, so the test's ODBC settings exist while the server runs and outlive
    // it.
    tdstest::OdbcSettings settings;
    testsupport::SqlServerProcess server;
    bool ok = false;
};

} // namespace

TEST(TdsTls, ClientsGetTheEncryptionTheyAskFor) {
    Started s({});
    ASSERT_TRUE(s.ok);
    // One connection per encryption value against a server started with no switches; SCOPED_TRACE
    // tags any failure with the value in use.
    for (const QString& encryption : {QString(), QString("off"), QString("require")}) {
        SCOPED_TRACE(encryption.toStdString());
        ConnectionPtr conn;
        ASSERT_NO_THROW(conn = openWith(s.server, encryption));
        exercise(conn);
    }
}

TEST(TdsTls, ForcedEncryptionServesOnlyTlsClients) {
    Started s({"--force-encryption"});
    ASSERT_TRUE(s.ok);
    exercise(openWith(s.server, "request"));
    exercise(openWith(s.server, "require"));
    // The refused client's failure must come out of Open as an Exception.
    EXPECT_THROW(openWith(s.server, "off"), Exception);
    // The refused client did not disturb the others.
    EXPECT_EQ(openWith(s.server, {})->Execute("Select 1 As one")->Fields("one").Value().toInt(), 1);
}

TEST(TdsTls, WithoutEncryptionAClientThatRequiresItIsRefused) {
    Started s({"--no-encryption"});
    ASSERT_TRUE(s.ok);
    exercise(openWith(s.server, {}));
    EXPECT_THROW(openWith(s.server, "require"), Exception);
}

TEST(TdsTls, ACertificateOfOurOwnIsUsedAndABadOneRefused) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                              "/CN=test-acsqld", "-days", "2", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    {
        Started s({"--cert", cert, "--key", key});
        ASSERT_TRUE(s.ok);
        exercise(openWith(s.server, "require"));
    }
    // The key file is given as the certificate and the certificate file as the key, so start must
    // fail, with an error text that names the certificate.
    testsupport::SqlServerProcess wrong({"--cert", key, "--key", cert});
    QString error;
    EXPECT_FALSE(wrong.start(&error));
    EXPECT_TRUE(error.contains("certificate")) << error.toStdString();
}
