#pragma once
#include <QString>
#include <vector>

namespace ado::embedded {

// One token of a T-SQL batch.
struct Token {
    enum Kind { End, Identifier, String, Number, Binary, Variable, SystemVariable, Param, Symbol };
    Kind kind = End;
    QString text;          // identifier without brackets, string without quotes, symbol as written
    int pos = 0;           // offset in the batch, for error texts
    bool quoted = false;   // [bracketed] or "quoted": never a keyword
    bool national = false; // N'...'

    bool is(Kind k) const { return kind == k; }
    bool isSymbol(const char* s) const { return kind == Symbol && text == QLatin1String(s); }
    // A bare word, compared case-insensitively; quoted identifiers never match.
    bool isWord(const char* w) const {
        return kind == Identifier && !quoted && text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
};

// Splits a batch into tokens; comments and blanks are dropped. Raises
// ado::Exception 102/105 on an unterminated string, bracket or comment.
std::vector<Token> tokenize(const QString& batch);

} // namespace ado::embedded
