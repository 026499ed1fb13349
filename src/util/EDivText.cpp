// EDiv: text and number helpers.
#include "EDiv.h"
#include "platform/core/Codepage.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageService.h"
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// One list entry: code is the text before the first colon and text is the rest; a piece with no
// colon is all code and has an empty text.
struct ValueEntry {
    QString code;
    QString text;
};

// The entries of a "code:text;" list; text after the last ";" is no entry.
std::vector<ValueEntry> valueEntries(const QString& list) {
    // Splitting "A:x;B:y;" gives "A:x", "B:y" and an empty piece, and removeLast drops that empty
    // tail; an empty list splits into one empty piece, so no entries remain.
    QStringList pieces = list.split(u';');
    pieces.removeLast(); // what follows the last ";" (all of it when there is none)
    std::vector<ValueEntry> entries;
    for (const QString& piece : pieces) {
        // Only the first colon splits, so "A:b:c" yields code "A" and text "b:c".
        const qsizetype colon = piece.indexOf(u':');
        entries.push_back(colon < 0 ? ValueEntry{piece, QString()}
                                    : ValueEntry{piece.left(colon), piece.mid(colon + 1)});
    }
    return entries;
}

bool isNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    // Bool counts as a number, so true compares equal to 1.
    case QMetaType::Bool: return true;
    default: return false;
    }
}

// Variants compared as the original runtime does: numbers by value, otherwise as text.
int compareVariants(const QVariant& a, const QVariant& b) {
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A number against a text falls back to comparing both as text, so 10 sorts before "9".
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

constexpr int kMoneyDecimals = 4;

qint64 pow10(int n) {
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

QString EDiv::eselChave(const QString& Chave, const QString& Lista) {
    // An empty list returns an empty text without searching; a non-empty list with no matching
    // code throws instead.
    if (Lista.isEmpty())
        return {};
    const QString wanted = Chave.toUpper();
    // Codes match without regard to case and the first match wins, so in "a:1;A:2;" the key "A"
    // gives "1".
    for (const ValueEntry& e : valueEntries(Lista))
        if (e.code.toUpper() == wanted)
            return e.text;
    throw EDivError(EDivError::OutOfRange, "Subscript out of range");
}

void EDiv::eselToArray(const QString& Lista, std::vector<QStringList>& aArray) {
    // Row 0 receives the codes and row 1 the texts, so both rows exist and stay parallel even when
    // the list has no entries.
    aArray.assign(2, QStringList());
    for (const ValueEntry& e : valueEntries(Lista)) {
        aArray[0] << e.code;
        aArray[1] << e.text;
    }
}

bool EDiv::StripString(const QString& text, const QString& delimiter, std::vector<QVariant>& pieces) {
    pieces.clear();
    // an empty delimiter would be found at every position without moving on
    if (delimiter.isEmpty() || !text.contains(delimiter)) {
        pieces.emplace_back(textutil::trimBlanks(text));
        return true;
    }
    // KeepEmptyParts keeps empty fields: "a,,b" split at "," gives "a", "" and "b".
    for (const QString& piece : text.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive))
        pieces.emplace_back(textutil::trimBlanks(piece));
    return true;
}

QString EDiv::StripVBCRLFString(QString xString, const QString& ReplaceChar) {
    if (!ReplaceChar.isEmpty()) {
        // Only the first character of ReplaceChar is used, and a CR LF pair becomes two of it.
        const QChar with = ReplaceChar.at(0);
        for (QChar& c : xString)
            if (c == u'\r' || c == u'\n')
                c = with;
    }
    return textutil::trimBlanks(xString);
}

qint16 EDiv::ContaCHR(const QString& strString, const QString& strCHR) {
    if (strCHR.size() != 1)
        return 0;
    // Counted without regard to case: "aAb" with "a" gives 2.
    return qint16(strString.count(strCHR, Qt::CaseInsensitive));
}

void EDiv::SortArray(std::vector<QVariant>& values, qint32 order) {
    // Order 1 sorts ascending and any other value sorts descending.
    const bool ascending = order == 1;
    // Bubble sort: passes repeat until one makes no swap, and equal values are never swapped, so
    // their order is kept.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            const int c = compareVariants(values[i], values[i + 1]);
            if (ascending ? c > 0 : c < 0) {
                std::swap(values[i], values[i + 1]);
                swapped = true;
            }
        }
    }
}

void EDiv::GetArg(const QString& commandLine, std::vector<QString>& words, qint32& count) {
    // Splitting at single spaces keeps empty words, so "a  b" gives three words; an empty line
    // gives a count of 1.
    const QStringList pieces = commandLine.split(u' ', Qt::KeepEmptyParts);
    count = qint32(pieces.size());
    // Index 0 stays empty; the words sit at 1..count.
    words.assign(std::size_t(count) + 1, QString());
    for (qint32 i = 0; i < count; ++i)
        words[std::size_t(i) + 1] = textutil::trimBlanks(pieces[i]);
}

// Num is consumed through the reference and ends at 0 for a positive input; 0 or a negative value
// gives no digits before Zerar. Example: 5 gives "101".
QString EDiv::DecToBin(qint16& Num) {
    QString bits;
    while (Num >= 1) {
        bits.prepend(QChar(u'0' + (Num % 2)));
        Num = qint16(Num / 2);
    }
    qint16 width = 8;
    return Zerar(bits, width);
}

qint16 EDiv::BinToDec(const QString& bin) {
    int value = 0;
    for (qsizetype p = 0; p < bin.size(); ++p)
        if (bin.at(bin.size() - 1 - p) == u'1')
            value += 1 << p;
    return qint16(value);
}

QString EDiv::InverteBin(const QString& Bin) {
    QString flipped = Bin;
    for (QChar& c : flipped) {
        if (c == u'1')
            c = u'0';
        else if (c == u'0')
            c = u'1';
    }
    // Example: "00000101" flips to "11111010", and swapping its halves gives "10101111".
    return flipped.mid(4, 4) + flipped.left(4);
}

QString EDiv::Encrypt(const QString& Frase) {
    QByteArray bytes = codepage::toWindows1252(Frase);
    for (char& b : bytes) {
        // Going through quint8 keeps byte values 128 to 255 positive, so DecToBin sees them.
        qint16 code = qint16(quint8(b));
        b = char(BinToDec(InverteBin(DecToBin(code))));
    }
    return codepage::fromWindows1252(bytes);
}

// Complementing and swapping the halves of an eight-digit bit string each undo themselves, so
// running Encrypt twice gives back the text.
QString EDiv::Decrypt(const QString& Frase) { return Encrypt(Frase); }

double EDiv::Arredonda(double Num, qint16 NumCasas, qint16 /*Comp: the pattern's width, not its value*/) {
    // Outside 0..4 decimals the message is shown and 0 is returned, whatever Num is.
    if (NumCasas < 0 || NumCasas > kMoneyDecimals) {
        ui::MsgBox(QStringLiteral("O Número de casas Decimais tem que ser  entre (0 e 4)"), ui::vbOKOnly);
        return 0;
    }
    // money keeps four decimals; the rounding is done on those digits, never on a formatted text
    const qint64 units = std::llround(Num * double(pow10(kMoneyDecimals)));
    const qint64 step = pow10(kMoneyDecimals - NumCasas);
    // Example: Num 2.345 with NumCasas 2 gives units 23450 and step 100, so (23450 + 50) / 100 *
    // 100 is 23500 and the result is 2.35; halves round away from zero, since the sign is taken
    // off first and put back.
    const qint64 whole = (std::llabs(units) + step / 2) / step * step;
    return double(units < 0 ? -whole : whole) / double(pow10(kMoneyDecimals));
}

qint16 EDiv::FastPSizeofString(const QVariant&, const QString&) {
#ifndef NDEBUG
    ui::MsgBox(QStringLiteral("Esta Função Foi Descontinuada Desde o Uso do VsPrinter!"), ui::vbCritical);
#endif
    // The message shows only in builds without NDEBUG; every build returns 0.
    return 0;
}
