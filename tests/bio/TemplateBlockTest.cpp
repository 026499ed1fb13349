/*
 * Tests writeTemplateBlock and convertTemplateText directly, with no reader or message services
 * involved. The helpers cut a block into fixed-size records and build the record each sample
 * should produce. Every test can then check the layout record by record: two records per finger in
 * finger order, then zeros to the end.
 */
#include "bio/TemplateBlock.h"
#include "platform/nbio/Errors.h"
#include "platform/nbio/Generator.h"
#include <QStringList>
#include <gtest/gtest.h>

using namespace bio;

namespace {

QByteArray record(const QByteArray& block, int k) {
    // Record k starts at k * kRecordSize; the cast keeps the product in qsizetype.
    return block.mid(static_cast<qsizetype>(k) * kRecordSize, kRecordSize);
}

// The record a sample must give: 2, finger ID, sample number, 0, the bytes, zeros.
QByteArray expectedRecord(int fingerId, int sampleNumber, const QByteArray& data) {
    QByteArray r(kRecordSize, '\0');
    r[0] = 2;
    r[1] = static_cast<char>(fingerId);
    r[2] = static_cast<char>(sampleNumber);
    // Data starts after the header, whose byte 3 stays zero; replacing data.size() bytes with data
    // keeps the record at kRecordSize.
    r.replace(kRecordHeaderSize, data.size(), data);
    return r;
}

// Each finger's first sample goes to the even record and its second to the odd one right after it.
void expectFingersThenZeros(const TemplateBlock& b, const nbio::Template& t) {
    ASSERT_EQ(b.bytes.size(), kBlockSize);
    int k = 0;
    for (const nbio::FingerTemplate& f : t.fingers) {
        EXPECT_EQ(record(b.bytes, k), expectedRecord(f.fingerId, 1, f.samples[0])) << "record " << k;
        ++k;
        EXPECT_EQ(record(b.bytes, k), expectedRecord(f.fingerId, 2, f.samples[1])) << "record " << k;
        ++k;
    }
    for (; k < kRecordCount; ++k)
        EXPECT_EQ(record(b.bytes, k), QByteArray(kRecordSize, '\0')) << "record " << k;
}

} // namespace

TEST(TemplateBlock, FingersFillTwoRecordsEachAndTheRestStaysZero) {
    for (int fingers : {1, 2, 5, 10}) {
        SCOPED_TRACE(fingers);
        const nbio::Template t = nbio::generateTemplate(fingers, 40 + static_cast<quint32>(fingers));
        const TemplateBlock b = writeTemplateBlock(t.fingers);
        EXPECT_FALSE(b.refused());
        EXPECT_EQ(b.templateCount, 2 * fingers);
        expectFingersThenZeros(b, t);
    }
}

// A sample of exactly kRecordDataSize bytes fills its data area to the last byte without spilling
// into the next record.
TEST(TemplateBlock, AFull400ByteSampleEndsExactlyAtItsRecord) {
    nbio::Template t = nbio::generateTemplate(2, 8);
    t.fingers[0].samples[1] = QByteArray(kRecordDataSize, '\xFF');
    const TemplateBlock b = writeTemplateBlock(t.fingers);
    ASSERT_FALSE(b.refused());
    expectFingersThenZeros(b, t);
}

// One oversized sample, or eleven fingers, refuses the whole block: count 0, all zeros, and not
// even a step line, so the check runs before any writing.
TEST(TemplateBlock, WhatDoesNotFitIsRefusedWholeAndNothingIsWritten) {
    nbio::Template tooLarge = nbio::generateTemplate(3, 9);
    tooLarge.fingers[1].samples[0] = QByteArray(kRecordDataSize + 1, '\x11');
    nbio::Template tooMany = nbio::generateTemplate(10, 9);
    tooMany.fingers.push_back(tooMany.fingers.back());

    for (const nbio::Template* t : {&tooLarge, &tooMany}) {
        QStringList lines;
        const TemplateBlock b = writeTemplateBlock(t->fingers, [&](const QString& l) { lines << l; });
        EXPECT_TRUE(b.refused());
        EXPECT_EQ(b.templateCount, 0);
        EXPECT_EQ(b.bytes, QByteArray(kBlockSize, '\0'));
        EXPECT_TRUE(lines.isEmpty());
    }
}

// Steps 8 to 12 are logged for each finger, in finger order.
TEST(TemplateBlock, WritesFiveStepLinesPerFinger) {
    QStringList lines;
    writeTemplateBlock(nbio::generateTemplate(2, 1).fingers, [&](const QString& l) { lines << l; });
    const QStringList perFinger{"ConvertFP 8", "ConvertFP 9", "ConvertFP 10", "ConvertFP 11", "ConvertFP 12"};
    EXPECT_EQ(lines, perFinger + perFinger);
}

TEST(ConvertTemplateText, EmptyRefusedAndConverted) {
    EXPECT_EQ(convertTemplateText("").status, TextConversion::Empty);
    // Line ends count as empty here, unlike textutil::trimBlanks, where only spaces are blanks.
    EXPECT_EQ(convertTemplateText(" \r\n").status, TextConversion::Empty);

    // Dropping the last character is enough to make the text refused with the truncation code and
    // some error text.
    const TextConversion bad = convertTemplateText(nbio::generateTemplateText(2, 2).chopped(1));
    EXPECT_EQ(bad.status, TextConversion::Refused);
    EXPECT_EQ(bad.errorCode, nbio::err::Truncated);
    EXPECT_FALSE(bad.errorText.isEmpty());

    nbio::Template large = nbio::generateTemplate(1, 2);
    large.fingers[0].samples[0] = QByteArray(401, 'x');
    const TextConversion refused = convertTemplateText(nbio::encodeTemplateText(large));
    EXPECT_EQ(refused.status, TextConversion::Refused);
    EXPECT_EQ(refused.errorCode, nbio::err::SampleTooLarge);

    const nbio::Template t = nbio::generateTemplate(4, 2);
    const TextConversion ok = convertTemplateText(nbio::encodeTemplateText(t));
    ASSERT_EQ(ok.status, TextConversion::Converted);
    // Four fingers give eight records, laid out as in writeTemplateBlock.
    EXPECT_EQ(ok.block.templateCount, 8);
    expectFingersThenZeros(ok.block, t);
}
