/*
 * Builds templates from a seed using only raw mt19937 output, so the same finger count and seed
 * give the same IDs, sizes and bytes everywhere.
 */
#include "Generator.h"
#include <numeric>
#include <random>

namespace nbio {

Template generateTemplate(int fingers, quint32 seed) {
    Template t;
    if (fingers < 1 || fingers > kMaxFingers)
        return t;
    // mt19937's raw output is fixed by the standard; the distributions are not, so none is used.
    std::mt19937 rng(seed);
    std::array<int, kMaxFingers> ids{};
    std::iota(ids.begin(), ids.end(), 1);
    // A Fisher–Yates shuffle of IDs 1 to kMaxFingers, so the first fingers entries are distinct
    // finger IDs.
    for (int i = kMaxFingers - 1; i > 0; --i)
        std::swap(ids[static_cast<std::size_t>(i)], ids[rng() % static_cast<quint32>(i + 1)]);
    for (int i = 0; i < fingers; ++i) {
        FingerTemplate f;
        f.fingerId = ids[static_cast<std::size_t>(i)];
        for (QByteArray& sample : f.samples) {
            // Each sample is from 240 up to kMaxSampleSize bytes, inclusive.
            const int size = 240 + static_cast<int>(rng() % (kMaxSampleSize - 240 + 1));
            sample.resize(size);
            for (char& b : sample)
                b = static_cast<char>(rng() & 0xFF);
        }
        t.fingers.push_back(std::move(f));
    }
    return t;
}

QString generateTemplateText(int fingers, quint32 seed) {
    // Checked here so that an empty template is never encoded.
    if (fingers < 1 || fingers > kMaxFingers)
        return {};
    return encodeTemplateText(generateTemplate(fingers, seed));
}

} // namespace nbio
