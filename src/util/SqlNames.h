#pragma once
// SQL Server names and string literals as statements write them. Everything that
// splices a name or a text from outside into a statement goes through here.
#include <QString>
#include <optional>
#include <vector>

namespace sqlnames {

// One part of a multi-part name as written: plain, or bracketed with "]]" for "]".
struct NamePart {
    QString written;
    QString value; // without brackets
    bool bracketed = false;
};

// The parts of name split at the dots outside brackets; nullopt when a bracket is
// not closed or a closing bracket is followed by anything but a dot.
std::optional<std::vector<NamePart>> parts(const QString& name);

// One bracketed identifier, "]" doubled: [a]]b] for a]b.
QString bracketed(const QString& value);

// An identifier as the statements write it: plain and bracketed parts unchanged, the
// parts of a qualified name (dbo.T) each kept or bracketed, anything else in brackets.
QString quoted(const QString& name);

// The object's own name: the last part, without brackets.
QString lastPart(const QString& name);

// A text for inside '...': apostrophes doubled.
QString text(const QString& value);

} // namespace sqlnames
