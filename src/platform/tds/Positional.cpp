/*
 * Parses an sp_executesql declaration list and rewrites a statement's variable references as
 * positional markers. Both functions work on the embedded lexer's tokens, so text that the lexer
 * returns as a single token is never split. parseDeclarations returns the declarations in order,
 * and toPositional refers to them by index, so both must work from the same list.
 */
#include "Positional.h"
#include "platform/ado/Error.h"
#include "platform/ado/embedded/Lexer.h"

namespace tds {

using ado::embedded::Token;

namespace {

[[noreturn]] void notDeclared(const QString& name) {
    throw ado::Exception(137, "Must declare the scalar variable \"" + name + "\".");
}

[[noreturn]] void badDeclaration(const QString& near) {
    throw ado::Exception(102, "Incorrect syntax near '" + near + "'.");
}

} // namespace

std::vector<Declaration> parseDeclarations(const QString& text) {
    const std::vector<Token> tokens = ado::embedded::tokenize(text);
    std::vector<Declaration> out;
    std::size_t i = 0;
    // Each round reads one declaration: a variable, an optional AS, a type word, an optional
    // parenthesized size, an optional OUTPUT or OUT, then a comma or the end. Empty text gives no
    // declarations.
    while (tokens[i].kind != Token::End) {
        if (tokens[i].kind != Token::Variable)
            badDeclaration(tokens[i].text);
        Declaration d;
        d.name = tokens[i++].text;
        if (tokens[i].isWord("AS"))
            ++i;
        if (tokens[i].kind != Token::Identifier)
            badDeclaration(tokens[i].text);
        d.type = tokens[i++].text;
        if (tokens[i].isSymbol("(")) {
            d.type += '(';
            ++i;
            // Token texts inside the parentheses are joined with nothing between them; reaching
            // End before ")" is a syntax error.
            while (tokens[i].kind != Token::End && !tokens[i].isSymbol(")"))
                d.type += tokens[i++].text;
            if (tokens[i].kind == Token::End)
                badDeclaration(d.type);
            d.type += ')';
            ++i;
        }
        if (tokens[i].isWord("OUTPUT") || tokens[i].isWord("OUT")) {
            d.output = true;
            ++i;
        }
        // Names compare case-insensitively, so @a and @A are the same variable and raise 134.
        for (const Declaration& other : out)
            if (other.name.compare(d.name, Qt::CaseInsensitive) == 0)
                throw ado::Exception(134, "The variable name '" + d.name +
                                              "' has already been declared. Variable names must be unique within a "
                                              "query batch or stored procedure.");
        out.push_back(d);
        if (tokens[i].isSymbol(","))
            ++i;
        else if (tokens[i].kind != Token::End)
            badDeclaration(tokens[i].text);
    }
    return out;
}

PositionalStatement toPositional(const QString& statement, const std::vector<Declaration>& declarations) {
    const std::vector<Token> tokens = ado::embedded::tokenize(statement);
    PositionalStatement out;
    int copied = 0;
    for (const Token& t : tokens) {
        if (t.kind == Token::Param)
            badDeclaration(t.text); // the statement names its parameters; a bare marker is a syntax error
        if (t.kind != Token::Variable)
            continue;
        int found = -1;
        for (std::size_t d = 0; d < declarations.size(); ++d)
            if (declarations[d].name.compare(t.text, Qt::CaseInsensitive) == 0)
                found = static_cast<int>(d);
        if (found < 0)
            notDeclared(t.text);
        // copied is the index of the first character not yet copied. For "SELECT @a + @a" with @a
        // declared at index 0, the text becomes "SELECT ? + ?" and values becomes {0, 0}.
        out.text += statement.mid(copied, t.pos - copied) + '?';
        copied = t.pos + static_cast<int>(t.text.size());
        out.values.push_back(found);
    }
    out.text += statement.mid(copied);
    return out;
}

} // namespace tds
