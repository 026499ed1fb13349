// The rehearsal and the verification of a generated site (default 2,000 employees in
// four databases, 20 terminals) beside the run itself: wall time of each, the
// rehearsal per employee and the verification per user. Waits take no time
// (TimeScale 0); the embedded provider throughout.
// Usage: check_bench [EMPLOYEES [DATABASES [TERMINALS]]]
#include "GeneratedSite.h"
#include "app/ConversionRun.h"
#include "app/HeadlessView.h"
#include "app/ProcessLauncher.h"
#include "app/Rehearsal.h"
#include "app/ServiceCheck.h"
#include "app/SiteAccessServer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// Wall time of one call of body, in seconds from the clock's nanoseconds.
template <class Body> double seconds(Body&& body) {
    QElapsedTimer clock;
    clock.start();
    body();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Missing arguments take the defaults; a non-numeric one becomes 0, which the per-item
    // divisions below guard with std::max(1, ...).
    const int employees = args.size() > 0 ? args[0].toInt() : 2000;
    const int databases = args.size() > 1 ? args[1].toInt() : 4;
    const int terminals = args.size() > 2 ? args[2].toInt() : 20;
    GeneratedSite site;
    // build has already printed the reason.
    if (!site.build(employees, databases, terminals))
        return 1;
    demo::SiteAccessServer access(site.dir.path(), programFolder() + "/acserver-sim");
    // The access server simulator is seeded from the same generated layout, so the terminals it
    // reports match the site's databases.
    access.configure(site.port, demo::simulatorSeed(site.layout), site.password, site.config);
    QString why;
    if (!access.startApplication(&why)) {
        std::fprintf(stderr, "%s\n", why.toUtf8().constData());
        return 1;
    }
    HeadlessView view(site.server, "sa", site.password, false, [](const QString&) {});

    RehearsalReport report;
    // Rehearsal, run and verification are timed in this order: the rehearsal sees the site before
    // conversion and the verification checks what the run left.
    const double rehearsal = seconds([&] {
        Rehearsal r(view);
        // The reader check always reports success.
        r.setReaderCheck([] { return true; });
        report = r.run();
    });
    ConversionRun::Outcome outcome = ConversionRun::Outcome::NotRun;
    const double run = seconds([&] {
        ConversionRun r(view);
        r.setReaderCheck([] { return true; });
        outcome = r.Convert();
    });
    ServiceCheckResult check;
    const double verification = seconds([&] { check = checkService(view); });
    // The simulator stays up until the verification has finished with it.
    access.stopAll();

    const int users = check.result.usersChecked;
    std::printf("\n%d employees, %d databases, %d terminals, embedded provider\n", employees, databases, terminals);
    // Per-employee time is milliseconds over employees; 4 s for 2,000 employees prints 2.000 ms.
    std::printf("rehearsal     %9.3f s  %7.3f ms per employee  (%d templates checked, %d findings)\n", rehearsal,
                rehearsal * 1e3 / std::max(1, employees), report.employeesChecked,
                static_cast<int>(report.findings.size()));
    std::printf("run           %9.3f s  %7.3f ms per employee  (%s)\n", run, run * 1e3 / std::max(1, employees),
                outcome == ConversionRun::Outcome::Finished ? "finished" : "ENDED EARLY");
    std::printf("verification  %9.3f s  %7.3f ms per user      (%d users, %d terminals, %d differences%s)\n",
                verification, verification * 1e3 / std::max(1, users), users, check.result.terminalsChecked,
                static_cast<int>(check.result.differences.size()),
                check.failure.isEmpty() ? "" : qPrintable(", failed: " + check.failure));
    // Exit status 0 needs all three: a finished run, a passing verification and a passing
    // rehearsal report.
    return outcome == ConversionRun::Outcome::Finished && check.passes() && report.passes() ? 0 : 1;
}
