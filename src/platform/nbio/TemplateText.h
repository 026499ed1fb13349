#pragma once
// The stored template text: a versioned, checksummed, single-line encoding of
// up to ten fingers with two samples each (docs/template-format.md).
#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

namespace nbio {

constexpr int kMaxFingers = 10;
constexpr int kMaxSampleSize = 400;
constexpr int kSamplesPerFinger = 2;
constexpr int kTemplateVersion = 1;

struct FingerTemplate {
    int fingerId = 0; // 1 to 10
    std::array<QByteArray, kSamplesPerFinger> samples;
};

struct Template {
    std::vector<FingerTemplate> fingers;
};

struct DecodedTemplate {
    int error = 0; // an err:: code; 0 = valid
    QString errorText;
    Template value;
};

// The binary form (the "FIR"): what the text carries, without version or checksum.
// Writes what it is given, valid or not (lengths above 65,535 bytes are not representable).
QByteArray encodeFir(const Template& t);
DecodedTemplate decodeFir(const QByteArray& fir);

// Encoding never validates, so that tests can build damaged templates with a sound checksum.
QString encodeTemplateText(const Template& t, int version = kTemplateVersion);
// Refuses anything damaged, truncated, of an unknown version, over ten fingers or with a
// sample over 400 bytes. Blanks around the text are ignored.
DecodedTemplate decodeTemplateText(const QString& text);

quint32 crc32(const QByteArray& data);

} // namespace nbio
