// The table-driven GOST round against the literal split by truncating division of
// tests/crypto/reference_cipher.py, over random sums and the sums at the edges.
#include "crypto/GostCipher.h"
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

TEST(GostRoundAgainstReference, AgreesOnRandomAndEdgeSums) {
    std::vector<std::pair<quint32, quint32>> cases;
    // Sums at the edges: signs, zero low bytes, 0xFF middle bytes, carries into the top.
    for (quint32 sum : {0x00000000u, 0x00000001u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0x800000FFu, 0x80000100u,
                        0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0xFFFF00FFu, 0xFF00FF01u, 0x80FFFF01u,
                        0xFFFFFF01u, 0x7FFFFF00u, 0xC0000000u, 0xFEFFFF80u})
        cases.emplace_back(sum, 0u);
    std::mt19937 random(20260101);
    for (int i = 0; i < 4000; ++i)
        cases.emplace_back(random(), random());
    // Negative sums with a zero low byte are where truncation and shifting part most.
    for (int i = 0; i < 500; ++i)
        cases.emplace_back((random() | 0x80000000u) & 0xFFFFFF00u, 0u);

    QByteArray input;
    for (auto [x, k] : cases)
        input += QByteArray::number(x, 16) + ' ' + QByteArray::number(k, 16) + '\n';
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed for the reference implementation";
    QProcess process;
    process.start(python, {QStringLiteral(CRYPTO_TEST_DIR "/reference_cipher.py"), QStringLiteral("gost-rounds")});
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(cases.size()));

    const crypto::GostCipher gost;
    int mismatches = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const quint32 expected = lines[qsizetype(i)].toUInt(nullptr, 16);
        const quint32 actual = gost.round(cases[i].first, cases[i].second);
        if (actual != expected && ++mismatches <= 5) {
            ADD_FAILURE() << std::hex << "F(" << cases[i].first << ", " << cases[i].second << ") = " << actual
                          << ", reference " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
