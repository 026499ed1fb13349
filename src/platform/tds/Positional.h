#pragma once
// sp_executesql's named parameters (@P1, @name ...) as the positional markers
// the embedded server takes: each reference becomes one "?" and one value.
#include <QString>
#include <vector>

namespace tds {

struct Declaration {
    QString name; // with its @
    QString type; // as written: "nvarchar(10)"
    bool output = false;
};

// "@P1 int, @P2 numeric(10,2) OUTPUT": raises ado::Exception 102 when it does not parse.
std::vector<Declaration> parseDeclarations(const QString& text);

struct PositionalStatement {
    QString text;            // the statement with every declared reference replaced by "?"
    std::vector<int> values; // for each "?" in order: the index of its declaration
};

// Raises ado::Exception 137 for a variable that is not declared; never touches
// strings, comments or bracketed names.
PositionalStatement toPositional(const QString& statement, const std::vector<Declaration>& declarations);

} // namespace tds
