/*
 * Exercises the NBioBSP facade over a reader backend. Its Device part opens and closes by device
 * id, and its FPData part imports template texts into FIR data and exports that data into fingers
 * and samples. Each part keeps its own error code, read after a call, and import errors are read
 * from the Extraction part. The tests expect FPData to hold no fingers until ExportData runs, and
 * a refused import to drop both the FIR data and the exported fingers.
 */
#include "platform/nbio/NBioBSP.h"
#include "platform/nbio/Errors.h"
#include "platform/nbio/Generator.h"
#include <gtest/gtest.h>

using namespace nbio;

TEST(Device, OpensOnlyWhenTheBackendFindsAReader) {
    NBioBSP withReader(std::make_shared<SimulatedReader>());
    // With a simulated reader, opening and closing leave error code zero. With NoReader the same
    // open fails with DeviceNotFound and a message, and the device stays closed.
    withReader.Device().Open(kAutoDeviceId);
    EXPECT_EQ(withReader.Device().ErrorCode(), 0);
    withReader.Device().Close(kAutoDeviceId);
    EXPECT_EQ(withReader.Device().ErrorCode(), 0);

    NBioBSP without(std::make_shared<NoReader>());
    without.Device().Open(kAutoDeviceId);
    EXPECT_EQ(without.Device().ErrorCode(), err::DeviceNotFound);
    EXPECT_FALSE(without.Device().ErrorText().isEmpty());
    EXPECT_FALSE(without.Device().isOpen());
}

TEST(Device, RefusesOtherIdsAndClosingWhatIsNotOpen) {
    NBioBSP bsp(std::make_shared<SimulatedReader>());
    // Id 1 is refused with InvalidDeviceId. Because that open failed, the close that follows
    // reports DeviceNotOpen.
    bsp.Device().Open(1);
    EXPECT_EQ(bsp.Device().ErrorCode(), err::InvalidDeviceId);
    bsp.Device().Close(kAutoDeviceId);
    EXPECT_EQ(bsp.Device().ErrorCode(), err::DeviceNotOpen);
}

TEST(FPData, ImportThenExportGivesEachFingerAndSampleInOrder) {
    // Three fingers are generated from seed 21, and the same text is passed as all three arguments
    // of ImportFIRText.
    const Template t = generateTemplate(3, 21);
    NBioBSP bsp(std::make_shared<NoReader>()); // templates need no reader
    FPData& fp = bsp.FPData();
    const QString text = encodeTemplateText(t);
    fp.ImportFIRText(text, text, text);
    ASSERT_EQ(bsp.Extraction().ErrorCode(), 0);
    const QByteArray fir = fp.FIRData();
    ASSERT_FALSE(fir.isEmpty());
    EXPECT_EQ(fp.FingerCount(), 0); // nothing until exported
    // Export format 1 fills the finger list. The loop checks fingers by index and samples 0 and 1
    // by finger id, comparing them with the generated template in its own order.
    fp.ExportData(fir, 1);
    EXPECT_EQ(fp.ErrorCode(), 0);
    ASSERT_EQ(fp.FingerCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const FingerTemplate& f = t.fingers[static_cast<std::size_t>(i)];
        EXPECT_EQ(fp.FingerID(i), f.fingerId);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(fp.TemplateSize(f.fingerId, s), f.samples[static_cast<std::size_t>(s)].size());
            EXPECT_EQ(fp.TemplateData(f.fingerId, s), f.samples[static_cast<std::size_t>(s)]);
        }
    }
}

TEST(FPData, UnknownFingersSamplesAndFormatsAreErrors) {
    NBioBSP bsp(std::make_shared<NoReader>());
    FPData& fp = bsp.FPData();
    const Template t = generateTemplate(1, 2);
    fp.ImportFIRText(encodeTemplateText(t));
    fp.ExportData(fp.FIRData(), 2);
    EXPECT_EQ(fp.ErrorCode(), err::UnsupportedExportFormat);
    EXPECT_EQ(fp.FingerCount(), 0);

    fp.ExportData(fp.FIRData(), 1);
    // Picks a finger id that the one-finger template lacks. A lookup by that id, by sample index 2
    // or by finger index 1 gives an empty result and sets UnknownFinger.
    const int absent = t.fingers[0].fingerId == 1 ? 2 : 1;
    EXPECT_EQ(fp.TemplateSize(absent, 0), 0);
    EXPECT_EQ(fp.ErrorCode(), err::UnknownFinger);
    EXPECT_TRUE(fp.TemplateData(t.fingers[0].fingerId, 2).isEmpty());
    EXPECT_EQ(fp.ErrorCode(), err::UnknownFinger);
    EXPECT_EQ(fp.FingerID(1), 0);
    EXPECT_EQ(fp.ErrorCode(), err::UnknownFinger);
}

TEST(FPData, ARefusedImportLeavesNothingOfTheTemplateBefore) {
    NBioBSP bsp(std::make_shared<NoReader>());
    FPData& fp = bsp.FPData();
    fp.ImportFIRText(generateTemplateText(2, 3));
    fp.ExportData(fp.FIRData(), 1);
    ASSERT_EQ(fp.FingerCount(), 2);

    // Chopping four characters truncates the text. The earlier two-finger state must be gone, so
    // exporting the now empty FIR data reports NoTemplate.
    fp.ImportFIRText(generateTemplateText(2, 3).chopped(4));
    EXPECT_EQ(bsp.Extraction().ErrorCode(), err::Truncated);
    EXPECT_FALSE(bsp.Extraction().ErrorText().isEmpty());
    EXPECT_TRUE(fp.FIRData().isEmpty());
    EXPECT_EQ(fp.FingerCount(), 0);
    fp.ExportData(fp.FIRData(), 1);
    EXPECT_EQ(fp.ErrorCode(), err::NoTemplate);
}
