// The list-view binding on 10,000 rows of six columns of an embedded site:
//   listview_bench      (offscreen unless QT_QPA_PLATFORM says otherwise)
// - Read_Recordset: the statement through a Recordset alone, every field of every row read;
// - Load_ListView: CListViewManager::Load of the same statement into a QTreeWidget
//   (the rows handed to the tree included); the goal is at most twice Read_Recordset;
// - Sort_*: one header click on the loaded list (number, date, coded, text column);
//   the goal is under 100 ms.
#include "listview/CListViewManager.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/ui/widgets/QtListView.h"
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace {

const QString kPassword = "Bench#Pass1";
constexpr int kRows = 10000;
// Ordering by NumRegisto keeps the row order identical for the Recordset read and the list load.
const QString kSelect = "select NumRegisto, Nome, Valor, Nascido, Tipo, Obs from Pessoas order by NumRegisto";

// One site for all benchmarks: database Listas with table Pessoas holding kRows rows, built once
// through site().
struct Site {
    QTemporaryDir dir;
    ado::ConnectionPtr conn;

    Site() {
        if (!dir.isValid())
            throw std::runtime_error("no temporary directory");
        const QString site = dir.path() + "/site";
        ado::embedded::createSite(site, kPassword);
        auto master = open(site, "master");
        master->Execute("Create Database Listas", nullptr, ado::adExecuteNoRecords);
        conn = open(site, "Listas");
        conn->Execute("create table Pessoas (NumRegisto numeric(18,0) identity(1,1) not null, Nome nvarchar(40), "
                      "Valor float null, Nascido datetime null, Tipo nvarchar(2) null, Obs nvarchar(20) null)",
                      nullptr, ado::adExecuteNoRecords);
        // All 10,000 inserts share one transaction, committed at the end.
        conn->BeginTrans();
        const char* codes[] = {"A", "B", "C", "D"};
        for (int i = 0; i < kRows; ++i) {
            // Multiplying by 7919 scatters the dates over 20,000 days from 1950-01-01; i = 1 gives
            // day 7919, i = 2 gives day 15838.
            const int day = (i * 7919) % 20000;
            // The values are shuffled so each sort has real work: Nome uses (i * 104729) % kRows
            // (i = 1 gives 4729), Valor runs from -1000.00 to 999.99 (i = 1 gives (31337 - 100000)
            // / 100 = -686.63), Tipo cycles A to D and Obs repeats every 97 rows.
            conn->Execute(QString("insert into Pessoas (Nome, Valor, Nascido, Tipo, Obs) values "
                                  "('Pessoa %1', %2, '%3', '%4', 'obs %5')")
                              .arg((i * 104729) % kRows)
                              .arg(((i * 31337) % 200000 - 100000) / 100.0)
                              .arg(QDate(1950, 1, 1).addDays(day).toString("yyyy-MM-dd"))
                              .arg(codes[i % 4])
                              .arg(i % 97),
                          nullptr, ado::adExecuteNoRecords);
        }
        conn->CommitTrans();
    }

    // Static, so the constructor can call it before conn is set.
    static ado::ConnectionPtr open(const QString& site, const QString& database) {
        auto c = ado::Connection::create();
        c->Open("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=" + database +
                    ";Data Source=embedded:" + site,
                {}, kPassword);
        return c;
    }
};

Site& site() {
    static Site s;
    return s;
}

// A tree view bound to the manager before any column is appended; the six columns follow the
// select's field order and each names its field in the last argument.
struct List {
    ui::QtListView view;
    CListViewManager lvw;
    List() {
        lvw.setListView(&view);
        lvw.AppendColumns("N.º", 600, 1, 1, 0, {}, "NumRegisto");
        lvw.AppendColumns("Nome", 1500, 0, 0, 0, {}, "Nome");
        lvw.AppendColumns("Valor", 900, 1, 1, 2, {}, "Valor");
        lvw.AppendColumns("Nascido", 1200, 0, 3, 0, {}, "Nascido");
        lvw.AppendColumns("Tipo", 900, 0, 4, 0, "A:Activo;B:Baixa;C:Cessado;D:Doente;", "Tipo");
        lvw.AppendColumns("Obs", 900, 0, 2, 0, {}, "Obs");
    }
};

void Read_Recordset(benchmark::State& state) {
    auto conn = site().conn;
    for (auto _ : state) {
        auto rs = ado::Recordset::create();
        // A static, read-only cursor, the same statement the list loads.
        rs->Open(kSelect, conn, ado::adOpenStatic, ado::adLockReadOnly);
        qint64 rows = 0;
        while (!rs->Eof()) {
            // Every field of every row is read so the work compares with what the list load must
            // do.
            for (int f = 0; f < rs->FieldCount(); ++f)
                benchmark::DoNotOptimize(rs->Fields(f).Value());
            rs->MoveNext();
            ++rows;
        }
        rs->Close();
        // A short read would make the timing meaningless, so the run is marked failed.
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
}

void Load_ListView(benchmark::State& state) {
    // Built once outside the loop; each iteration loads the same statement again into the same
    // view.
    List list;
    for (auto _ : state) {
        list.lvw.Load(site().conn, kSelect);
        // Flushing inside the loop counts handing the rows to the tree as part of the load.
        list.view.flush();
        if (list.view.itemCount() != kRows)
            state.SkipWithError("wrong item count");
    }
}

void sortBy(benchmark::State& state, int header) {
    List list;
    // The widget is sized, shown and its pending events processed before timing, so the first
    // layout and paint stay out of the measurement.
    list.view.widget()->resize(900, 600);
    list.view.widget()->show();
    list.lvw.Load(site().conn, kSelect);
    list.view.flush();
    QApplication::processEvents();
    for (auto _ : state)
        list.lvw.lvwColumnClick(header, true); // what a header click does
}

// Header numbers count from one in AppendColumns order: 2 Nome, 3 Valor, 4 Nascido, 5 Tipo.
void Sort_Number(benchmark::State& state) { sortBy(state, 3); }
void Sort_Date(benchmark::State& state) { sortBy(state, 4); }
void Sort_Coded(benchmark::State& state) { sortBy(state, 5); }
void Sort_Text(benchmark::State& state) { sortBy(state, 2); }

} // namespace

// A fixed ten iterations, because each load moves 10,000 rows.
BENCHMARK(Read_Recordset)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_ListView)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Number)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Date)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Coded)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Text)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Without a display the widgets could not be created, so offscreen is the default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before site() and before any List creates widgets.
    QApplication app(argc, argv);
    site(); // the rows are written once, outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
