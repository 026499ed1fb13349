/*
 * Checks HamsterPresent against the reader backend installed for the whole process.
 * ScopedReaderBackend installs one for the test, and setReaderBackend swaps it during the test. A
 * backend whose readerAttached throws must make HamsterPresent answer false instead of passing the
 * exception on.
 */
#include "app/ReaderCheck.h"
#include "platform/nbio/ReaderBackend.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Backend whose readerAttached always throws, so the test can act out a failure inside the
// library.
class ThrowingReader : public nbio::ReaderBackend {
public:
    bool readerAttached() const override { throw std::runtime_error("driver gone"); }
    QString name() const override { return "throwing"; }
};

} // namespace

TEST(HamsterPresent, TrueOnlyWhenTheBackendFindsAReader) {
    nbio::ScopedReaderBackend scopedReader(std::make_shared<nbio::SimulatedReader>());
    EXPECT_TRUE(HamsterPresent());
    nbio::setReaderBackend(std::make_shared<nbio::NoReader>());
    EXPECT_FALSE(HamsterPresent());

    QTemporaryDir sysfs;
    QDir().mkpath(sysfs.filePath("3-1"));
    QFile v(sysfs.filePath("3-1/idVendor")), p(sysfs.filePath("3-1/idProduct"));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly) && p.open(QIODevice::WriteOnly));
    v.write("16d1\n");
    p.write("0402\n");
    v.close();
    p.close();
    // The same fake device folder is used twice; only the listed product id differs between the
    // true case and the false case.
    nbio::setReaderBackend(std::make_shared<nbio::UsbReader>(std::vector<nbio::UsbId>{{0x16d1, 0x0402}}, sysfs.path()));
    EXPECT_TRUE(HamsterPresent());
    nbio::setReaderBackend(std::make_shared<nbio::UsbReader>(std::vector<nbio::UsbId>{{0x16d1, 0x0403}}, sysfs.path()));
    EXPECT_FALSE(HamsterPresent());
}

TEST(HamsterPresent, AFailureInsideTheLibraryMeansNoReader) {
    nbio::ScopedReaderBackend scopedReader(std::make_shared<ThrowingReader>());
    EXPECT_FALSE(HamsterPresent());
}
