#pragma once
// Whether this is a development build: messages meant for programmers (a field
// name that names no column, an index out of range) are shown only then.

// True when ACC_DESIGN=1 is in the environment, or after setDesignBuild(true);
// the delivered program gets false.
bool ISDesign();
// Returns the value it replaces (tests switch it on for a scope).
bool setDesignBuild(bool on);
