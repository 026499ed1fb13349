#pragma once
// Whether a fingerprint reader is attached, asked of the fingerprint library
// the way the run does before it starts.

// True when the library opens a reader; any failure on the way means false.
bool HamsterPresent();
