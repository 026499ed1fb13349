#include "Lexer.h"
#include "ServerErrors.h"
#include "platform/ado/Error.h"

namespace ado::embedded {

namespace {

// '#' may start a word, so a temporary table name such as #t is read as a single identifier.
bool identStart(QChar c) { return c.isLetter() || c == '_' || c == '#'; }
bool identPart(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '#' || c == '$' || c == '@'; }

// The error carries the text read after the opening quote, up to the end of the batch.
[[noreturn]] void unclosedQuote(const QString& rest) { throw sqlerr::unclosedQuotationMark(rest); }

} // namespace

std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> out;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // The line comment stops at the newline without consuming it; the next pass skips the
        // newline as a blank.
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0)
                throw sqlerr::missingEndComment();
            continue;
        }
        Token t;
        t.pos = i;
        // The N prefix counts only when a quote follows it directly; "N 'x'" gives the word N and
        // then a plain string. Stepping onto the quote lets the string branch below handle both
        // forms.
        if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
            t.national = true;
            ++i;
        }
        if (s[i] == '\'') {
            ++i;
            QString v;
            bool closed = false;
            while (i < n) {
                const int q = s.indexOf('\'', i);
                if (q < 0) {
                    v += QStringView(s).mid(i);
                    i = n;
                    break;
                }
                v += QStringView(s).mid(i, q - i);
                // A doubled quote stays inside the string as one quote: 'it''s' yields it's.
                if (q + 1 < n && s[q + 1] == '\'') {
                    v += '\'';
                    i = q + 2;
                    continue;
                }
                i = q + 1;
                closed = true;
                break;
            }
            if (!closed)
                unclosedQuote(v);
            t.kind = Token::String;
            t.text = v;
        } else if (c == '[' || c == '"') {
            const QChar close = c == '[' ? ']' : '"';
            ++i;
            QString v;
            bool closed = false;
            while (i < n) {
                // The closing character doubled stands for itself, so [a]]b] yields a]b and "x""y"
                // yields x"y.
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        v += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            if (!closed) {
                if (c == '[')
                    throw sqlerr::unclosedQuotationMark(v);
                unclosedQuote(v);
            }
            t.kind = Token::Identifier;
            t.text = v;
            t.quoted = true;
        } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            i += 2;
            const int start = i;
            while (i < n && isxdigit(s[i].toLatin1()))
                ++i;
            t.kind = Token::Binary;
            t.text = s.mid(start, i - start);
        } else if (c.isDigit() || (c == '.' && i + 1 < n && s[i + 1].isDigit())) {
            const int start = i;
            while (i < n && s[i].isDigit())
                ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && s[i].isDigit())
                    ++i;
            }
            // The exponent is taken only when a digit follows the optional sign. In "1e" the
            // number stops at 1 and e is read as a word. ".5" and "1." are both accepted.
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                int j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-'))
                    ++j;
                if (j < n && s[j].isDigit()) {
                    i = j;
                    while (i < n && s[i].isDigit())
                        ++i;
                }
            }
            t.kind = Token::Number;
            t.text = s.mid(start, i - start);
        } else if (c == '@') {
            // The @ or @@ prefix stays in the text, so a variable reads "@x" and a system variable
            // "@@ROWCOUNT".
            const bool system = i + 1 < n && s[i + 1] == '@';
            const int start = i;
            i += system ? 2 : 1;
            while (i < n && identPart(s[i]))
                ++i;
            t.kind = system ? Token::SystemVariable : Token::Variable;
            t.text = s.mid(start, i - start);
        } else if (identStart(c)) {
            const int start = i;
            while (i < n && identPart(s[i]))
                ++i;
            t.kind = Token::Identifier;
            t.text = s.mid(start, i - start);
        } else if (c == '?') {
            t.kind = Token::Param;
            t.text = "?";
            ++i;
        } else {
            // A listed two-character operator wins over its first character alone. Any other
            // character becomes a one-character symbol, and i advances by the length actually
            // taken.
            static const char* twoChar[] = {"<>", "!=", "<=", ">=", "!<", "!>", "||", "::"};
            t.kind = Token::Symbol;
            t.text = QString(c);
            if (i + 1 < n) {
                const QString two = s.mid(i, 2);
                for (const char* op : twoChar)
                    if (two == QLatin1String(op))
                        t.text = two;
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    // The trailing End token lets parsers look one token past the last real token without a bounds
    // check.
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

} // namespace ado::embedded
