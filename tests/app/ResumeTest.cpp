// After the run: verification of the service against the stored inventory, and the
// resume of a registration whose service connection was lost for good.
#include "SiteFixture.h"
#include "app/ServiceCheck.h"
#include "app/gui/frmConvert.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/Recordset.h"
#include <QJsonArray>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <set>
#include <tuple>

namespace {

using testsite::employee;
using Kind = Difference::Kind;
using Found = std::tuple<Kind, QString, qint32>;

// Four employees on two terminals, 00002 and 00003 on both.
demo::SiteLayout twoTerminals(quint16 port) {
    demo::SiteLayout layout;
    layout.databases.push_back(
        testsite::payrollDatabase("Vantiro0001", port, {employee(1), employee(2), employee(3), employee(4)}));
    // Each terminal also holds the administrator; users 2 and 3 are on both, so each must be
    // placed twice.
    layout.terminals = {{3, "Norte", "Porta norte", {"0000100001", "0000100002", "0000100003", demo::kAdminUserId}},
                        {7, "Sul", "Porta sul", {"0000100002", "0000100003", "0000100004", demo::kAdminUserId}}};
    layout.adminPassword = testsite::kAdminPassword;
    return layout;
}

// The administrator and its 100 built-in peers are the first 101 users added; after
// the first employee every addition loses the connection, the retry too.
const QString kDropAfterFirstEmployee = QStringLiteral("--drop-on AddUser:100000:102");

// Adds helpers that check the service against the stored inventory, in-process and through
// acconvert verify. It also adds a normaliser for comparing two services' dumps.
class ResumeTest : public testsite::SiteTest {
protected:
    ServiceCheckResult verify() {
        HeadlessView v = view();
        return checkService(v);
    }
    // A set makes order irrelevant; differences with the same kind, user and terminal collapse
    // into one entry.
    static std::set<Found> found(const ServiceCheckResult& check) {
        std::set<Found> out;
        for (const Difference& d : check.result.differences)
            out.insert({d.kind, d.userId, d.terminal});
        return out;
    }
    // `acconvert verify` on the main site: its exit code and output.
    std::pair<int, QString> verifyCommand() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SQLCMDPASSWORD", site_.saPassword());
        p.setProcessEnvironment(env);
        p.start(programFolder() + "/acconvert",
                {"verify", "-S", site_.server(), "-U", "sa", "--config", main_.config()});
        EXPECT_TRUE(p.waitForFinished(120000));
        // Standard output and error are joined, so a text check passes whichever stream carries
        // the message.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
    // The state with every list in a fixed order, so that two services can be compared.
    static QJsonObject normalised(QJsonObject state) {
        for (const QString& key : state.keys()) {
            if (!state.value(key).isArray())
                continue;
            QJsonArray items = state.value(key).toArray();
            std::vector<QJsonValue> sorted(items.begin(), items.end());
            for (QJsonValue& v : sorted)
                if (v.isObject() && v.toObject().value("users").isArray()) {
                    QJsonObject o = v.toObject();
                    QStringList users;
                    for (const QJsonValue& u : o.value("users").toArray())
                        users << u.toString();
                    users.sort();
                    o["users"] = QJsonArray::fromStringList(users);
                    v = o;
                }
            const auto text = [](const QJsonValue& v) {
                // Wrapping the value in a one-element array lets QJsonDocument serialise scalars
                // as well as objects.
                return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            };
            std::sort(sorted.begin(), sorted.end(),
                      [&](const QJsonValue& a, const QJsonValue& b) { return text(a) < text(b); });
            QJsonArray out;
            for (const QJsonValue& v : sorted)
                out.append(v);
            state[key] = out;
        }
        return state;
    }
};

TEST_F(ResumeTest, ARegistrationCutOffForGoodIsVerifiedResumedAndEndsAsACleanRun) {
    build(twoTerminals(port_), kDropAfterFirstEmployee);
    ASSERT_EQ(convert(), ConversionRun::Outcome::Finished) << trace();
    // 1 created plus 3 refused accounts for all four employees; the drop fault did not stop the
    // run from finishing.
    ASSERT_EQ(summary_.usersCreated, 1) << trace();
    ASSERT_EQ(summary_.usersRefused.size(), 3u) << trace();

    const ServiceCheckResult broken = verify();
    ASSERT_TRUE(broken.failure.isEmpty()) << broken.failure.toStdString();
    // User 1 is complete. Users 2 to 4 are missing, and so is every placement of them: 2 and 3 on
    // terminals 3 and 7, and 4 on terminal 7, eight differences in all.
    EXPECT_EQ(found(broken), (std::set<Found>{{Kind::UserMissing, "0000100002", 0},
                                              {Kind::UserMissing, "0000100003", 0},
                                              {Kind::UserMissing, "0000100004", 0},
                                              {Kind::NotPlaced, "0000100002", 3},
                                              {Kind::NotPlaced, "0000100003", 3},
                                              {Kind::NotPlaced, "0000100002", 7},
                                              {Kind::NotPlaced, "0000100003", 7},
                                              {Kind::NotPlaced, "0000100004", 7}}))
        << broken.result.lines().join('\n').toStdString();
    const auto [brokenExit, brokenText] = verifyCommand();
    // The command exits 1 while differences remain and names each missing user in its text.
    EXPECT_EQ(brokenExit, 1);
    EXPECT_TRUE(brokenText.contains("user 0000100004 is not on the service")) << brokenText.toStdString();

    main_.restartServiceWithoutFaults();
    // Only log lines after this count belong to the resume.
    const int logBefore = static_cast<int>(main_.logTexts().size());
    ASSERT_EQ(convert(true), ConversionRun::Outcome::Finished) << trace();
    const QStringList resumed = main_.logTexts().mid(logBefore);
    QStringList created;
    for (const QString& line : resumed)
        if (line.startsWith("Criando Utilizador ") || line.startsWith("Actualizando Utilizador "))
            created << line;
    EXPECT_EQ(created, (QStringList{"Criando Utilizador 0000100002", "Criando Utilizador 0000100003",
                                    "Criando Utilizador 0000100004"}))
        << "the complete user is not touched";
    EXPECT_FALSE(resumed.contains("Enroll terminal 3")) << "enrolled terminals keep their users";
    // User 4 is placed on terminal 7, its only terminal; user 1 was already on terminal 3 and is
    // not inserted again.
    EXPECT_TRUE(resumed.contains("Inserindo Utilizador 0000100004 no terminal 7"));
    EXPECT_FALSE(resumed.contains("Inserindo Utilizador 0000100001 no terminal 3"));

    const ServiceCheckResult repaired = verify();
    EXPECT_TRUE(repaired.passes()) << repaired.failure.toStdString()
                                   << repaired.result.lines().join('\n').toStdString();
    const auto [repairedExit, repairedText] = verifyCommand();
    EXPECT_EQ(repairedExit, 0) << repairedText.toStdString();

    // The same layout run cleanly on a site of its own.
    testsite::Site clean;
    // Settings point at the clean site's config for its run and are switched back before the main
    // site is used again.
    settings::setConfigFile(clean.config());
    clean.build(twoTerminals(clean.port()));
    ASSERT_EQ(convert(false, &clean), ConversionRun::Outcome::Finished) << trace();
    settings::setConfigFile(main_.config());
    // Once both are normalised, the resumed site must match the clean one item for item.
    EXPECT_EQ(normalised(main_.dump()), normalised(clean.dump()));
}

TEST_F(ResumeTest, VerificationCatchesAChangedBlockAMissingPlacementAndATerminalNotEnrolled) {
    build(twoTerminals(port_));
    ASSERT_EQ(convert(), ConversionRun::Outcome::Finished) << trace();
    ASSERT_TRUE(verify().passes()) << "a clean run leaves nothing to find";

    {
        auto row = site_.connect("Vantiro0001")
                       ->Execute("Select byteImpressao1, Impressao1TemplateCount From rp_emprelponto Where "
                                 "Empregado = '00001'");
        QByteArray block = row->Fields(0).Value().toByteArray();
        const auto count = static_cast<qint16>(row->Fields(1).Value().toInt());
        ASSERT_GT(count, 0);
        // XOR with 0x5A changes byte 10 of the stored template block. The copy on the service then
        // differs from the inventory while the template count stays the same.
        block[10] = static_cast<char>(block[10] ^ 0x5A);
        acserver::cAcServer server;
        // The changes go straight to the service as the administrator, outside any conversion.
        ASSERT_TRUE(server.AM_ConnectToServer(0, "127.0.0.1", port_));
        ASSERT_TRUE(server.AM_CheckAdmin(RunContext::AdminID, testsite::kAdminPassword, false));
        ASSERT_EQ(server.User_UpdateUser("0000100001", "Empregado 1", "1001", {}, block, count, "12", "301",
                                         "Empregado 1", 2, 0),
                  std::optional<bool>(true));
        // Removing user 3 from terminal 7 and deleting terminal 3 give the other two differences;
        // the terminal difference carries an empty user ID.
        ASSERT_TRUE(server.User_RemoveTerminalUser("0000100003", 7));
        ASSERT_TRUE(server.Terminal_DeleteTerminal(3));
        server.AM_Disconnect();
    }
    const ServiceCheckResult check = verify();
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    EXPECT_EQ(found(check), (std::set<Found>{{Kind::BlockDiffers, "0000100001", 0},
                                             {Kind::NotPlaced, "0000100003", 7},
                                             {Kind::TerminalNotEnrolled, "", 3}}))
        << check.result.lines().join('\n').toStdString();
    EXPECT_FALSE(check.passes());

    // The resume puts back exactly that.
    ASSERT_EQ(convert(true), ConversionRun::Outcome::Finished) << trace();
    // verify() runs a second time only to build the failure message.
    EXPECT_TRUE(verify().passes()) << verify().result.lines().join('\n').toStdString();
}

TEST_F(ResumeTest, TheFormsConvertResumesARunThatEndedAfterItsSwitchOver) {
    // The service refuses the run's administrator: the run ends in its registration.
    build(twoTerminals(port_), "--refuse-user 9999999999:0x30010203");
    // Ended, not Finished: the service refuses the administrator, so the run stops at that login.
    ASSERT_EQ(convert(), ConversionRun::Outcome::Ended) << trace();
    ASSERT_TRUE(summary_.endedAt.startsWith("the administrator's login on the service")) << trace();

    main_.restartServiceWithoutFaults();
    frmConvert form;
    form.fill(site_.server(), "sa", site_.saPassword());
    form.run().setReaderCheck([] { return true; });
    form.show();
    // With a stored registration the button resumes it, so the terminals are fetched from the
    // application only once.
    QTest::mouseClick(form.findChild<QPushButton*>("cmdConverter"), Qt::LeftButton);
    ASSERT_EQ(form.run().lastOutcome(), ConversionRun::Outcome::Finished) << trace();
    const QStringList log = main_.logTexts();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Retoma do Registo da Conversão 1"))) << log.join('\n').toStdString();
    EXPECT_EQ(log.count("Início GetTerminais"), 1) << "the application is not asked again";
    EXPECT_TRUE(verify().passes()) << verify().result.lines().join('\n').toStdString();

    // Finished now: the next press is a whole run again, which stops at the inventory.
    QTest::mouseClick(form.findChild<QPushButton*>("cmdConverter"), Qt::LeftButton);
    EXPECT_EQ(form.run().lastOutcome(), ConversionRun::Outcome::Ended);
    EXPECT_EQ(form.run().summary().endedAt, "the inventory");
}

TEST_F(ResumeTest, WithoutAStoredInventoryThereIsNothingToVerifyOrResume) {
    // The site is built but never converted, so no inventory exists. verify reports a failure, and
    // a resume ends at once with a reason in endedAt.
    build(twoTerminals(port_));
    const ServiceCheckResult check = verify();
    EXPECT_FALSE(check.failure.isEmpty());
    EXPECT_FALSE(check.passes());
    EXPECT_EQ(convert(true), ConversionRun::Outcome::Ended);
    EXPECT_FALSE(summary_.endedAt.isEmpty());
}

} // namespace
