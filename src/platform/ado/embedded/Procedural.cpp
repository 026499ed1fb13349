/*
 * Turns a tokenized batch into a tree of FlowNodes and checks it before anything runs. FlowParser
 * splits the tokens into blocks, IF/WHILE nodes, BREAK/CONTINUE and leaf statements, and each leaf
 * carries its own End-terminated token copy. declareVariables then walks the tree in order, adding
 * each DECLARE to one shared Variables list. During the walk it rejects undeclared variables,
 * BREAK/CONTINUE outside WHILE, RETURN values outside procedures, and bare procedure calls
 * anywhere but first. needsFlow decides whether a batch needs this path at all, and formatMessage
 * expands RAISERROR's printf-style message.
 */
#include "Procedural.h"
#include "Catalog.h"
#include "ServerErrors.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"

namespace ado::embedded {

namespace {

// Reading a type or reporting a syntax error needs no catalog; the translator asks for one all the same.
struct Reader {
    // none and params are declared before tr, so both exist before the Translator receives them.
    explicit Reader(const std::vector<Token>& tokens, int at = 0) : tr(tokens, none, {}, params) { tr.setPosition(at); }
    Catalog none{nullptr};
    int params = 0;
    Translator tr;
};

// The Translator reports the syntax error at token `at`; declaring the function noreturn lets
// callers use it as a throw.
[[noreturn]] void syntaxErrorAt(const std::vector<Token>& tokens, int at) { Reader(tokens, at).tr.syntaxError(); }

// BEGIN followed by one of these words is a transaction statement, not a BEGIN ... END block.
bool opensTransaction(const Token& t) { return t.isWord("TRAN") || t.isWord("TRANSACTION") || t.isWord("DISTRIBUTED"); }

// Words that end the statement before them, besides those that start a statement.
bool endsStatement(const Token& t) {
    return startsStatement(t) || t.isWord("BREAK") || t.isWord("CONTINUE") || t.isWord("END") || t.isWord("ELSE");
}

// A statement calling a procedure names the callee's parameters as @name = value.
bool callsProcedure(const std::vector<Token>& tokens) {
    // A statement led by a bare word that does not start a statement is taken as a procedure call
    // without EXEC.
    return tokens[0].isWord("EXEC") || tokens[0].isWord("EXECUTE") ||
           (tokens[0].is(Token::Identifier) && !startsStatement(tokens[0]));
}

class FlowParser {
public:
    // paramsBefore_[k] counts the ? tokens before index k. For [?, ",", x, ",", ?, End] it holds
    // 0,1,1,1,1,2,2, so a leaf starting at index 4 numbers its first ? as 1.
    FlowParser(const std::vector<Token>& tokens, int from, int to) : t_(tokens), pos_(from), to_(to) {
        paramsBefore_.reserve(tokens.size() + 1);
        paramsBefore_.push_back(0);
        for (const Token& t : tokens)
            paramsBefore_.push_back(paramsBefore_.back() + (t.is(Token::Param) ? 1 : 0));
    }

    // Parses statements until to_. CREATE/ALTER PROC is rejected anywhere except the very first
    // statement of the range.
    FlowNode body() {
        FlowNode block;
        block.kind = FlowNode::Block;
        const int first = pos_;
        for (;;) {
            skipSemicolons();
            if (pos_ >= to_)
                return block;
            if (pos_ != first && isProcedureDefinition(t_, static_cast<std::size_t>(pos_)))
                throw sqlerr::procedureNotFirstInBatch();
            block.children.push_back(statement());
        }
    }

private:
    // Indexes past to_ are clamped to to_, so lookahead such as at(pos_ + 1) reads the boundary
    // token instead of running past the range.
    const Token& at(int i) const { return t_[static_cast<std::size_t>(std::min(i, to_))]; }
    bool atEnd(int i) const { return i >= to_ || at(i).is(Token::End); }

    void skipSemicolons() {
        while (!atEnd(pos_) && at(pos_).isSymbol(";"))
            ++pos_;
        // Jumping straight to to_ when only End remains lets body() and BEGIN blocks detect the
        // end with one comparison.
        if (atEnd(pos_))
            pos_ = to_;
    }

    FlowNode leaf(FlowNode::Kind kind, int from, int to) const {
        FlowNode n;
        n.kind = kind;
        n.tokens.assign(t_.begin() + from, t_.begin() + to);
        Token end;
        // The leaf's End token takes the position of the token that follows the statement, so
        // error offsets still refer to the batch.
        end.pos = to < static_cast<int>(t_.size()) ? t_[static_cast<std::size_t>(to)].pos : 0;
        n.tokens.push_back(end);
        n.firstParam = paramsBefore_[static_cast<std::size_t>(from)];
        return n;
    }

    FlowNode statement() {
        const Token& t = at(pos_);
        if (t.isWord("IF") || t.isWord("WHILE")) {
            const bool isIf = t.isWord("IF");
            const int condEnd = conditionEnd(pos_ + 1);
            // The IF/WHILE node holds only the condition tokens, without the keyword. Child 0 is
            // the governed statement and child 1 the ELSE branch.
            FlowNode n = leaf(isIf ? FlowNode::If : FlowNode::While, pos_ + 1, condEnd);
            pos_ = condEnd;
            n.children.push_back(nested());
            if (isIf) {
                const int before = pos_;
                skipSemicolons();
                if (!atEnd(pos_) && at(pos_).isWord("ELSE")) {
                    ++pos_;
                    n.children.push_back(nested());
                } else {
                    // Without an ELSE, the semicolons skipped while looking for one are given
                    // back.
                    pos_ = before;
                }
            }
            return n;
        }
        if (t.isWord("BEGIN") && !opensTransaction(at(pos_ + 1))) {
            if (at(pos_ + 1).isWord("TRY") || at(pos_ + 1).isWord("CATCH"))
                notImplemented("TRY ... CATCH");
            const int open = pos_++;
            FlowNode block;
            block.kind = FlowNode::Block;
            for (;;) {
                skipSemicolons();
                if (atEnd(pos_))
                    syntaxErrorAt(t_, std::max(open, std::min(pos_, to_) - 1));
                if (at(pos_).isWord("END"))
                    break;
                block.children.push_back(statement());
            }
            // BEGIN END with nothing between them is a syntax error at END.
            if (block.children.empty())
                syntaxErrorAt(t_, pos_);
            ++pos_; // END
            return block;
        }
        if (t.isWord("END") || t.isWord("ELSE"))
            syntaxErrorAt(t_, pos_);
        if (t.isWord("BREAK") || t.isWord("CONTINUE")) {
            FlowNode n = leaf(t.isWord("BREAK") ? FlowNode::Break : FlowNode::Continue, pos_, pos_ + 1);
            ++pos_;
            return n;
        }
        FlowNode::Kind kind = FlowNode::Plain;
        // SET counts as an assignment only before a variable, so SET NOCOUNT ON stays Plain and
        // goes through unchanged.
        if (t.isWord("DECLARE"))
            kind = FlowNode::Declare;
        else if (t.isWord("SET") && at(pos_ + 1).is(Token::Variable))
            kind = FlowNode::SetVariable;
        else if (t.isWord("RETURN"))
            kind = FlowNode::Return;
        else if (t.isWord("PRINT"))
            kind = FlowNode::Print;
        else if (t.isWord("RAISERROR"))
            kind = FlowNode::RaiseError;
        const int end = plainEnd(pos_);
        FlowNode n = leaf(kind, pos_, end);
        pos_ = end;
        return n;
    }

    // The statement an IF, ELSE or WHILE governs.
    FlowNode nested() {
        skipSemicolons();
        if (atEnd(pos_))
            syntaxErrorAt(t_, std::min(pos_, to_) - 1);
        return statement();
    }

    // Stops at the first semicolon or statement-starting word outside parentheses. In "IF @a >
    // (SELECT 1) PRINT 'x'" the SELECT is nested, so the condition ends at PRINT. An empty
    // condition is a syntax error.
    int conditionEnd(int from) const {
        int depth = 0;
        int j = from;
        for (; !atEnd(j); ++j) {
            const Token& t = at(j);
            if (t.isSymbol("("))
                ++depth;
            else if (t.isSymbol(")"))
                --depth;
            else if (depth == 0 && (endsStatement(t) || t.isSymbol(";")))
                break;
        }
        if (j == from)
            syntaxErrorAt(t_, j);
        return j;
    }

    // Where a statement that is not control flow ends: at the next word that
    // starts a statement outside parentheses, with the words that continue the
    // statement they belong to (INSERT ... SELECT, UPDATE ... SET, UNION SELECT,
    // ALTER TABLE ... DROP/ALTER COLUMN, CASE ... END) kept inside it.
    int plainEnd(int from) const {
        const Token& first = at(from);
        const bool insert = first.isWord("INSERT");
        const bool update = first.isWord("UPDATE");
        const bool alterTable = first.isWord("ALTER") && at(from + 1).isWord("TABLE");
        bool sawValues = false, sawSource = false, sawSet = false;
        int depth = 0, cases = 0;
        int j = from + 1;
        for (; !atEnd(j); ++j) {
            const Token& t = at(j);
            if (t.isSymbol("(")) {
                ++depth;
                continue;
            }
            if (t.isSymbol(")")) {
                --depth;
                continue;
            }
            if (depth > 0)
                continue;
            if (t.isSymbol(";"))
                break;
            // CASE is counted so that its WHEN/ELSE/END words are not taken as the end of the
            // statement.
            if (t.isWord("CASE")) {
                ++cases;
                continue;
            }
            if (t.isWord("END") && cases > 0) {
                --cases;
                continue;
            }
            if (t.isWord("ELSE") && cases > 0)
                continue;
            // Once VALUES is seen, a later SELECT starts a new statement instead of feeding the
            // INSERT.
            if (t.isWord("VALUES"))
                sawValues = true;
            if (!endsStatement(t))
                continue;
            const Token& before = at(j - 1);
            if (t.isWord("SELECT") && (before.isWord("UNION") || before.isWord("ALL") || before.isWord("EXCEPT") ||
                                       before.isWord("INTERSECT")))
                continue;
            // In "INSERT t SELECT 1 SELECT 2" the first SELECT is kept as the INSERT's source, and
            // the statement ends at the second one.
            if (insert && !sawValues && !sawSource && (t.isWord("SELECT") || t.isWord("EXEC") || t.isWord("EXECUTE"))) {
                sawSource = true;
                continue;
            }
            if (update && !sawSet && t.isWord("SET")) {
                sawSet = true;
                continue;
            }
            if (alterTable && (t.isWord("ALTER") || t.isWord("DROP")))
                continue;
            break;
        }
        return j;
    }

    const std::vector<Token>& t_;
    int pos_;
    int to_;
    std::vector<int> paramsBefore_;
};

// Every @variable in the node must already be declared. In a call, an @name right before "=" past
// position 1 names the callee's parameter and is skipped. In EXEC @rc = p the variable sits at
// position 1, so it is still checked.
void checkReferences(const FlowNode& n, const Variables& vars) {
    const bool call = n.kind == FlowNode::Plain && callsProcedure(n.tokens);
    for (std::size_t i = 0; i < n.tokens.size(); ++i) {
        const Token& t = n.tokens[i];
        if (!t.is(Token::Variable))
            continue;
        // EXEC p @param = ...: the callee's parameter, not a variable here (EXEC @rc = p is one).
        if (call && i > 1 && i + 1 < n.tokens.size() && n.tokens[i + 1].isSymbol("="))
            continue;
        if (vars.find(t.text) < 0)
            throw sqlerr::mustDeclareScalarVariable(t.text);
    }
}

// Reads DECLARE @a type [= expr], @b ... . Each initializer is checked before its own variable is
// added, so "DECLARE @a int = @a" fails as undeclared. The scan stops at the first comma outside
// parentheses.
void declareFrom(const FlowNode& n, Variables& vars) {
    Reader r(n.tokens);
    Translator& tr = r.tr;
    tr.expectWord("DECLARE");
    do {
        if (!tr.peek().is(Token::Variable)) {
            if (tr.peek(1).isWord("CURSOR") || tr.peek(2).isWord("CURSOR"))
                notImplemented("cursors");
            tr.syntaxError();
        }
        const QString name = tr.next().text;
        tr.acceptWord("AS");
        if (tr.peek().isWord("TABLE"))
            notImplemented("table variables");
        if (tr.peek().isWord("CURSOR"))
            notImplemented("cursors");
        const SqlType type = tr.dataType();
        if (tr.acceptSymbol("=")) {
            int depth = 0;
            for (; !tr.peek().is(Token::End); tr.next()) {
                const Token& t = tr.peek();
                if (depth == 0 && t.isSymbol(","))
                    break;
                depth += t.isSymbol("(") ? 1 : t.isSymbol(")") ? -1 : 0;
                if (t.is(Token::Variable) && vars.find(t.text) < 0)
                    throw sqlerr::mustDeclareScalarVariable(t.text);
            }
        }
        vars.declare(name, type);
    } while (tr.acceptSymbol(","));
    // Anything left after the last declaration, other than End, is a syntax error.
    if (!tr.peek().is(Token::End))
        tr.syntaxError();
}

// What checking a body walks with: only the first statement of a batch may call a procedure without EXEC.
struct Walk {
    Variables& vars;
    bool inProcedure;
    const FlowNode* firstLeaf;
};

// loops counts the enclosing WHILE nodes. Declarations go into the single shared Variables in tree
// order and are never removed at block end, so a variable declared in one IF branch stays visible
// after it.
void declareIn(const FlowNode& n, Walk& w, int loops) {
    Variables& vars = w.vars;
    const bool inProcedure = w.inProcedure;
    switch (n.kind) {
    case FlowNode::Block:
        for (const FlowNode& c : n.children)
            declareIn(c, w, loops);
        return;
    case FlowNode::If:
    case FlowNode::While:
        checkReferences(n, vars);
        for (const FlowNode& c : n.children)
            declareIn(c, w, loops + (n.kind == FlowNode::While ? 1 : 0));
        return;
    case FlowNode::Declare: declareFrom(n, vars); return;
    case FlowNode::Break:
    case FlowNode::Continue:
        if (loops == 0)
            throw sqlerr::outsideWhile(n.kind == FlowNode::Break ? "BREAK" : "CONTINUE");
        return;
    case FlowNode::Return:
        // RETURN plus End is two tokens; any more means a return value, which is refused outside a
        // procedure.
        if (!inProcedure && n.tokens.size() > 2)
            throw sqlerr::returnValueNotAllowed();
        checkReferences(n, vars);
        return;
    case FlowNode::Plain:
        // A bare procedure call is allowed only as the batch's first leaf. Inside a procedure
        // firstLeaf is null, so it is refused everywhere.
        if (n.tokens[0].is(Token::Identifier) && !startsStatement(n.tokens[0]) && &n != w.firstLeaf)
            syntaxErrorAt(n.tokens, 0);
        checkReferences(n, vars);
        return;
    default: checkReferences(n, vars); return;
    }
}

// One printf conversion of RAISERROR: %[flags][width][.precision][h|l]type.
QString formatOne(QChar type, const QString& flags, int width, int precision, const QVariant& v) {
    QString text;
    const bool isNull = !var::hasValue(v);
    switch (type.toLatin1()) {
    case 'd':
    case 'i':
    case 'u':
        if (isNull) {
            text = "(null)";
        } else {
            const qint64 n = v.toLongLong();
            text = QString::number(n);
            if (n >= 0 && flags.contains('+'))
                text.prepend('+');
            else if (n >= 0 && flags.contains(' '))
                text.prepend(' ');
        }
        break;
    case 'o': text = isNull ? "(null)" : QString::number(v.toLongLong(), 8); break;
    case 'x':
    case 'X':
        text = isNull ? "(null)" : QString::number(v.toLongLong(), 16);
        if (type == 'X')
            text = text.toUpper();
        if (!isNull && flags.contains('#'))
            text.prepend(type == 'X' ? "0X" : "0x");
        break;
    default:
        text = isNull ? "(null)" : v.toString();
        if (precision >= 0)
            text = text.left(precision);
    }
    if (text.size() < width) {
        if (flags.contains('-'))
            text = text.leftJustified(width);
        else if (flags.contains('0') && type != 's' && !isNull)
            text = text.rightJustified(width, '0');
        else
            text = text.rightJustified(width);
    }
    return text;
}

} // namespace

// A linear, case-insensitive search; it returns the slot index, or -1 when the name is absent.
int Variables::find(const QString& name) const {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// A repeated name raises variableAlreadyDeclared. A new slot starts null, and its index is
// returned.
int Variables::declare(const QString& name, const SqlType& type) {
    if (find(name) >= 0)
        throw sqlerr::variableAlreadyDeclared(name);
    slots_.push_back(Slot{name, type, var::null()});
    return static_cast<int>(slots_.size()) - 1;
}

FlowNode parseFlow(const std::vector<Token>& tokens, int from, int to) { return FlowParser(tokens, from, to).body(); }

bool isProcedureDefinition(const std::vector<Token>& tokens, std::size_t i) {
    return i + 1 < tokens.size() && (tokens[i].isWord("CREATE") || tokens[i].isWord("ALTER")) &&
           (tokens[i + 1].isWord("PROC") || tokens[i + 1].isWord("PROCEDURE"));
}

// Returns true when the batch refers to a variable, uses a control-flow word or a BEGIN block, or
// defines a procedure. Quoted identifiers never count.
bool needsFlow(const std::vector<Token>& tokens) {
    // A variable is checked before anything runs, except in a lone call's @parameter = value.
    const bool call = !tokens.empty() && callsProcedure(tokens);
    static const char* const words[] = {"DECLARE", "IF", "WHILE", "PRINT", "RAISERROR", "RETURN", "BREAK", "CONTINUE"};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.is(Token::Variable) && !(call && i + 1 < tokens.size() && tokens[i + 1].isSymbol("=")))
            return true;
        if (t.kind != Token::Identifier || t.quoted)
            continue;
        for (const char* w : words)
            if (t.isWord(w))
                return true;
        if (t.isWord("BEGIN") && i + 1 < tokens.size() && !opensTransaction(tokens[i + 1]))
            return true;
        if (isProcedureDefinition(tokens, i))
            return true;
    }
    return false;
}

void declareVariables(const FlowNode& body, Variables& into, bool inProcedure) {
    const FlowNode* first = &body;
    // Descending through first children finds the first leaf; an empty block stands as its own
    // first node.
    while (first->kind == FlowNode::Block && !first->children.empty())
        first = &first->children.front();
    Walk w{into, inProcedure, inProcedure ? nullptr : first};
    declareIn(body, w, 0);
}

// Each `*` for width or precision consumes the next argument, and missing arguments become null.
// "%5d|%-3s" with 42 and "ab" gives "   42|ab ". "%%" gives "%", and a sequence that is not a
// conversion, such as "%q" or a trailing "%", is copied as written.
QString formatMessage(const QString& format, const std::vector<QVariant>& args) {
    QString out;
    std::size_t next = 0;
    auto take = [&]() { return next < args.size() ? args[next++] : var::null(); };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        QString flags;
        while (j < format.size() && QStringLiteral("-+ 0#").contains(format[j]))
            flags += format[j++];
        int width = 0;
        if (j < format.size() && format[j] == '*') {
            width = take().toInt();
            ++j;
        } else {
            while (j < format.size() && format[j].isDigit())
                width = width * 10 + format[j++].digitValue();
        }
        int precision = -1;
        if (j < format.size() && format[j] == '.') {
            ++j;
            precision = 0;
            if (j < format.size() && format[j] == '*') {
                precision = take().toInt();
                ++j;
            } else {
                while (j < format.size() && format[j].isDigit())
                    precision = precision * 10 + format[j++].digitValue();
            }
        }
        if (j < format.size() && (format[j] == 'h' || format[j] == 'l' || format[j] == 'I'))
            ++j;
        if (j >= format.size() || !QStringLiteral("diosuxX").contains(format[j])) {
            out += format.mid(i, j - i); // not a conversion: kept as written
            // Resuming at j lets the character that ended the scan be copied through on the next
            // pass.
            i = j - 1;
            continue;
        }
        out += formatOne(format[j], flags, width, precision, take());
        i = j;
    }
    return out;
}

} // namespace ado::embedded
