#pragma once
// Error codes of the fingerprint library stand-in. Every library object keeps
// the last one (0 = success) with its text.
#include <QString>

namespace nbio::err {

constexpr int None = 0;

// Device
constexpr int InvalidDeviceId = 0x0101;
constexpr int DeviceNotFound = 0x0102;
constexpr int DeviceNotOpen = 0x0103;

// Template text import
constexpr int EmptyTemplate = 0x0201;
constexpr int InvalidFormat = 0x0202; // not a template text, or damaged beyond the checks below
constexpr int UnsupportedVersion = 0x0203;
constexpr int Truncated = 0x0204;
constexpr int ChecksumMismatch = 0x0205;
constexpr int TooManyFingers = 0x0206;
constexpr int SampleTooLarge = 0x0207;

// Template data
constexpr int NoTemplate = 0x0301;
constexpr int UnsupportedExportFormat = 0x0302;
constexpr int UnknownFinger = 0x0303;

} // namespace nbio::err
