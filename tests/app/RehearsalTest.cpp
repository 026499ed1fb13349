// The rehearsal over a site seeded with every kind of finding: each one reported
// once, and nothing changed anywhere (the site's files and the simulator's state).
#include "app/Rehearsal.h"
#include "SiteFixture.h"
#include "app/gui/frmConvert.h"
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <set>

namespace {

using testsite::employee;

// Adds two snapshots of the site taken before and after a rehearsal: file digests and the
// simulator's dump. Equal snapshots show that nothing was written.
class RehearsalTest : public testsite::SiteTest {
protected:
    // Every file of the site but SQLite's shared-memory index, by name, with its digest.
    std::map<QString, QByteArray> siteFiles() const {
        std::map<QString, QByteArray> files;
        // QDir::Hidden also takes dot files, and subdirectories are walked.
        QDirIterator it(site_.dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The WAL index and the session registry are the server's running state, not data.
            if (path.endsWith("-shm") || QFileInfo(path).fileName().startsWith("sessions."))
                continue;
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            // SHA-256 of the whole content, keyed by full path, so a changed, added or removed
            // file each makes the maps differ.
            files[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        return files;
    }
    QByteArray applicationState() {
        // Dumps the simulator's application state from the site's seed file; a nonzero exit is
        // reported but the output is still returned.
        const auto r = testsupport::SimulatorProcess::run(
            {"dump", "--mode", "app", "--seed", site_.dir() + "/acserver-seed.json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out.toUtf8();
    }
};

// One of each finding: a database whose server does not answer, a refused template,
// no template, a card held twice, a long name, privilege 3, a missing database and
// employee, an ID out of the layout and a terminal without a name (the simulator's
// seed cannot hold a terminal 0; that check is tested on its own below).
demo::SiteLayout seededLayout(quint16 port) {
    std::vector<demo::Employee> staff;
    // Employees 17 to 22 fill staff[0] to staff[5], so staff[1] has code 18 and shows up as
    // subject 0000100018.
    for (int n = 17; n <= 22; ++n)
        staff.push_back(employee(n));
    QString& damaged = staff[1].templateText;
    // Flips the last character between '0' and '1', so the template differs from the valid one in
    // exactly one character whatever it ended with.
    damaged[damaged.size() - 1] = damaged.back() == u'0' ? u'1' : u'0';
    staff[2].templateText.clear();
    // Employee 20 gets employee 17's two card numbers and so becomes the second holder; the
    // finding names 20.
    staff[3].rf1 = staff[0].rf1;
    staff[3].rf2 = staff[0].rf2;
    staff[4].name = QString::fromUtf8("Maria da Conceição Albuquerque Figueiredo Santos");
    staff[5].privilege = 3;

    // First in the server's order, so the working database's settings are the ones kept.
    demo::SourceDatabase silent = testsite::payrollDatabase("ArdunPonto0002", demo::SiteAccessServer::freePort(), {});
    silent.kind = demo::DatabaseKind::TimeAttendance;
    demo::SiteLayout layout;
    layout.databases.push_back(silent);
    layout.databases.push_back(testsite::payrollDatabase("Vantiro0001", port, staff));
    QStringList onEntrance;
    for (const demo::Employee& e : staff)
        onEntrance << "00001" + e.code;
    // These names are placed on terminal 7: 0000900001 names no database, 0000199999 names no
    // employee, and 00-0100017 does not fit the ID layout.
    onEntrance << "0000900001"
               << "0000199999"
               << "00-0100017" << demo::kAdminUserId;
    // Terminal 9 has an empty name, which terminalRefusal rejects; it holds only the
    // administrator.
    layout.terminals = {{7, "Entrada", "Porta principal", onEntrance}, {9, "", "Sem nome", {demo::kAdminUserId}}};
    layout.adminPassword = testsite::kAdminPassword;
    return layout;
}

TEST_F(RehearsalTest, ReportsEachFindingOnceAndChangesNothing) {
    build(seededLayout(port_));
    const auto filesBefore = siteFiles();
    const QByteArray appBefore = applicationState();

    HeadlessView v = view();
    Rehearsal rehearsal(v);
    // A reader check that always succeeds keeps the run from stopping at no-reader.
    rehearsal.setReaderCheck([] { return true; });
    const RehearsalReport report = rehearsal.run();

    // A multiset, so a finding reported twice shows up as an extra entry instead of merging.
    std::multiset<std::pair<QString, QString>> found;
    for (const Finding& f : report.findings)
        found.insert({f.code(), f.subject});
    const std::multiset<std::pair<QString, QString>> expected = {
        {"database-refused", "ArdunPonto0002"},
        {"template-refused", "0000100018"},
        {"no-template", "0000100019"},
        {"duplicate-card", "0000100020"},
        {"long-name", "0000100021"},
        {"privilege", "0000100022"},
        {"missing-database", "0000900001"},
        {"missing-employee", "0000199999"},
        {"id-layout", "00-0100017"},
        {"terminal-refused", "9"},
    };
    EXPECT_EQ(found, expected) << report.table().join('\n').toStdString() << trace();

    ASSERT_EQ(report.databases.size(), 2u);
    EXPECT_FALSE(report.databases[0].qualifies);
    EXPECT_TRUE(report.databases[0].why.contains("does not answer")) << report.databases[0].why.toStdString();
    EXPECT_TRUE(report.databases[1].qualifies);
    EXPECT_EQ(report.terminals, 2);
    EXPECT_EQ(report.users, 6) << "the six employees; the missing ones and the ID out of the layout are left out";
    EXPECT_EQ(report.employeesChecked, 6);
    // Ten findings, three of them notes, leave seven failures; passes() is therefore false, and
    // the JSON and form tests expect the same 7.
    EXPECT_FALSE(report.passes());
    EXPECT_EQ(report.notes(), 3) << "no template, long name and privilege only change what is registered";
    for (const Finding& f : report.findings) {
        if (f.code() == "template-refused" || f.code() == "duplicate-card") {
            EXPECT_FALSE(f.detail.isEmpty()) << "a refusal carries its reason";
        }
    }
    // No printed line may carry the administrator's or the sa password.
    for (const QString& line : report.table())
        EXPECT_FALSE(line.contains(testsite::kAdminPassword) || line.contains(site_.saPassword()));

    // Repeating both snapshots after the run shows the rehearsal left the files and the simulator
    // state as they were.
    EXPECT_EQ(siteFiles(), filesBefore) << "no database, column, row or file changed";
    EXPECT_EQ(applicationState(), appBefore);
}

TEST_F(RehearsalTest, TheCommandWritesTheSameFindingsAsJsonAndFailsOnThem) {
    build(seededLayout(port_));
    const QString json = site_.dir() + "/findings.json";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SQLCMDPASSWORD", site_.saPassword());
    env.insert("ACCONVERT_READER", "simulated");
    // The password comes from SQLCMDPASSWORD rather than the command line, and the reader is
    // simulated through the environment.
    p.setProcessEnvironment(env);
    p.start(programFolder() + "/acconvert",
            {"check", "-S", site_.server(), "-U", "sa", "--json", json, "--config", main_.config()});
    // waitForFinished takes milliseconds: 120000 is two minutes.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Exit code 1 signals that findings were made.
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("duplicate-card")) << out.toStdString();

    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    std::multiset<QString> kinds;
    for (const QJsonValue& f : root.value("findings").toArray())
        kinds.insert(f.toObject().value("kind").toString());
    EXPECT_EQ(kinds.count("terminal-refused"), 1u);
    EXPECT_EQ(kinds.count("template-refused"), 1u);
    // 10 findings, 7 of them failures, match the in-process rehearsal over the same layout.
    EXPECT_EQ(kinds.size(), 10u) << QJsonDocument(root).toJson().toStdString();
    EXPECT_EQ(root.value("failures").toInt(), 7);
}

TEST_F(RehearsalTest, AClearSiteGivesNoFindingAndPasses) {
    demo::SiteLayout layout;
    // Two employees, both placed on terminal 3 with the administrator, leave nothing to report.
    layout.databases.push_back(testsite::payrollDatabase("Vantiro0001", port_, {employee(1), employee(2)}));
    layout.terminals = {{3, "Norte", "Porta norte", {"0000100001", "0000100002", demo::kAdminUserId}}};
    layout.adminPassword = testsite::kAdminPassword;
    build(layout);
    HeadlessView v = view();
    Rehearsal rehearsal(v);
    // With the reader check failing, the report holds only no-reader, so nothing else was checked.
    rehearsal.setReaderCheck([] { return false; });
    const RehearsalReport report = rehearsal.run();
    ASSERT_EQ(report.findings.size(), 1u) << report.table().join('\n').toStdString();
    EXPECT_EQ(report.findings[0].code(), "no-reader") << "the run refuses to start without a reader";

    // The same Rehearsal is reused; its reader check can be swapped between runs.
    rehearsal.setReaderCheck([] { return true; });
    const RehearsalReport clear = rehearsal.run();
    EXPECT_TRUE(clear.findings.empty()) << clear.table().join('\n').toStdString();
    EXPECT_TRUE(clear.passes());
    EXPECT_EQ(clear.users, 2);
}

} // namespace

namespace {

TEST(TerminalRefusal, FollowsTheServiceRules) {
    const struct {
        qint32 id;
        const char* name;
        bool refused;
    } cases[] = {{0, "Zero", true}, {-3, "Menos", true}, {9, "", true}, {1, "Entrada", false}, {9, " ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(!terminalRefusal({c.id, c.name, {}, {}, {}}).isEmpty(), c.refused) << c.id << " '" << c.name << "'";
}

TEST_F(RehearsalTest, TheFormListsTheFindingsWithTheirCounts) {
    build(seededLayout(port_));
    frmConvert form;
    form.fill(site_.server(), "sa", site_.saPassword());
    form.rehearsal().setReaderCheck([] { return true; });
    form.show();
    // The click runs the form's rehearsal and fills lstVerificacao with one row per finding;
    // column 0 reads Falha for a failure.
    QTest::mouseClick(form.findChild<QPushButton*>("cmdVerificar"), Qt::LeftButton);
    auto* list = form.findChild<QTreeWidget*>("lstVerificacao");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 10);
    int failures = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        failures += list->topLevelItem(i)->text(0) == "Falha" ? 1 : 0;
    EXPECT_EQ(failures, 7);
    const QString counts = form.findChild<QLabel*>("lblVerificacao")->text();
    // The label opens with the counts 7 failures and 3 warnings and names the two terminals.
    EXPECT_TRUE(counts.startsWith("7 falhas, 3 avisos")) << counts.toStdString();
    EXPECT_TRUE(counts.contains("2 terminais")) << counts.toStdString();
    // Findings do not disable the convert button.
    EXPECT_TRUE(form.findChild<QPushButton*>("cmdConverter")->isEnabled());
}

} // namespace
