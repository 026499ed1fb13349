// Images between a file and an image column, through EDiv's 2,048-byte blocks:
//   ediv_bench
// - StoreImage/n: AddImagemToTable of an n-byte file (AppendChunk, then Update);
// - ReadImage/n: GetImagemToDevice of the same column into memory (GetChunk);
// - *_OneStatement/n: the same bytes in one parameterised UPDATE / one SELECT,
//   the floor that the block transfer is measured against.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "util/EDiv.h"
#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

// The same password creates the site and opens every connection below, so the two must stay equal.
const QString kPassword = "Bench#Pass1";

// One temporary site shared by all four benchmarks: database Fotos, table Pessoal with a single
// row Numero = 1, and an open connection to it; every benchmark writes or reads that row's Foto.
struct Site {
    QTemporaryDir dir;
    ado::ConnectionPtr conn;

    Site() {
        // Without a usable folder nothing else can be built, so construction stops here.
        if (!dir.isValid())
            throw std::runtime_error("no temporary directory");
        ado::embedded::createSite(dir.path() + "/site", kPassword);
        // The master connection serves only to create the database; it is closed and conn is
        // reopened on Fotos, because the catalog is fixed in the connection string.
        conn = open("master");
        conn->Execute("Create Database Fotos", nullptr, ado::adExecuteNoRecords);
        conn->Close();
        conn = open("Fotos");
        conn->Execute("create table Pessoal (Numero int not null primary key, Foto image null)", nullptr,
                      ado::adExecuteNoRecords);
        // The row is inserted with Foto null so that the later where clause "Numero = 1" always
        // finds exactly one row to update or read.
        conn->Execute("insert into Pessoal (Numero) values (1)", nullptr, ado::adExecuteNoRecords);
    }

    ado::ConnectionPtr open(const QString& database) const {
        auto c = ado::Connection::create();
        c->setConnectionString("Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=" + database +
                               ";Data Source=embedded:" + dir.path() + "/site");
        // The password goes to Open, not into the connection string built above.
        c->Open(QString(), QString(), kPassword);
        return c;
    }

    // Writes the file for a size only once and reuses it by path; the generator's fixed seed 7
    // gives the same content at every run.
    QString imageFile(qint64 size) const {
        const QString path = dir.path() + "/image" + QString::number(size) + ".bin";
        if (!QFile::exists(path)) {
            QByteArray bytes(size, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
                throw std::runtime_error("cannot write the image file");
        }
        return path;
    }
};

Site& site() {
    static Site s;
    return s;
}

void StoreImage(benchmark::State& state) {
    // Fetching the file before the loop keeps its creation out of the timing.
    const QString file = site().imageFile(state.range(0));
    for (auto _ : state) {
        if (!sharedEDiv().AddImagemToTable(file, site().conn, "Pessoal", "Foto", "Numero = 1"))
            state.SkipWithError("the image was not stored");
    }
    // Throughput is iterations times n bytes; for the 1 MiB case each iteration counts 1,048,576
    // bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void StoreImage_OneStatement(benchmark::State& state) {
    QFile file(site().imageFile(state.range(0)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the image file");
    // The file is read once, outside the loop, so only the statement is timed.
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        // A new command each iteration, so building and binding the statement is part of the
        // measured cost.
        ado::Command cmd;
        cmd.setActiveConnection(site().conn);
        cmd.setCommandText("update Pessoal set Foto = ? where Numero = 1");
        cmd.appendParameter(cmd.CreateParameter("foto", ado::adLongVarBinary, ado::adParamInput, bytes.size(), bytes));
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void ReadImage(benchmark::State& state) {
    // The row is filled with n bytes first; the loop then checks that exactly n come back.
    sharedEDiv().AddImagemToTable(site().imageFile(state.range(0)), site().conn, "Pessoal", "Foto", "Numero = 1");
    for (auto _ : state) {
        // A fresh buffer each iteration, so its size reflects only this read.
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        if (sharedEDiv().GetImagemToDevice(site().conn, "Pessoal", "Foto", "Numero = 1", target) !=
                EDiv::ImageRead::Written ||
            target.size() != state.range(0))
            state.SkipWithError("the image did not come back whole");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void ReadImage_OneStatement(benchmark::State& state) {
    sharedEDiv().AddImagemToTable(site().imageFile(state.range(0)), site().conn, "Pessoal", "Foto", "Numero = 1");
    for (auto _ : state) {
        auto rs = site().conn->Execute("select Foto from Pessoal where Numero = 1");
        // Consuming the size keeps the fetched bytes from being optimised away.
        benchmark::DoNotOptimize(rs->Fields("Foto").Value().toByteArray().size());
        rs->Close();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// 4097 bytes is two full 2,048-byte blocks plus one byte, so the partial last block is exercised;
// 1 << 20 is exactly 512 full blocks.
BENCHMARK(StoreImage)->Arg(4097)->Arg(1 << 20);
BENCHMARK(StoreImage_OneStatement)->Arg(4097)->Arg(1 << 20);
BENCHMARK(ReadImage)->Arg(4097)->Arg(1 << 20);
BENCHMARK(ReadImage_OneStatement)->Arg(4097)->Arg(1 << 20);
BENCHMARK_MAIN();
