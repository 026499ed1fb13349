/*
 * Tests the FIR template text and its decoder. A text is FPT:version:byte length:base64url data
 * without padding:eight hex digits of the CRC-32, as wrap builds it. decodeTemplateText returns a
 * DecodedTemplate: error zero on success, otherwise a specific err code with a text and no
 * fingers. generateTemplate and generateTemplateText build repeatable templates from a finger
 * count and a seed. encodeFir gives the raw bytes, so a test can damage the payload inside a sound
 * envelope.
 */
#include "platform/nbio/TemplateText.h"
#include "platform/nbio/Errors.h"
#include "platform/nbio/Generator.h"
#include <gtest/gtest.h>

using namespace nbio;

namespace {

// A text around raw FIR bytes with a sound length and checksum, so that only the payload is wrong.
QString wrap(const QByteArray& fir, int version = 1) {
    // The checksum is zero-padded to eight lowercase hex digits, so a CRC of 0x1f is written
    // 0000001f and the field keeps a fixed width.
    return QString("FPT:%1:%2:%3:%4")
        .arg(version)
        .arg(fir.size())
        .arg(QString::fromLatin1(fir.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)))
        .arg(crc32(fir), 8, 16, QChar(u'0'));
}

// Keeps the single generated finger but replaces its two samples with fixed sizes, to probe the
// size limits.
Template withSampleSizes(int first, int second) {
    Template t = generateTemplate(1, 5);
    t.fingers[0].samples[0] = QByteArray(first, 'a');
    t.fingers[0].samples[1] = QByteArray(second, 'b');
    return t;
}

} // namespace

TEST(TemplateText, RoundTripKeepsFingersInOrderWithTheirSamples) {
    for (int fingers = 1; fingers <= 10; ++fingers) {
        // Finger counts 1 to 10 cover the whole allowed range, each with its own seed of 100 plus
        // the count.
        const Template t = generateTemplate(fingers, 100 + static_cast<quint32>(fingers));
        const DecodedTemplate d = decodeTemplateText(encodeTemplateText(t));
        ASSERT_EQ(d.error, 0) << fingers << " fingers: " << d.errorText.toStdString();
        ASSERT_EQ(d.value.fingers.size(), static_cast<std::size_t>(fingers));
        for (std::size_t i = 0; i < t.fingers.size(); ++i) {
            EXPECT_EQ(d.value.fingers[i].fingerId, t.fingers[i].fingerId);
            EXPECT_EQ(d.value.fingers[i].samples, t.fingers[i].samples);
        }
    }
}

TEST(TemplateText, SampleOfExactly400BytesAndSurroundingBlanksAreAccepted) {
    // A 400-byte sample is accepted where 401 is refused below. Blanks and line breaks around the
    // text are ignored.
    EXPECT_EQ(decodeTemplateText(encodeTemplateText(withSampleSizes(400, 1))).error, 0);
    EXPECT_EQ(decodeTemplateText("  \r\n" + generateTemplateText(3, 1) + "\n ").error, 0);
}

// 0xCBF43926 is the usual CRC-32 check value for the text 123456789.
TEST(TemplateText, CrcIsTheStandardOne) { EXPECT_EQ(crc32("123456789"), 0xCBF43926u); }

TEST(TemplateText, GeneratorIsDeterministicAndBounded) {
    EXPECT_EQ(generateTemplateText(4, 7), generateTemplateText(4, 7));
    EXPECT_NE(generateTemplateText(4, 7), generateTemplateText(4, 8));
    // Zero or eleven fingers give an empty text. Ten fingers use each id from 1 to 10 exactly
    // once, in some order, and every sample holds 1 to kMaxSampleSize bytes.
    EXPECT_EQ(generateTemplateText(0, 1), QString());
    EXPECT_EQ(generateTemplateText(11, 1), QString());
    const Template t = generateTemplate(10, 3);
    std::vector<int> ids;
    for (const FingerTemplate& f : t.fingers) {
        ids.push_back(f.fingerId);
        for (const QByteArray& s : f.samples) {
            EXPECT_GE(s.size(), 1);
            EXPECT_LE(s.size(), kMaxSampleSize);
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(TemplateText, EveryCutOfAValidTextIsRefusedAsTruncated) {
    const QString text = generateTemplateText(2, 9);
    // From 3 characters up to one short of the full text, every prefix must report Truncated
    // rather than a format or checksum error.
    for (qsizetype n = 3; n < text.size(); ++n) {
        const DecodedTemplate d = decodeTemplateText(text.left(n));
        ASSERT_EQ(d.error, err::Truncated) << "cut at " << n << ": " << d.errorText.toStdString();
    }
}

// One damage case: a description used to build the test name, a function that produces the bad
// text, and the err code expected for it.
struct Damage {
    const char* what;
    std::function<QString()> text;
    int error;
};

class TemplateDamage : public ::testing::TestWithParam<Damage> {};

// A refused text must carry its own code, a non-empty message and an empty finger list.
TEST_P(TemplateDamage, IsRefusedWithItsOwnCodeAndAText) {
    const DecodedTemplate d = decodeTemplateText(GetParam().text());
    EXPECT_EQ(d.error, GetParam().error) << d.errorText.toStdString();
    EXPECT_FALSE(d.errorText.isEmpty());
    EXPECT_TRUE(d.value.fingers.empty());
}

QString good() { return generateTemplateText(2, 11); }

// A sound text whose data part is whole base64 quads, with one character more: 4n+1 characters,
// a length no base64 encoder writes. The extra character adds no byte, so length and checksum still fit.
QString oneDataCharacterTooMany() {
    // Tries seeds until the data part holds a multiple of four characters, then puts one Q just
    // before the colon of the checksum field.
    for (quint32 seed = 1;; ++seed) {
        const QString text = generateTemplateText(2, seed);
        // Searching from index 4 skips the colon after FPT, so the second indexOf finds the colon
        // after the length, and from lands on the first data character.
        const qsizetype from = text.indexOf(u':', text.indexOf(u':', 4) + 1) + 1;
        const qsizetype to = text.lastIndexOf(u':');
        if ((to - from) % 4 == 0)
            return text.left(to) + u'Q' + text.mid(to);
    }
}

QString replacedAt(QString s, qsizetype pos) {
    // Swaps the character at pos between A and B, so it always changes and stays inside the base64
    // alphabet.
    s[pos] = s[pos] == u'A' ? u'B' : u'A';
    return s;
}

// indexOf(':', 6) finds the colon after the length, so offsets +5 and +20 fall inside the data.
// '+' is refused because it is not in the url alphabet. The last eight characters are the
// checksum, so a blank there or an extra digit breaks its form.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateDamage,
    ::testing::Values(
        Damage{"empty", [] { return QString(); }, err::EmptyTemplate},
        Damage{"blanks", [] { return QString(" \t "); }, err::EmptyTemplate},
        Damage{"foreign text", [] { return QString("0x4F3A22"); }, err::InvalidFormat},
        Damage{"unknown version", [] { return encodeTemplateText(generateTemplate(2, 1), 2); },
               err::UnsupportedVersion},
        Damage{"version not a number", [] { return good().replace(0, 5, "FPT:x"); }, err::InvalidFormat},
        Damage{"data byte changed", [] { return replacedAt(good(), good().indexOf(':', 6) + 20); },
               err::ChecksumMismatch},
        Damage{"checksum changed", [] { return replacedAt(good(), good().size() - 1); }, err::ChecksumMismatch},
        Damage{"character outside the alphabet", [] { return good().replace(good().indexOf(':', 6) + 5, 1, "+"); },
               err::InvalidFormat},
        Damage{"extra part", [] { return good() + ":00"; }, err::InvalidFormat},
        Damage{"blank inside the checksum", [] { return good().replace(good().size() - 8, 1, " "); },
               err::InvalidFormat},
        Damage{"checksum too long", [] { return good() + "0"; }, err::InvalidFormat},
        Damage{"data of an impossible base64 length", oneDataCharacterTooMany, err::InvalidFormat},
        Damage{"declared longer than the data",
               [] {
                   const QByteArray fir = encodeFir(generateTemplate(1, 2));
                   // Only the declared length grows by four while the data and CRC stay as they
                   // were, so the decoder finds fewer bytes than announced.
                   return wrap(fir).replace(QString(":%1:").arg(fir.size()), QString(":%1:").arg(fir.size() + 4));
               },
               err::Truncated},
        Damage{"payload ends inside a sample", [] { return wrap(encodeFir(generateTemplate(2, 2)).chopped(10)); },
               err::Truncated},
        Damage{"eleven fingers",
               [] {
                   Template t = generateTemplate(10, 4);
                   // Copying the first finger makes an eleventh entry, and the expected code shows
                   // the count limit is reported before the repeated finger id.
                   t.fingers.push_back(t.fingers.front());
                   return encodeTemplateText(t);
               },
               err::TooManyFingers},
        Damage{"sample of 401 bytes", [] { return encodeTemplateText(withSampleSizes(300, 401)); },
               err::SampleTooLarge},
        Damage{"no fingers", [] { return encodeTemplateText(Template{}); }, err::InvalidFormat},
        Damage{"empty sample", [] { return encodeTemplateText(withSampleSizes(0, 20)); }, err::InvalidFormat},
        Damage{"finger ID out of range",
               [] {
                   Template t = generateTemplate(1, 6);
                   // 11 lies outside the finger ids 1 to 10 that the generator uses.
                   t.fingers[0].fingerId = 11;
                   return encodeTemplateText(t);
               },
               err::InvalidFormat},
        Damage{"same finger twice",
               [] {
                   Template t = generateTemplate(2, 6);
                   t.fingers[1].fingerId = t.fingers[0].fingerId;
                   return encodeTemplateText(t);
               },
               err::InvalidFormat},
        Damage{"bytes after the last finger", [] { return wrap(encodeFir(generateTemplate(1, 3)) + "x"); },
               err::InvalidFormat}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        // Builds the test name from the description, turning each character that is not a letter
        // or digit into an underscore, because gtest names allow only those.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });
