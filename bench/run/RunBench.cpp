// The whole run over a generated site (default 2,000 employees in four databases, 20
// terminals, each user on one to three): wall time, its share per stage, time per
// employee and peak memory. Waits take no time (TimeScale 0); fidrelo starts once per
// employee as in production. With --odbc every statement (the run's, fidrelo's, the
// service's) goes through acsqld, unixODBC and FreeTDS, as at a real site.
// Usage: run_bench [--odbc] [EMPLOYEES [DATABASES [TERMINALS]]]
#include "GeneratedSite.h"
#include "app/ConversionRun.h"
#include "app/ProcessLauncher.h"
#include "app/SiteAccessServer.h"
#include "app/SiteSqlServer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Marks the moment each stage's first caption shows.
class TimingView : public ConvertView {
public:
    // The clock starts here, so every mark and elapsed() count nanoseconds since the view was
    // built.
    TimingView(QString server, QString password) : server_(std::move(server)), password_(std::move(password)) {
        clock_.start();
    }
    QString sqlServerText() const override { return server_; }
    QString sqlLoginText() const override { return "sa"; }
    QString sqlPasswordText() const override { return password_; }
    bool remoteService() const override { return false; }
    // A caption's prefix picks its stage; a mark is added only when that stage differs from the
    // last one, so repeated captions of one stage keep its first time and consecutive "Registando
    // Utilizadores" and "Criando" captions merge into one "users created" mark.
    void setProgress(const QString& caption, int, int) override {
        for (const auto& [prefix, stage] : kStages)
            if (caption.startsWith(QString::fromUtf8(prefix)) && (marks.empty() || marks.back().first != stage))
                marks.emplace_back(stage, clock_.nsecsElapsed());
    }
    void showAccessServer(const QString&, const QString&, const QString&) override {}
    void setConvertEnabled(bool) override {}
    // Every confirmation is granted, so the run never stops for an operator.
    bool operatorConfirms(const QString&, const QString&) override { return true; }
    void showSummary(const QStringList& lines) override { summary = lines; }

    // Stage label and the nanoseconds at which it first showed, in the order seen.
    std::vector<std::pair<const char*, qint64>> marks;
    QStringList summary;
    qint64 elapsed() const { return clock_.nsecsElapsed(); }

private:
    static constexpr std::pair<const char*, const char*> kStages[] = {
        {"Convertendo", "source pass (columns, fidrelo per employee)"},
        {"Recolhendo", "inventory"},
        {"Configurando", "switch-over and administrators"},
        {"Registando Terminais", "terminals"},
        {"Registando Utilizadores", "users created"},
        {"Criando", "users created"},
        {"Inserindo", "placements"},
        {"Terminado!", "finish"},
    };
    QString server_, password_;
    QElapsedTimer clock_;
};

// Peak resident size as getrusage reports it (kibibytes on Linux); with RUSAGE_CHILDREN it is the
// largest waited-for child.
long peakKiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // --odbc may stand anywhere; removing it leaves only the positional counts.
    const bool odbc = args.removeAll("--odbc") > 0;
    const int employees = args.size() > 0 ? args[0].toInt() : 2000;
    const int databases = args.size() > 1 ? args[1].toInt() : 4;
    const int terminals = args.size() > 2 ? args[2].toInt() : 20;
    GeneratedSite site;
    if (!site.build(employees, databases, terminals))
        return 1;
    demo::SiteSqlServer sqlServer(site.dir.path(), programFolder() + "/acsqld");
    // The embedded server by default; with --odbc both the run and the access server use acsqld's
    // name instead.
    QString runServer = site.server;
    QString why;
    if (odbc) {
        if (!sqlServer.start(&why)) {
            std::fprintf(stderr, "%s\n", why.toUtf8().constData());
            return 1;
        }
        runServer = sqlServer.serverName();
    }
    demo::SiteAccessServer access(site.dir.path(), programFolder() + "/acserver-sim");
    access.configure(site.port, demo::simulatorSeed(site.layout), site.password, site.config,
                     odbc ? runServer : QString());
    if (!access.startApplication(&why)) {
        std::fprintf(stderr, "%s\n", why.toUtf8().constData());
        return 1;
    }
    // Taken after the site is built and the servers started, so the run's own growth shows against
    // it.
    const long baseline = peakKiB(RUSAGE_SELF);

    TimingView view(runServer, site.password);
    ConversionRun run(view);
    run.setReaderCheck([] { return true; });
    // Start and end come from the view's clock, so the total leaves out all setup.
    const qint64 start = view.elapsed();
    const auto outcome = run.Convert();
    const qint64 finished = view.elapsed();
    const qint64 total = finished - start;
    access.stopAll();

    std::printf("\n%d employees, %d databases, %d terminals, %s: %s\n", employees, databases, terminals,
                odbc ? "through ODBC and acsqld" : "embedded provider",
                outcome == ConversionRun::Outcome::Finished ? "finished" : "ENDED EARLY");
    std::printf("wall time          %9.3f s\n", total / 1e9);
    std::printf("per employee       %9.3f ms\n", total / 1e6 / std::max(1, employees));
    for (std::size_t i = 0; i < view.marks.size(); ++i) {
        // Each stage lasts until the next mark, the last one until the run finished; marks at 1 s
        // and 5 s with the end at 6 s give spans of 4 s and 1 s.
        const qint64 end = i + 1 < view.marks.size() ? view.marks[i + 1].second : finished;
        const qint64 span = end - view.marks[i].second;
        std::printf("  %-46s %9.3f s  %5.1f %%\n", view.marks[i].first, span / 1e9, 100.0 * span / total);
    }
    // Kibibytes divided by 1024 give the megabytes printed.
    std::printf("peak memory        %9.1f MB (acconvert; %.1f MB before the run)\n", peakKiB(RUSAGE_SELF) / 1024.0,
                baseline / 1024.0);
    std::printf("largest child      %9.1f MB (fidrelo, simulator commands)\n", peakKiB(RUSAGE_CHILDREN) / 1024.0);
    for (const QString& line : view.summary)
        std::printf("%s\n", line.toUtf8().constData());
    // Exit status 0 only when the run finished.
    return outcome == ConversionRun::Outcome::Finished ? 0 : 1;
}
