/*
 * Checks bio::ConvertFP, which turns template text into a fixed-size block of records while
 * logging numbered step lines, against a simulated reader. The fixture holds scoped members for
 * message boxes, the clock, the step log and the reader backend. Each test can therefore read the
 * boxes shown, the pauses taken and the lines written during one conversion. Results are compared
 * with writeTemplateBlock's output and with fixed step sequences.
 */
#include "bio/ConvertFP.h"
#include "bio/TemplateBlock.h"
#include "platform/nbio/Errors.h"
#include "platform/nbio/Generator.h"
#include "platform/nbio/ReaderBackend.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records the waits instead of sitting through them.
class RecordingClock : public ui::Clock {
public:
    // now() moves forward only by what pause() recorded, so elapsed time matches the waits taken
    // without any real sleeping.
    QDateTime now() const override { return start_.addMSecs(elapsed_); }
    void pause(int ms) override {
        pauses.push_back(ms);
        elapsed_ += ms;
    }
    std::vector<int> pauses;

private:
    QDateTime start_ = QDateTime::currentDateTime();
    qint64 elapsed_ = 0;
};

class ConvertFPTest : public ::testing::Test {
protected:
    // Builds expected log lines; steps({1, 2}) gives "ConvertFP 1" and "ConvertFP 2".
    static QStringList steps(std::initializer_list<int> numbers) {
        QStringList out;
        for (int n : numbers)
            out << QString("ConvertFP %1").arg(n);
        return out;
    }

    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    std::shared_ptr<ui::RecordingMessageService> boxes = std::make_shared<ui::RecordingMessageService>();
    // These scoped members come after the objects they take, since members are built in
    // declaration order.
    ui::ScopedMessageService scopedBoxes{boxes};
    ui::ScopedClock scopedClock{clock};
    QStringList lines;
    bio::ScopedConvertFPLog scopedLog{[this](const QString& line) { lines << line; }};
    // Each fixture starts with a simulated reader; a test can switch backends with
    // setReaderBackend.
    nbio::ScopedReaderBackend scopedReader{std::make_shared<nbio::SimulatedReader>()};
};

} // namespace

// Two fingers with two samples each give count 4, and the records from index 4 on stay zero. Steps
// 8 to 12 repeat once per finger between the opening and closing steps, and exactly one 1000 ms
// pause is taken.
TEST_F(ConvertFPTest, TwoFingersGiveFourRecordsAndEveryStepLine) {
    const nbio::Template t = nbio::generateTemplate(2, 77);
    qint16 count = -1;
    const QByteArray block = bio::ConvertFP(nbio::encodeTemplateText(t), count);

    EXPECT_EQ(count, 4);
    ASSERT_EQ(block.size(), bio::kBlockSize);
    EXPECT_EQ(block, bio::writeTemplateBlock(t.fingers).bytes);
    EXPECT_EQ(block.mid(4 * bio::kRecordSize), QByteArray(16 * bio::kRecordSize, '\0'));
    // Record 3 is the second finger's second sample: byte 1 holds its finger ID and byte 2 the
    // sample number 2.
    EXPECT_EQ(static_cast<quint8>(block[3 * bio::kRecordSize + 1]), t.fingers[1].fingerId);
    EXPECT_EQ(block[3 * bio::kRecordSize + 2], 2);
    EXPECT_EQ(lines, steps({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(boxes->entries().empty());
    EXPECT_EQ(clock->pauses, std::vector<int>{1000});
}

// With no reader the call stops after step 2 and returns an empty block, not a zeroed one, and
// count keeps its value. The box text is the device's error text followed by the code in brackets;
// a probe opened on the same kind of backend reproduces that text.
TEST_F(ConvertFPTest, WithoutAReaderTheResultIsEmptyAfterTheDeviceError) {
    nbio::setReaderBackend(std::make_shared<nbio::NoReader>());
    qint16 count = 9;
    const QByteArray block = bio::ConvertFP(nbio::generateTemplateText(2, 1), count);

    EXPECT_TRUE(block.isEmpty());
    EXPECT_EQ(count, 9);
    EXPECT_EQ(lines, steps({1, 2}));
    ASSERT_EQ(boxes->entries().size(), 1u);
    nbio::NBioBSP probe(std::make_shared<nbio::NoReader>());
    probe.Device().Open(nbio::kAutoDeviceId);
    EXPECT_EQ(boxes->entries()[0].text, probe.Device().ErrorText() + QString("[%1]").arg(nbio::err::DeviceNotFound));
    EXPECT_EQ(boxes->entries()[0].style, ui::vbOKOnly);
    EXPECT_TRUE(clock->pauses.empty());
}

// Each refused template runs steps 1 to 5 and then jumps to 13 and 14. It returns an all-zero
// block of full size, leaves count at 7, and shows one box ending with the refusal's code in
// brackets.
TEST_F(ConvertFPTest, ARefusedTemplateGivesZerosAndLeavesTheCount) {
    struct Case {
        const char* what;
        QString text;
        int code;
    };
    nbio::Template large = nbio::generateTemplate(2, 3);
    // 401 bytes is one more than a record's data area holds.
    large.fingers[1].samples[1] = QByteArray(401, 'z');
    const Case cases[] = {
        {"truncated", nbio::generateTemplateText(3, 5).chopped(3), nbio::err::Truncated},
        {"sample over 400 bytes", nbio::encodeTemplateText(large), nbio::err::SampleTooLarge},
        {"empty", QString(), nbio::err::EmptyTemplate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        boxes->clear();
        qint16 count = 7;
        const QByteArray block = bio::ConvertFP(c.text, count);
        EXPECT_EQ(block, QByteArray(bio::kBlockSize, '\0'));
        EXPECT_EQ(count, 7);
        EXPECT_EQ(lines, steps({1, 2, 3, 4, 5, 13, 14}));
        ASSERT_EQ(boxes->entries().size(), 1u);
        const QString text = boxes->entries()[0].text;
        EXPECT_TRUE(text.startsWith("Enroll Function Failed ! : ")) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString("[%1]").arg(c.code))) << text.toStdString();
        EXPECT_EQ(boxes->entries()[0].style, ui::vbOKOnly);
    }
}

// Ten fingers fill every record: record k belongs to finger k/2 with sample number k%2+1, so
// record 7 is finger 3, sample 2.
TEST_F(ConvertFPTest, TenFingersFillEveryRecord) {
    const nbio::Template t = nbio::generateTemplate(10, 12);
    qint16 count = 0;
    const QByteArray block = bio::ConvertFP(nbio::encodeTemplateText(t), count);
    EXPECT_EQ(count, 20);
    ASSERT_EQ(block.size(), bio::kBlockSize);
    for (int k = 0; k < bio::kRecordCount; ++k) {
        EXPECT_EQ(block[k * bio::kRecordSize], 2) << k;
        EXPECT_EQ(static_cast<quint8>(block[k * bio::kRecordSize + 1]),
                  t.fingers[static_cast<std::size_t>(k / 2)].fingerId);
        EXPECT_EQ(block[k * bio::kRecordSize + 2], k % 2 + 1) << k;
    }
}
