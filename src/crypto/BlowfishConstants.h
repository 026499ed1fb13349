#pragma once
#include <QtGlobal>
#include <array>

namespace crypto {

// The published Blowfish constants in their published order: P0 to P17, then the
// 1024 S-box words. How they are dealt into boxes is up to the user.
extern const std::array<quint32, 18 + 1024> kBlowfishPiWords;

} // namespace crypto
