// The stored template text: never crashes, and whatever it accepts survives a
// trip through the encoder unchanged.
#include "FuzzText.h"
#include "platform/nbio/TemplateText.h"

namespace {

// Compares only finger IDs and sample data, position by position, so the same fingers listed in
// another order count as different templates.
bool sameTemplate(const nbio::Template& a, const nbio::Template& b) {
    if (a.fingers.size() != b.fingers.size())
        return false;
    for (std::size_t i = 0; i < a.fingers.size(); ++i)
        if (a.fingers[i].fingerId != b.fingers[i].fingerId || a.fingers[i].samples != b.fingers[i].samples)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nbio::DecodedTemplate d = nbio::decodeTemplateText(fuzz::textOf(data, size));
    // An accepted text must come with error 0 and an empty errorText, and a refused one with a
    // non-zero error and some text.
    fuzz::require((d.error == 0) == d.errorText.isEmpty(), "an error code comes with its text");
    if (d.error != 0)
        return 0;
    fuzz::require(!d.value.fingers.empty() && d.value.fingers.size() <= std::size_t(nbio::kMaxFingers),
                  "an accepted template holds one to ten fingers");
    // Decoding the re-encoded text must succeed and give back the same fingers in the same order,
    // so the encoder drops nothing that decoding accepted.
    const nbio::DecodedTemplate again = nbio::decodeTemplateText(nbio::encodeTemplateText(d.value));
    fuzz::require(again.error == 0 && sameTemplate(again.value, d.value), "an accepted template re-encodes");
    return 0;
}
