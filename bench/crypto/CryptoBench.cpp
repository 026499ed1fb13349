// EncryptByte and DecryptByte of a 64 MiB array for both ciphers, side by side with
// OpenSSL's BF-CBC (legacy provider) and Crypto++'s CBC_Mode<GOST>.
//   crypto_bench --benchmark_min_time=2
#include "crypto/clsCrypBlowfish.h"
#include "crypto/clsCrypGost.h"
#include <benchmark/benchmark.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>
#include <cstring>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Times the project's two cipher classes encrypting and decrypting a 64 MiB buffer, beside OpenSSL
// BF-CBC and Crypto++ GOST in CBC mode on the same data. plainData builds the input once from a
// fixed-seed generator, so every case sees the same bytes. refill copies that input into a reused
// buffer while timing is paused. Each cipher case's argument chooses whether a Progress handler is
// connected. The memory and event-cost cases use that same signal to sample the heap or count
// events. SetBytesProcessed makes the library report throughput. kSize is 67,108,864 bytes,
// divisible by 4 for the fill loop and by the 8-byte block of both library modes, which run
// without padding.
constexpr qsizetype kSize = 64 * 1024 * 1024;

const QByteArray& plainData() {
    // mt19937 seeded with 42 gives the same words on every run. Each 32-bit word is copied in host
    // byte order, and stepping by 4 stays in bounds because kSize divides by 4.
    static const QByteArray data = [] {
        QByteArray d(kSize, Qt::Uninitialized);
        std::mt19937 random(42);
        for (qsizetype i = 0; i < d.size(); i += 4) {
            const quint32 w = random();
            std::memcpy(d.data() + i, &w, 4);
        }
        return d;
    }();
    return data;
}

// Refills `work` from `source` without reallocating (outside the timed part).
void refill(QByteArray& work, const QByteArray& source) {
    work.resize(source.size());
    std::memcpy(work.data(), source.constData(), static_cast<size_t>(source.size()));
}

template <class C> void EncryptByte(benchmark::State& state) {
    // The key is set once outside the loop, so only EncryptByte itself is timed; work keeps 16
    // spare bytes of capacity beyond kSize.
    C cipher;
    cipher.Key(QStringLiteral("bench key"));
    qint64 events = 0;
    if (state.range(0))
        QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32&) { ++events; });
    QByteArray work;
    work.reserve(kSize + 16);
    for (auto _ : state) {
        state.PauseTiming();
        refill(work, plainData());
        state.ResumeTiming();
        cipher.EncryptByte(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    // kAvgIterations divides the event total by the iteration count, giving events per call.
    state.counters["progress_events"] = benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
}

template <class C> void DecryptByte(benchmark::State& state) {
    C cipher;
    cipher.Key(QStringLiteral("bench key"));
    QByteArray message = plainData();
    // Encrypted once outside the loop. Each iteration decrypts a fresh copy, and the last result
    // is checked against the plaintext afterwards.
    cipher.EncryptByte(message);
    qint64 events = 0;
    if (state.range(0))
        QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32&) { ++events; });
    QByteArray work;
    work.reserve(message.size());
    for (auto _ : state) {
        state.PauseTiming();
        refill(work, message);
        state.ResumeTiming();
        cipher.DecryptByte(work);
        benchmark::DoNotOptimize(work.data());
    }
    if (work != plainData())
        state.SkipWithError("deciphered data differs");
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["progress_events"] = benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
}

// Heap in use beyond the array while EncryptByte runs, sampled at every progress event.
template <class C> void EncryptByteMemory(benchmark::State& state) {
    C cipher;
    QByteArray work;
    std::size_t before = 0;
    std::size_t peakExtra = 0;
    QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32&) {
        // Counts in-use heap blocks plus mmapped blocks, and keeps the largest rise above the
        // baseline seen at any Progress event.
        const std::size_t now = mallinfo2().uordblks + mallinfo2().hblkhd;
        peakExtra = std::max(peakExtra, now > before ? now - before : 0);
    });
    for (auto _ : state) {
        refill(work, plainData());
        // squeeze makes capacity equal size, so the baseline taken next holds only the array
        // itself.
        work.squeeze();
        before = mallinfo2().uordblks + mallinfo2().hblkhd;
        cipher.EncryptByte(work, QStringLiteral("k"));
    }
    state.counters["heap_beyond_array_bytes"] = double(peakExtra);
}

// The price of one Progress event: a 16-byte message raises three (0, 50, 100); the
// difference between the two arguments, divided by three, is one event.
template <class C> void ProgressEventCost(benchmark::State& state) {
    C cipher;
    cipher.Key(QStringLiteral("k"));
    qint64 events = 0;
    if (state.range(0))
        QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32&) { ++events; });
    QByteArray work;
    work.reserve(16);
    for (auto _ : state) {
        // An empty message each time, so the run is mostly call and Progress overhead.
        work.resize(0);
        cipher.EncryptByte(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["progress_events"] = benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
}

struct OpenSslLegacy {
    OpenSslLegacy() {
        // Loading any provider by hand stops OpenSSL from loading the default one by itself, so
        // default is loaded next to legacy.
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        base = OSSL_PROVIDER_load(nullptr, "default");
        cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    }
    ~OpenSslLegacy() {
        EVP_CIPHER_free(cipher);
        OSSL_PROVIDER_unload(base);
        OSSL_PROVIDER_unload(legacy);
    }
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* base = nullptr;
    EVP_CIPHER* cipher = nullptr;
};

void OpenSslBfCbc(benchmark::State& state) {
    // Static, so the providers load once and are unloaded at program exit.
    static OpenSslLegacy openssl;
    if (!openssl.cipher) {
        state.SkipWithError("BF-CBC not available (legacy provider missing)");
        return;
    }
    const bool encrypt = state.range(0) != 0;
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[8] = {};
    std::vector<unsigned char> out(kSize + 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        // Each iteration re-initialises the context, which resets the IV. Padding is off, so one
        // update must return exactly kSize bytes. Decryption is also fed the plaintext, since its
        // cost in CBC mode does not depend on the content.
        const bool ok =
            EVP_CipherInit_ex2(ctx, openssl.cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(plainData().constData()),
                             static_cast<int>(kSize)) == 1 &&
            len == kSize;
        if (!ok) {
            state.SkipWithError("OpenSSL BF-CBC failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void CryptoppGostCbc(benchmark::State& state) {
    const bool encrypt = state.range(0) != 0;
    CryptoPP::byte key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = CryptoPP::byte(i);
    const CryptoPP::byte iv[8] = {};
    std::vector<CryptoPP::byte> out(kSize);
    const auto* in = reinterpret_cast<const CryptoPP::byte*>(plainData().constData());
    // A new mode object each iteration resets the IV. The key is bytes 0..31, and decryption, like
    // OpenSSL's, runs on the plaintext.
    for (auto _ : state) {
        if (encrypt) {
            CryptoPP::CBC_Mode<CryptoPP::GOST>::Encryption e(key, sizeof key, iv);
            e.ProcessData(out.data(), in, kSize);
        } else {
            CryptoPP::CBC_Mode<CryptoPP::GOST>::Decryption d(key, sizeof key, iv);
            d.ProcessData(out.data(), in, kSize);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

} // namespace

// Argument: 1 with a Progress handler, 0 without.
BENCHMARK(EncryptByte<clsCrypBlowfish>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptByte<clsCrypBlowfish>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Argument: 1 encrypt, 0 decrypt.
BENCHMARK(OpenSslBfCbc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(EncryptByte<clsCrypGost>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptByte<clsCrypGost>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CryptoppGostCbc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// No unit is given, so results show in the library's default nanoseconds.
BENCHMARK(ProgressEventCost<clsCrypGost>)->Arg(0)->Arg(1);
// The memory cases need one pass only, since they report the peak rather than a time.
BENCHMARK(EncryptByteMemory<clsCrypGost>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EncryptByteMemory<clsCrypBlowfish>)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
