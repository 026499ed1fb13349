#include "Collation.h"
#include <QString>
#include <cctype>

namespace ado::embedded {

namespace {

QStringView withoutTrailingBlanks(QStringView s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.left(n);
}

bool isCombiningMark(QChar c) { return c.category() == QChar::Mark_NonSpacing; }

// The letters a character sorts as before its accents count: case folded, the
// accent taken off ('É' -> 'e'), the ligatures spelt out ('ß' -> 'ss').
void appendPrimary(QString& out, QChar c) {
    if (isCombiningMark(c))
        return;
    const QChar folded = c.toCaseFolded();
    switch (folded.unicode()) {
    case u'ß': out += u"ss"; return;
    case u'æ': out += u"ae"; return;
    case u'œ': out += u"oe"; return;
    default: break;
    }
    if (folded.decompositionTag() == QChar::Canonical) {
        const QString d = folded.decomposition();
        for (const QChar part : d)
            if (!isCombiningMark(part))
                out += part.toCaseFolded();
        return;
    }
    out += folded;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

} // namespace

int compareDictionary(QStringView a, QStringView b) {
    a = withoutTrailingBlanks(a);
    b = withoutTrailingBlanks(b);
    QString pa, pb;
    pa.reserve(a.size());
    pb.reserve(b.size());
    for (const QChar c : a)
        appendPrimary(pa, c);
    for (const QChar c : b)
        appendPrimary(pb, c);
    if (const int primary = pa.compare(pb); primary != 0)
        return sign(primary);
    // Same letters: the accents decide, an unaccented letter first.
    return sign(a.toString().toCaseFolded().compare(b.toString().toCaseFolded()));
}

int compareDictionaryUtf8(const unsigned char* a, int na, const unsigned char* b, int nb) {
    while (na > 0 && a[na - 1] == ' ')
        --na;
    while (nb > 0 && b[nb - 1] == ' ')
        --nb;
    // Up to the first byte outside ASCII, the first letter that differs decides:
    // accents only count where all the letters are the same.
    const int n = std::min(na, nb);
    int i = 0;
    for (; i < n; ++i) {
        if (a[i] >= 0x80 || b[i] >= 0x80)
            break;
        const int ca = tolower(a[i]);
        const int cb = tolower(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    bool ascii = i == n;
    for (int k = i; ascii && k < na; ++k)
        ascii = a[k] < 0x80;
    for (int k = i; ascii && k < nb; ++k)
        ascii = b[k] < 0x80;
    if (ascii)
        return na == nb ? 0 : (na < nb ? -1 : 1);
    return compareDictionary(QString::fromUtf8(reinterpret_cast<const char*>(a), na),
                             QString::fromUtf8(reinterpret_cast<const char*>(b), nb));
}

} // namespace ado::embedded
