// The access server's wire frames, cut from an arbitrary byte stream: a frame
// that is read encodes and reads back to the same message, and reading in
// small pieces gives what reading at once gives.
#include "FuzzText.h"
#include "platform/acsdk/Protocol.h"

namespace wire = acsdk::wire;

namespace {

std::vector<wire::Message> readAll(const QByteArray& stream, qsizetype piece, bool* failed) {
    wire::FrameReader reader;
    std::vector<wire::Message> out;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.mid(at, piece));
        while (auto m = reader.next())
            out.push_back(std::move(*m));
    }
    *failed = reader.failed();
    return out;
}

bool same(const wire::Message& a, const wire::Message& b) {
    return a.kind == b.kind && a.seq == b.seq && a.op == b.op && a.code == b.code && a.values == b.values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray stream = fuzz::bytesOf(data, size);
    bool failedWhole = false;
    bool failedPieces = false;
    const auto whole = readAll(stream, qMax<qsizetype>(1, stream.size()), &failedWhole);
    const auto pieces = readAll(stream, 3, &failedPieces);
    fuzz::require(failedWhole == failedPieces && whole.size() == pieces.size(), "pieces read as the whole");
    for (std::size_t i = 0; i < whole.size(); ++i) {
        fuzz::require(same(whole[i], pieces[i]), "pieces read the same messages");
        wire::FrameReader again;
        again.append(wire::encode(whole[i]));
        const auto m = again.next();
        fuzz::require(m && same(*m, whole[i]), "a message read encodes and reads back");
        wire::Args args(whole[i].values);
        while (!args.atEnd() && args.ok())
            args.isNullNext() ? args.skip() : (void)args.text();
    }
    return 0;
}
