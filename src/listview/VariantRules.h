#pragma once
// The value rules the list's owners were written against, in one place: how a
// value reads as text, when two values are equal ("12" equals 12), and the
// typed keys that make numbers and dates sort as numbers and dates.
#include <QString>
#include <QVariant>
#include <optional>

namespace lv {

// The value as text: Empty and Null give "", a date "dd/MM/yyyy" (with the time when it has one).
QString valueText(const QVariant& v);
// Equality as the old variant comparison answers it: Null equals nothing, Empty
// equals "" and 0, a number equals a text that reads as the same number, texts compare exactly.
bool valuesEqual(const QVariant& a, const QVariant& b);
// A number read from a number or from a text with "." or "," as the decimal mark.
std::optional<double> asNumber(const QVariant& v);
// A date and time from a date value or from a text in the day/month/year or ISO forms.
std::optional<QDateTime> asDateTime(const QVariant& v);
// The shown text of a number with `decimals` places, with the Portuguese decimal comma.
QString numberText(double value, int decimals);

// The text for `code` in a value list of "code:text;" entries, codes compared
// without regard to case; nullopt when no entry has that code.
std::optional<QString> valueListText(const QString& code, const QString& list);

} // namespace lv
