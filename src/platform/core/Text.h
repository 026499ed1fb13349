#pragma once
// Text helpers for the rules that speak of blanks: a blank is a space (U+0020).
// Tabs, line ends and other white space are part of the text.
#include <QString>

namespace textutil {

// text without its leading and trailing spaces.
QString trimBlanks(const QString& text);

// True when text is empty or holds only spaces.
bool isBlank(const QString& text);

} // namespace textutil
