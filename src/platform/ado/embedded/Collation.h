#pragma once
#include <QStringView>

namespace ado::embedded {

// The server's default collation: case-insensitive, accent-sensitive dictionary
// order, trailing blanks ignored. Letters sort by their base letter first
// ('Élan' between 'Elan' and 'Fa'); accents only break ties ('a' < 'á'), and
// 'a' = 'A' but 'a' <> 'á'.
int compareDictionary(QStringView a, QStringView b);

// The same over UTF-8 bytes, as SQLite hands a collation its text. Plain ASCII
// is compared in place, without decoding.
int compareDictionaryUtf8(const unsigned char* a, int na, const unsigned char* b, int nb);

} // namespace ado::embedded
