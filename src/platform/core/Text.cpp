/*
 * Trims and tests only U+0020 spaces, leaving tabs and line ends as text: trimBlanks("  a\t ")
 * gives "a\t", and isBlank("") is true.
 */
#include "Text.h"

namespace textutil {

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

} // namespace textutil
