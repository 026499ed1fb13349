/*
 * Turns T-SQL tokens into SQLite SQL while keeping SQL Server's errors and type conversions. A
 * Translator walks one token vector through pos_ with peek, next and the accept and expect
 * helpers, and raises numbered errors through sqlerr, notImplemented and syntaxError. Expressions
 * descend from expression through OR, AND, NOT, predicates, + and -, * and /, signs and primaries.
 * Each level returns an Expr whose SQL text, Kind and optional SqlType steer the conversions of
 * the levels above. The statement entry points point plan_ at a local SqlPlan, fill its SQL, binds
 * and locks, then reset plan_ to nullptr; tables read in FROM clauses go on scope_ so column
 * references find their types.
 */
#include "Translator.h"
#include "ServerErrors.h"
#include "platform/ado/Error.h"
#include <sqlite3.h>

namespace ado::embedded {

namespace {

// isReserved matches these ignoring case and only on unquoted identifiers, so [SELECT] is an
// ordinary name; a reserved word cannot be an identifier or an alias, and syntaxError reports it
// with the keyword form of the error.
const char* const kReserved[] = {
    "ADD",          "ALL",      "ALTER",      "AND",          "ANY",         "AS",        "ASC",
    "BEGIN",        "BETWEEN",  "BY",         "CASE",         "CHECK",       "CLUSTERED", "COLLATE",
    "COLUMN",       "COMMIT",   "CONSTRAINT", "CONVERT",      "CREATE",      "CROSS",     "CURRENT_TIMESTAMP",
    "CURRENT_USER", "DATABASE", "DECLARE",    "DEFAULT",      "DELETE",      "DESC",      "DISTINCT",
    "DROP",         "ELSE",     "END",        "ESCAPE",       "EXEC",        "EXECUTE",   "EXISTS",
    "FOREIGN",      "FROM",     "FULL",       "GROUP",        "HAVING",      "IDENTITY",  "IF",
    "IN",           "INDEX",    "INNER",      "INSERT",       "INTO",        "IS",        "JOIN",
    "KEY",          "LEFT",     "LIKE",       "NONCLUSTERED", "NOT",         "NULL",      "ON",
    "OR",           "ORDER",    "OUTER",      "PRIMARY",      "PROC",        "PROCEDURE", "REFERENCES",
    "RETURN",       "RIGHT",    "ROLLBACK",   "SELECT",       "SET",         "SOME",      "SYSTEM_USER",
    "TABLE",        "THEN",     "TOP",        "TRAN",         "TRANSACTION", "TRUNCATE",  "UNION",
    "UNIQUE",       "UPDATE",   "USE",        "USER",         "VALUES",      "VIEW",      "WHEN",
    "WHERE",        "WHILE",    "WITH",
};

// Text-valued SQL is given the TSQL_CI collation, so comparisons and sorting on it use that
// collation rather than SQLite's default.
QString collated(const QString& sql) { return sql + " COLLATE TSQL_CI"; }

bool isKindText(Kind k) { return k == Kind::Text; }

// datetime + n, n + datetime and datetime - n add or take away n days (1.5 is a day and a half).
std::optional<Expr> datetimeDays(const Expr& l, const Expr& r, bool minus) {
    const auto days = [&](const Expr& dt, const Expr& n) {
        // Example: a datetime d plus 1.5 becomes tsql_datetime_add_days(d, 1.5), and d minus n
        // becomes tsql_datetime_add_days(d, -(n)); the result is typed datetime.
        Expr e{"tsql_datetime_add_days(" + dt.sql + ", " + (minus ? "-(" + n.sql + ')' : n.sql) + ')', Kind::DateTime};
        e.aggregate = l.aggregate || r.aggregate;
        e.type = SqlType::make("datetime", std::nullopt, std::nullopt);
        return e;
    };
    if (l.kind == Kind::DateTime && r.kind == Kind::Number)
        return days(l, r);
    // A number may come first only for +; n - d is not a day sum and goes on to the caller's
    // ordinary subtraction.
    if (!minus && l.kind == Kind::Number && r.kind == Kind::DateTime)
        return days(r, l);
    return std::nullopt;
}

// startsStatement uses these so that a word opening the next statement of a batch is not taken for
// an alias or for stray text after a complete statement.
const char* const kStatementWords[] = {
    "SELECT", "INSERT", "UPDATE", "DELETE",   "CREATE", "ALTER",     "DROP",    "EXEC", "EXECUTE", "SET",
    "USE",    "BEGIN",  "COMMIT", "ROLLBACK", "SAVE",   "TRUNCATE",  "DECLARE", "IF",   "WHILE",   "PRINT",
    "RETURN", "GO",     "GRANT",  "REVOKE",   "DENY",   "RAISERROR", "WAITFOR", "DBCC", "KILL"};

} // namespace

bool startsStatement(const Token& t) {
    // A quoted word never starts a statement, so [SET] may still be an alias.
    if (t.kind != Token::Identifier || t.quoted)
        return false;
    for (const char* w : kStatementWords)
        if (t.isWord(w))
            return true;
    return false;
}

void notImplemented(const QString& what) {
    throw Exception(kNotImplemented, "Not implemented in the embedded server: " + what + ".");
}

namespace {

// Levels of nested expressions and queries a statement may have: a parenthesis, a
// function's argument, a sign or NOT each take one, a subquery two. Far inside the
// stack of any thread (a level costs a few kilobytes, more under the sanitizers).
// SQLite's parser has tighter limits of its own for some shapes; its refusal is
// answered with the same error.
constexpr int kMaxNesting = 64;

} // namespace

void nestedTooDeeply() { throw sqlerr::nestedTooDeeply(); }

// A level is refused once depth_ has reached kMaxNesting; otherwise one more is counted.
Translator::Nesting::Nesting(Translator& t) : t_(t) {
    if (t_.depth_ >= kMaxNesting)
        nestedTooDeeply();
    ++t_.depth_;
}

bool Translator::isReserved(const Token& t) {
    if (t.kind != Token::Identifier || t.quoted)
        return false;
    for (const char* w : kReserved)
        if (t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// userParams is held by reference, so translators given the same counter number the ? markers of
// one text in order; paramKinds, when given, supplies the kind of the ? with the same ordinal.
Translator::Translator(const std::vector<Token>& tokens, Catalog& catalog, QString currentDatabase, int& userParams,
                       std::vector<Kind> paramKinds)
    : t_(tokens), catalog_(catalog), db_(std::move(currentDatabase)), userParams_(userParams),
      paramKinds_(std::move(paramKinds)) {}

const Token& Translator::peek(int k) const {
    // Positions past the end are clamped to the last token, so lookahead near the end keeps
    // returning it instead of reading out of range.
    const int i = std::min<int>(pos_ + k, static_cast<int>(t_.size()) - 1);
    return t_[i];
}

const Token& Translator::next() {
    const Token& t = peek();
    // pos_ never moves past the last token, so repeated next calls at the end return that token
    // each time.
    if (pos_ < static_cast<int>(t_.size()) - 1)
        ++pos_;
    return t;
}

bool Translator::atStatementEnd() const { return peek().is(Token::End) || peek().isSymbol(";"); }

bool Translator::acceptWord(const char* w) {
    if (peek().isWord(w)) {
        next();
        return true;
    }
    return false;
}

void Translator::expectWord(const char* w) {
    if (!acceptWord(w))
        syntaxError();
}

bool Translator::acceptSymbol(const char* s) {
    if (peek().isSymbol(s)) {
        next();
        return true;
    }
    return false;
}

void Translator::expectSymbol(const char* s) {
    if (!acceptSymbol(s))
        syntaxError();
}

void Translator::syntaxError() const {
    const Token* t = &peek();
    // At the end of the text the error names the token before it, so a statement cut short reports
    // its last real word.
    if (t->is(Token::End) && pos_ > 0)
        t = &t_[pos_ - 1];
    QString text = t->text;
    // Strings are shown with their quotes and N prefix, and binary constants with 0x, as they were
    // written.
    if (t->is(Token::String))
        text = (t->national ? "N'" : "'") + t->text + "'";
    else if (t->is(Token::Binary))
        text = "0x" + t->text;
    if (isReserved(*t))
        throw sqlerr::syntaxErrorNearKeyword(text);
    throw sqlerr::syntaxErrorNear(text);
}

QString Translator::identifier() {
    const Token& t = peek();
    // A quoted reserved word is accepted here, since isReserved ignores quoted tokens.
    if (!t.is(Token::Identifier) || isReserved(t))
        syntaxError();
    next();
    return t.text;
}

ObjectName Translator::objectName() {
    // [server.][database.][owner.]name, with empty parts allowed (master..sysdatabases).
    QStringList parts;
    QString written;
    parts << identifier();
    written = parts.back();
    // Example: master..sysdatabases gives the parts master, an empty owner and sysdatabases, with
    // written kept as "master..sysdatabases".
    while (peek().isSymbol(".")) {
        next();
        written += '.';
        if (peek().isSymbol(".")) {
            parts << QString();
            continue;
        }
        parts << identifier();
        written += parts.back();
    }
    // At most four parts: server, database, owner and name; a four-part name with a non-empty
    // server part is refused as a linked-server reference.
    if (parts.size() > 4)
        syntaxError();
    ObjectName n;
    n.written = written;
    n.name = parts.back();
    // Parts are taken from the end, so a two-part name fills owner and name and leaves database
    // empty.
    if (parts.size() >= 2)
        n.owner = parts[parts.size() - 2];
    if (parts.size() >= 3)
        n.database = parts[parts.size() - 3];
    if (parts.size() == 4 && !parts[0].isEmpty())
        notImplemented("references to a linked server ('" + written + "')");
    return n;
}

SqlType Translator::dataType(std::optional<int> defaultLength) {
    // nameTok is taken before identifier advances, so the unknown-type error shows the name as
    // written.
    const Token& nameTok = peek();
    const QString name = identifier();
    std::optional<int> a, b;
    // The default length applies only when no parenthesis follows and the bare type is a character
    // or binary type that is not long; CAST(x AS varchar) gets 30 this way.
    if (!peek().isSymbol("(") && defaultLength) {
        const auto bare = SqlType::make(name, std::nullopt, std::nullopt);
        if (bare && (bare->isCharacter() || bare->isBinary()) && !bare->isLong())
            a = defaultLength;
    }
    if (acceptSymbol("(")) {
        if (acceptWord("max")) {
            // (max) is recorded as length -1.
            a = -1;
        } else {
            if (!peek().is(Token::Number))
                syntaxError();
            a = next().text.toInt();
            if (acceptSymbol(",")) {
                if (!peek().is(Token::Number))
                    syntaxError();
                b = next().text.toInt();
            }
        }
        expectSymbol(")");
    }
    auto type = SqlType::make(name, a, b);
    // When the type cannot be made, a name unknown even without sizes gives the unknown-type
    // error; otherwise the sizes are at fault and the first one is reported, 0 when there was
    // none.
    if (!type) {
        if (!SqlType::make(name, std::nullopt, std::nullopt))
            throw sqlerr::unknownDataType(nameTok.text);
        throw sqlerr::invalidLengthOrPrecision(QString::number(a.value_or(0)));
    }
    return *type;
}

Expr Translator::inlineExpression(QString* text) {
    const int start = pos_;
    // While inlineLiterals_ is set, strings and binary constants go into the SQL text instead of
    // binds, and variables and ? markers are syntax errors; the flag is cleared on both the normal
    // and the exception path.
    inlineLiterals_ = true;
    Expr e;
    try {
        e = expression();
    } catch (...) {
        inlineLiterals_ = false;
        throw;
    }
    inlineLiterals_ = false;
    // The source text is rebuilt from the consumed tokens joined without spaces: strings requoted
    // with their N prefix, binary constants with 0x and quoted names in brackets.
    if (text) {
        QStringList parts;
        for (int i = start; i < pos_; ++i) {
            const Token& t = t_[i];
            if (t.is(Token::String))
                parts << (t.national ? "N" : "") + quoteLiteral(t.text);
            else if (t.is(Token::Binary))
                parts << "0x" + t.text;
            else if (t.is(Token::Identifier) && t.quoted)
                parts << '[' + t.text + ']';
            else
                parts << t.text;
        }
        *text = parts.join("");
    }
    return e;
}

// ---- expressions

Expr Translator::expression() {
    // Every expression counts one nesting level, including each one inside parentheses, function
    // arguments and CASE.
    const Nesting level(*this);
    return orExpr();
}

Expr Translator::orExpr() {
    Expr l = andExpr();
    // OR results are truth values: they become numbers and lose columnName and numberLiteral, so
    // selectCore no longer takes them for a bare column and convertedTo does not range-check them
    // as literals.
    while (acceptWord("OR")) {
        const Expr r = andExpr();
        l.sql = '(' + l.sql + " OR " + r.sql + ')';
        l.kind = Kind::Number;
        l.columnName.clear();
        l.numberLiteral = false;
    }
    return l;
}

Expr Translator::andExpr() {
    Expr l = notExpr();
    // As with OR, an AND result is a number that is no longer a column or a literal.
    while (acceptWord("AND")) {
        const Expr r = notExpr();
        l.sql = '(' + l.sql + " AND " + r.sql + ')';
        l.kind = Kind::Number;
        l.columnName.clear();
        l.numberLiteral = false;
    }
    return l;
}

Expr Translator::notExpr() {
    // Each NOT counts a nesting level of its own, so a long chain of NOT words reaches the limit;
    // the operand keeps its kind.
    if (acceptWord("NOT")) {
        const Nesting level(*this);
        Expr e = notExpr();
        e.sql = "(NOT " + e.sql + ')';
        e.columnName.clear();
        return e;
    }
    return predicate();
}

Expr Translator::predicate() {
    // EXISTS, like every subquery, needs plan_ to receive the subquery's binds; without one it is
    // a syntax error.
    if (peek().isWord("EXISTS")) {
        next();
        expectSymbol("(");
        if (!peek().isWord("SELECT"))
            syntaxError();
        if (!plan_)
            syntaxError();
        const QString sub = selectBody(*plan_, false, nullptr);
        expectSymbol(")");
        Expr e;
        e.sql = "EXISTS (" + sub + ')';
        e.kind = Kind::Number;
        return e;
    }
    Expr l = additive();
    // Operators after the left operand apply one after another from left to right, so a = b = c
    // compares the result of a = b with c.
    for (;;) {
        const Token& t = peek();
        static const char* cmp[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        bool isCmp = false;
        for (const char* c : cmp)
            if (t.isSymbol(c))
                isCmp = true;
        // The !-forms are rewritten for SQLite: != becomes <>, !< becomes >= and !> becomes <=.
        if (isCmp) {
            QString op = next().text;
            if (op == "!=")
                op = "<>";
            else if (op == "!<")
                op = ">=";
            else if (op == "!>")
                op = "<=";
            l = comparison(std::move(l), op, additive());
            continue;
        }
        bool negate = false;
        // NOT is taken here only when LIKE, IN or BETWEEN follows it; otherwise it is left for the
        // caller.
        if (t.isWord("NOT") && (peek(1).isWord("LIKE") || peek(1).isWord("IN") || peek(1).isWord("BETWEEN"))) {
            next();
            negate = true;
        }
        if (acceptWord("LIKE")) {
            const Expr r = additive();
            // Trailing blanks of a char or varchar value do not count in LIKE; for nchar
            // and nvarchar they do, as in SQL Server's Unicode pattern matching.
            const bool ascii = l.type && l.type->isCharacter() && !l.type->isUnicode();
            // Example: a char(5) value 'ab   ' matches LIKE 'ab' after rtrim, while an nchar value
            // keeps its blanks and does not.
            const QString value = ascii ? "rtrim(" + l.sql + ", ' ')" : l.sql;
            QString sql = value + (negate ? " NOT LIKE " : " LIKE ") + r.sql;
            if (acceptWord("ESCAPE"))
                sql += " ESCAPE " + additive().sql;
            l = Expr{'(' + sql + ')', Kind::Number};
            continue;
        }
        if (acceptWord("IN")) {
            expectSymbol("(");
            QString inner;
            if (peek().isWord("SELECT")) {
                if (!plan_)
                    syntaxError();
                inner = selectBody(*plan_, false, nullptr);
            } else {
                QStringList items;
                do
                    items << expression().sql;
                while (acceptSymbol(","));
                inner = items.join(", ");
            }
            expectSymbol(")");
            l = Expr{'(' + l.sql + (negate ? " NOT IN (" : " IN (") + inner + "))", Kind::Number};
            continue;
        }
        if (acceptWord("BETWEEN")) {
            Expr lo = additive();
            expectWord("AND");
            Expr hi = additive();
            // With a datetime on the left, text bounds are cast to datetime so the range compares
            // dates, not strings.
            if (l.kind == Kind::DateTime)
                for (Expr* bound : {&lo, &hi})
                    if (bound->kind == Kind::Text)
                        bound->sql = "tsql_cast(" + bound->sql + ", 'datetime', 0, 0, NULL, 0)";
            l = Expr{'(' + l.sql + (negate ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql + ')',
                     Kind::Number};
            continue;
        }
        if (negate)
            syntaxError();
        // Only IS NULL and IS NOT NULL are accepted after IS.
        if (acceptWord("IS")) {
            const bool isNot = acceptWord("NOT");
            expectWord("NULL");
            l = Expr{'(' + l.sql + (isNot ? " IS NOT NULL)" : " IS NULL)"), Kind::Number};
            continue;
        }
        return l;
    }
}

namespace {

// The names SQL Server gives its comparison operators in error 402.
QString operatorName(const QString& op) {
    static const std::pair<const char*, const char*> names[] = {
        {"=", "equal to"},     {"<>", "not equal to"},          {"<", "less than"},
        {">", "greater than"}, {"<=", "less than or equal to"}, {">=", "greater than or equal to"}};
    for (const auto& [sym, name] : names)
        if (op == QLatin1String(sym))
            return QString::fromLatin1(name);
    // An operator without an entry is returned as written.
    return op;
}

QString typeNameOf(const Expr& e) {
    if (e.type)
        return e.type->name;
    // Without a SqlType the name follows the kind: int for numbers, datetime for dates and varchar
    // for everything else.
    return e.kind == Kind::Number ? "int" : e.kind == Kind::DateTime ? "datetime" : "varchar";
}

bool isLongText(const Expr& e) {
    return e.type && (e.type->name == "text" || e.type->name == "ntext" || e.type->name == "image");
}

// The integer types in their order of precedence (Data type precedence (Transact-SQL)).
int integerRank(const std::optional<SqlType>& t) {
    // Ranks run from 1 for tinyint to 4 for bigint; 0 means no type or a type that is not an
    // integer, which keeps arithmetic off the overflow-checking path.
    if (!t)
        return 0;
    static const char* order[] = {"tinyint", "smallint", "int", "bigint"};
    for (int i = 0; i < 4; ++i)
        if (t->name == QLatin1String(order[i]))
            return i + 1;
    return 0;
}

} // namespace

// A comparison, with SQL Server's conversions: the side of lower precedence is converted to the
// other's type, so a varchar compared with an int is read as an int (245 when it is not one)
// and a text compared with a datetime is read as a date.
Expr Translator::comparison(Expr l, const QString& op, Expr r) {
    // text, ntext and image cannot be compared at all, whatever the other side.
    if (isLongText(l) || isLongText(r))
        throw sqlerr::incompatibleInOperator(typeNameOf(l), typeNameOf(r), operatorName(op));
    // tsql_cast gets the precision as its length for exact numeric types and the length otherwise,
    // then the scale.
    auto convert = [](Expr& x, const SqlType& to) {
        x.sql = "tsql_cast(" + x.sql + ", '" + to.name + "', " +
                QString::number(to.isExactNumeric() ? to.precision : to.length) + ", " + QString::number(to.scale) +
                ", NULL, 0)";
        x.kind = to.kind();
        x.type = to;
    };
    auto numericType = [](const Expr& x) {
        return x.type && (x.type->isInteger() || x.type->isExactNumeric()) ? x.type : std::optional<SqlType>();
    };
    // Dates win over text; then a typed integer or exact numeric wins over typed text. Text
    // without a SqlType, such as a ? marker, is left alone. Example: an int column compared with
    // the literal '12' casts the literal to int.
    if (l.kind == Kind::DateTime && r.kind == Kind::Text)
        convert(r, *SqlType::make("datetime", std::nullopt, std::nullopt));
    else if (r.kind == Kind::DateTime && l.kind == Kind::Text)
        convert(l, *SqlType::make("datetime", std::nullopt, std::nullopt));
    else if (const auto lt = numericType(l); lt && r.kind == Kind::Text && r.type)
        convert(r, *lt);
    else if (const auto rt = numericType(r); rt && l.kind == Kind::Text && l.type)
        convert(l, *rt);
    // The result is a number without a SqlType, so it never takes part in integer ranking.
    Expr e;
    e.sql = '(' + l.sql + ' ' + op + ' ' + r.sql + ')';
    e.kind = Kind::Number;
    e.aggregate = l.aggregate || r.aggregate;
    return e;
}

// Arithmetic on numbers. Division and modulo by zero raise 8134; on two integer types the result
// has the type of higher precedence and overflows as SQL Server's does (8115, or 220 with the value
// for smallint and tinyint) instead of widening silently.
Expr Translator::arithmetic(const Expr& l, const QString& op, const Expr& r) {
    Expr e;
    e.kind = Kind::Number;
    e.aggregate = l.aggregate || r.aggregate;
    // Example: a smallint times a tinyint has rank 2 and gives tsql_intop('*', a, b, 'smallint');
    // an int literal plus a bigint column is checked as bigint. With equal ranks the left side's
    // type is kept.
    const int rank = std::max(integerRank(l.type), integerRank(r.type));
    const bool integers = integerRank(l.type) > 0 && integerRank(r.type) > 0;
    if (integers)
        e.type = integerRank(l.type) >= integerRank(r.type) ? l.type : r.type;
    // Division and modulo always go through the tsql_ functions, whatever the types, so division
    // by zero raises its error.
    if (op == "/" || op == "%") {
        e.sql = QString(op == "/" ? "tsql_divide(" : "tsql_modulo(") + l.sql + ", " + r.sql + ')';
    } else if (integers && (op == "+" || op == "-" || op == "*")) {
        static const char* names[] = {"", "tinyint", "smallint", "int", "bigint"};
        e.sql = "tsql_intop('" + op + "', " + l.sql + ", " + r.sql + ", '" + names[rank] + "')";
    } else {
        e.sql = '(' + l.sql + ' ' + op + ' ' + r.sql + ')';
    }
    return e;
}

Expr Translator::additive() {
    Expr l = multiplicative();
    for (;;) {
        if (peek().isSymbol("+")) {
            next();
            const Expr r = multiplicative();
            // Date plus days is tried first; then number plus number is arithmetic, text plus text
            // is concatenation with ||, and any other mix goes to tsql_add.
            if (const auto d = datetimeDays(l, r, false)) {
                l = *d;
                continue;
            }
            Expr e;
            e.aggregate = l.aggregate || r.aggregate;
            if (l.kind == Kind::Number && r.kind == Kind::Number) {
                e = arithmetic(l, "+", r);
            } else if (isKindText(l.kind) && isKindText(r.kind)) {
                e.sql = '(' + l.sql + " || " + r.sql + ')';
                e.kind = Kind::Text;
            } else {
                e.sql = "tsql_add(" + l.sql + ", " + r.sql + ')';
                // A mixed result is text when either side is text, a number when either is a
                // number, and unknown otherwise; 'a' + 1 gives tsql_add with kind Text.
                e.kind = isKindText(l.kind) || isKindText(r.kind)             ? Kind::Text
                         : (l.kind == Kind::Number || r.kind == Kind::Number) ? Kind::Number
                                                                              : Kind::Unknown;
            }
            l = e;
        } else if (peek().isSymbol("-") || peek().isSymbol("&") || peek().isSymbol("|") || peek().isSymbol("^")) {
            const QString op = next().text;
            const Expr r = multiplicative();
            if (const auto d = op == "-" ? datetimeDays(l, r, true) : std::nullopt) {
                l = *d;
                continue;
            }
            Expr e;
            e.aggregate = l.aggregate || r.aggregate;
            // Xor is written as (a | b) - (a & b): for 6 ^ 3 that is 7 - 2 = 5.
            if (op == "^") // SQLite has no bitwise xor
                e.sql = "((" + l.sql + " | " + r.sql + ") - (" + l.sql + " & " + r.sql + "))";
            else if (op == "-" && l.kind != Kind::DateTime)
                e = arithmetic(l, op, r);
            else
                e.sql = '(' + l.sql + ' ' + op + ' ' + r.sql + ')';
            // Every result of this branch is a number, whatever the operands.
            e.kind = Kind::Number;
            l = e;
        } else {
            return l;
        }
    }
}

Expr Translator::multiplicative() {
    Expr l = unary();
    // Operators of this level apply left to right, so a * b / c divides the product.
    while (peek().isSymbol("*") || peek().isSymbol("/") || peek().isSymbol("%")) {
        const QString op = next().text;
        l = arithmetic(l, op, unary());
    }
    return l;
}

Expr Translator::unary() {
    if (peek().isSymbol("-") || peek().isSymbol("+") || peek().isSymbol("~")) {
        // Each sign or ~ counts a nesting level.
        const Nesting level(*this);
        const QString op = next().text;
        Expr e = unary();
        const bool literal = e.numberLiteral;
        e.sql = '(' + op + e.sql + ')';
        e.kind = Kind::Number;
        // A signed number stays a literal so convertedTo can still range-check it: -5 is written
        // (-5), from which it strips the parentheses; ~ does not keep the mark.
        e.numberLiteral = literal && op != "~";
        e.columnName.clear();
        return e;
    }
    return primary();
}

Expr Translator::literalString(int tokenIndex) {
    const Token& tok = t_[tokenIndex];
    Expr e;
    e.kind = Kind::Text;
    // A string literal is typed varchar of its own length, at least 1, so '' is varchar(1).
    e.type = SqlType::make("varchar", std::max<int>(1, static_cast<int>(tok.text.size())), std::nullopt);
    if (inlineLiterals_ || !plan_) {
        e.sql = quoteLiteral(tok.text);
        return e;
    }
    // Otherwise the literal is bound from its token index. Markers are numbered by their place in
    // binds (the third is ?3), so SQL text copied twice, as the joined UPDATE and DELETE and the
    // WITH TIES count do, still reads one bound value.
    plan_->binds.push_back(Bind{Bind::Literal, tokenIndex});
    e.sql = collated('?' + QString::number(plan_->binds.size()));
    return e;
}

Expr Translator::sessionValue(Bind::Source s, Kind k) {
    if (!plan_)
        syntaxError();
    // Session values carry only their source; their index is 0.
    plan_->binds.push_back(Bind{s, 0});
    Expr e;
    e.sql = '?' + QString::number(plan_->binds.size());
    if (k == Kind::Text)
        e.sql = collated(e.sql);
    e.kind = k;
    return e;
}

Expr Translator::variable(const Token& t) {
    const int slot = variables_ ? variables_->find(t.text) : -1;
    // A variable must be declared in variables_; with no variable table at all every @name is
    // undeclared.
    if (slot < 0)
        throw sqlerr::mustDeclareScalarVariable(t.text);
    // Variables can only be bound, so inline translation and translation without a plan refuse
    // them.
    if (!plan_ || inlineLiterals_)
        syntaxError();
    plan_->binds.push_back(Bind{Bind::Variable, slot});
    Expr e;
    // The kind comes from the declared type, but no SqlType is set, so comparisons and arithmetic
    // treat the variable as untyped.
    e.kind = variables_->type(slot).kind();
    e.sql = '?' + QString::number(plan_->binds.size());
    if (e.kind == Kind::Text)
        e.sql = collated(e.sql);
    return e;
}

Expr Translator::primary() {
    const int index = pos_;
    const Token& t = peek();
    switch (t.kind) {
    case Token::Number: {
        next();
        Expr e;
        e.sql = t.text;
        e.kind = Kind::Number;
        e.numberLiteral = true;
        // A whole number that fits is an int; a longer one is a numeric (Constants (Transact-SQL)).
        bool whole = false;
        const qint64 v = t.text.toLongLong(&whole);
        // Example: 2147483647 is typed int; 2147483648 and 1.5 get no type, the first for its size
        // and the second because toLongLong fails on it.
        if (whole && v <= INT32_MAX)
            e.type = SqlType::make("int", std::nullopt, std::nullopt);
        return e;
    }
    case Token::String: next(); return literalString(index);
    case Token::Binary: {
        next();
        Expr e;
        e.kind = Kind::Binary;
        if (inlineLiterals_ || !plan_) {
            // Inline binary constants become SQLite blob literals padded to whole bytes with a
            // leading 0: 0xABC becomes X'0ABC'.
            e.sql = "X'" + (t.text.size() % 2 ? "0" + t.text : t.text) + '\'';
        } else {
            plan_->binds.push_back(Bind{Bind::Literal, index});
            e.sql = '?' + QString::number(plan_->binds.size());
        }
        return e;
    }
    case Token::Param: {
        next();
        if (!plan_ || inlineLiterals_)
            syntaxError();
        // Each ? takes the next ordinal from the shared counter, which is also its index into
        // paramKinds_; a ? beyond paramKinds_ keeps Expr's default kind.
        const int ordinal = userParams_++;
        plan_->binds.push_back(Bind{Bind::UserParam, ordinal});
        Expr e;
        e.sql = collated('?' + QString::number(plan_->binds.size()));
        if (ordinal < static_cast<int>(paramKinds_.size()))
            e.kind = paramKinds_[ordinal];
        return e;
    }
    case Token::SystemVariable: {
        next();
        // System variable names are matched in upper case; row count, identity, transaction count,
        // error and session id are bound by their source, while version and server name are
        // constant text.
        const QString v = t.text.toUpper();
        if (v == "@@ROWCOUNT")
            return sessionValue(Bind::RowCount, Kind::Number);
        if (v == "@@IDENTITY")
            return sessionValue(Bind::Identity, Kind::Number);
        if (v == "@@TRANCOUNT")
            return sessionValue(Bind::TranCount, Kind::Number);
        if (v == "@@ERROR")
            return sessionValue(Bind::Error, Kind::Number);
        if (v == "@@SPID")
            return sessionValue(Bind::SpId, Kind::Number);
        if (v == "@@VERSION")
            return Expr{quoteLiteral("Embedded SQL Server stand-in on SQLite " + QString::fromLatin1(SQLITE_VERSION)),
                        Kind::Text};
        if (v == "@@SERVERNAME")
            return Expr{quoteLiteral("EMBEDDED"), Kind::Text};
        // Any other @@ name is reported as an undeclared variable.
        throw sqlerr::mustDeclareScalarVariable(t.text);
    }
    case Token::Variable: next(); return variable(t);
    case Token::Symbol:
        if (t.isSymbol("(")) {
            next();
            Expr e;
            // A parenthesized SELECT is a scalar subquery whose binds go into this plan.
            if (peek().isWord("SELECT")) {
                if (!plan_)
                    syntaxError();
                e.sql = '(' + selectBody(*plan_, false, nullptr) + ')';
            } else {
                e = expression();
                e.sql = '(' + e.sql + ')';
                // columnName is cleared, so (col) is not read as a bare column for aliases or
                // ORDER BY.
                e.columnName.clear();
            }
            expectSymbol(")");
            return e;
        }
        syntaxError();
    case Token::Identifier: break;
    case Token::End: syntaxError();
    }
    // Words.
    if (!t.quoted) {
        if (t.isWord("NULL")) {
            next();
            Expr e;
            e.sql = "NULL";
            // NULL keeps the default kind and is marked null, which ISNULL, CASE and convertedTo
            // look at.
            e.null = true;
            return e;
        }
        if (t.isWord("CASE")) {
            next();
            QString sql = "CASE";
            // A simple CASE has its operand before the first WHEN.
            if (!peek().isWord("WHEN"))
                sql += ' ' + expression().sql;
            Kind kind = Kind::Unknown;
            bool any = false;
            while (acceptWord("WHEN")) {
                sql += " WHEN " + expression().sql;
                expectWord("THEN");
                const Expr r = expression();
                sql += " THEN " + r.sql;
                // The CASE takes the kind of its last THEN that is not NULL; ELSE does not affect
                // the kind, and a CASE without WHEN is a syntax error.
                if (!r.null)
                    kind = r.kind;
                any = true;
            }
            if (!any)
                syntaxError();
            if (acceptWord("ELSE"))
                sql += " ELSE " + expression().sql;
            expectWord("END");
            return Expr{sql + " END", kind};
        }
        if (t.isWord("CURRENT_TIMESTAMP")) {
            next();
            return Expr{"tsql_getdate()", Kind::DateTime};
        }
        if (t.isWord("SYSTEM_USER")) {
            next();
            return sessionValue(Bind::LoginName, Kind::Text);
        }
        if (t.isWord("CURRENT_USER") || t.isWord("USER") || t.isWord("SESSION_USER")) {
            next();
            return Expr{collated("'dbo'"), Kind::Text};
        }
        // CONVERT, LEFT and RIGHT are reserved but also function names, so they go on to the call
        // below; other reserved words cannot start a value.
        if (isReserved(t) && !t.isWord("CONVERT") && !t.isWord("LEFT") && !t.isWord("RIGHT"))
            syntaxError();
    }
    next();
    // Only an unquoted name followed by ( is a function call; a quoted name is always read as a
    // column.
    if (peek().isSymbol("(") && !t.quoted) {
        Expr call = functionCall(t.text);
        // The ranking functions consume their own OVER clause, so an OVER still here follows some
        // other function and is refused.
        if (peek().isWord("OVER")) // the ranking functions read their own
            notImplemented(t.text.toUpper() + "() OVER (...)");
        return call;
    }
    // A column: [[db.]owner.]table.column, or table.* in a select list.
    QStringList parts{t.text};
    while (peek().isSymbol(".")) {
        // The loop stops before ".*", leaving table.* for the select list.
        if (peek(1).isSymbol("*"))
            break;
        next();
        if (peek().isSymbol(".")) {
            parts << QString();
            continue;
        }
        parts << identifier();
    }
    Expr e;
    const QString column = parts.back();
    // Only the last two parts reach the SQL: db.dbo.T.c is written as T.c with each part quoted,
    // and its type is looked up by T and c.
    e.sql = parts.size() >= 2 ? quoteId(parts[parts.size() - 2]) + '.' + quoteId(column) : quoteId(column);
    e.columnName = column;
    if (const ColumnDef* c = columnDef(parts.size() >= 2 ? parts[parts.size() - 2] : QString(), column)) {
        e.kind = c->type.kind();
        e.type = c->type;
    }
    return e;
}

const ColumnDef* Translator::columnDef(const QString& qualifier, const QString& column) const {
    // Scope is searched from the innermost table outward, so a subquery's tables hide the outer
    // ones. With a qualifier, only entries of that name or alias count, and a matching entry
    // without the column ends the search; without one, the first table having the column wins.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
        if (!qualifier.isEmpty() && it->first.compare(qualifier, Qt::CaseInsensitive) != 0)
            continue;
        if (const ColumnDef* c = it->second->column(column))
            return c;
        if (!qualifier.isEmpty())
            break;
    }
    return nullptr;
}

std::vector<Expr> Translator::arguments() {
    std::vector<Expr> args;
    expectSymbol("(");
    // Empty parentheses give no arguments.
    if (acceptSymbol(")"))
        return args;
    do
        args.push_back(expression());
    while (acceptSymbol(","));
    expectSymbol(")");
    return args;
}

namespace {

// A function call written for SQLite: fn(args...) with the result's kind.
Expr callOf(const QString& fn, Kind kind, const std::vector<Expr>& args) {
    QStringList s;
    for (const Expr& x : args)
        s << x.sql;
    Expr e{fn + '(' + s.join(", ") + ')', kind};
    // Text results of function calls carry the TSQL_CI collation like other text.
    if (kind == Kind::Text)
        e.sql = collated(e.sql);
    return e;
}

// CAST and CONVERT without a length give 30 characters (CAST and CONVERT (Transact-SQL)).
constexpr int kCastLength = 30;

Expr castCall(const Expr& value, const SqlType& type, const QString& style) {
    // Example: CAST(x AS varchar) becomes tsql_cast(x, 'varchar', 30, scale, NULL, 0), the last
    // argument being 1 when x is a datetime; exact numeric types pass their precision instead of a
    // length.
    const int len = type.isExactNumeric() ? type.precision : type.length;
    Expr e;
    e.sql = "tsql_cast(" + value.sql + ", '" + type.name + "', " + QString::number(len) + ", " +
            QString::number(type.scale) + ", " + style + ", " + (value.kind == Kind::DateTime ? "1" : "0") + ')';
    e.kind = type.kind();
    e.type = type;
    if (e.kind == Kind::Text)
        e.sql = collated(e.sql);
    return e;
}

} // namespace

// The built-in functions. A row with argument counts has its arguments read and counted (174)
// before its builder runs; a row with kOwnSyntax reads its own, from the opening parenthesis.
// Adding a function is adding a row (and its tsql_ implementation in Functions.cpp when SQLite
// has none).
const std::vector<Translator::BuiltinFunction>& Translator::builtinFunctions() {
    using T = Translator;
    using Args = std::vector<Expr>;
    // The table is built once, on the first call; kOwnSyntax in the minimum marks a row that reads
    // its own parentheses, so functionCall skips argument counting for it.
    static const std::vector<BuiltinFunction> table = {
        {"CONVERT", kOwnSyntax, 0,
         [](T& t, const QString&, Args&) {
             t.expectSymbol("(");
             // CONVERT takes the type first and the value second; a style, when given, must be a
             // number and is copied into the SQL as written.
             const SqlType type = t.dataType(kCastLength);
             t.expectSymbol(",");
             const Expr value = t.expression();
             QString style = "NULL";
             if (t.acceptSymbol(",")) {
                 if (!t.peek().is(Token::Number))
                     t.syntaxError();
                 style = t.next().text;
             }
             t.expectSymbol(")");
             return castCall(value, type, style);
         }},
        {"CAST", kOwnSyntax, 0,
         [](T& t, const QString&, Args&) {
             t.expectSymbol("(");
             const Expr value = t.expression();
             t.expectWord("AS");
             // CAST reads the value first and the type after AS; a missing length again gives 30.
             const SqlType type = t.dataType(kCastLength);
             t.expectSymbol(")");
             return castCall(value, type, "NULL");
         }},
        {"DATEADD", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.datePartCall(n); }},
        {"DATEDIFF", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.datePartCall(n); }},
        {"DATEPART", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.datePartCall(n); }},
        {"DATENAME", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.datePartCall(n); }},
        {"COUNT", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.aggregateCall(n); }},
        {"SUM", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.aggregateCall(n); }},
        {"AVG", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.aggregateCall(n); }},
        {"MIN", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.aggregateCall(n); }},
        {"MAX", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.aggregateCall(n); }},
        {"ISNULL", 2, 2,
         [](T&, const QString&, Args& a) {
             // Typed by its first argument: a longer replacement is cut to it (ISNULL (Transact-SQL)).
             Expr e = callOf("ifnull", a[0].null ? a[1].kind : a[0].kind, a);
             // When the first argument is the NULL literal, kind and type come from the second.
             e.type = a[0].null ? a[1].type : a[0].type;
             // Example: ISNULL(c, 'abcdef') with c a varchar(3) gives substr(..., 1, 3), so the
             // replacement comes back as 'abc'; long types and the length -1 of max are not cut.
             if (!a[0].null && a[0].type && a[0].type->isCharacter() && !a[0].type->isLong() &&
                 a[0].type->length > 0)
                 e.sql = collated("substr(" + e.sql + ", 1, " + QString::number(a[0].type->length) + ')');
             return e;
         }},
        {"COALESCE", 2, 100, [](T&, const QString&, Args& a) { return callOf("coalesce", a[0].kind, a); }},
        {"NULLIF", 2, 2, [](T&, const QString&, Args& a) { return callOf("nullif", a[0].kind, a); }},
        {"GETDATE", 0, 0, [](T&, const QString&, Args&) { return Expr{"tsql_getdate()", Kind::DateTime}; }},
        {"SUBSTRING", 3, 3,
         [](T&, const QString&, Args& a) {
             // SUBSTRING of a binary value stays binary; any other is text.
             return callOf("tsql_substring", a[0].kind == Kind::Binary ? Kind::Binary : Kind::Text, a);
         }},
        {"CHARINDEX", 2, 3, [](T&, const QString&, Args& a) { return callOf("tsql_charindex", Kind::Number, a); }},
        {"UPPER", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_upper", Kind::Text, a); }},
        {"LOWER", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_lower", Kind::Text, a); }},
        {"LEFT", 2, 2, [](T&, const QString&, Args& a) { return callOf("tsql_left", Kind::Text, a); }},
        {"RIGHT", 2, 2, [](T&, const QString&, Args& a) { return callOf("tsql_right", Kind::Text, a); }},
        {"REPLACE", 3, 3, [](T&, const QString&, Args& a) { return callOf("tsql_replace", Kind::Text, a); }},
        {"REPLICATE", 2, 2, [](T&, const QString&, Args& a) { return callOf("tsql_replicate", Kind::Text, a); }},
        {"SPACE", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_space", Kind::Text, a); }},
        {"NEWID", 0, 0, [](T&, const QString&, Args& a) { return callOf("tsql_newid", Kind::Text, a); }},
        {"REVERSE", 1, 1, [](T&, const QString&, Args&) -> Expr { notImplemented("REVERSE"); }},
        {"LTRIM", 1, 1,
         [](T&, const QString&, Args& a) { return Expr{collated("ltrim(" + a[0].sql + ", ' ')"), Kind::Text}; }},
        {"RTRIM", 1, 1,
         [](T&, const QString&, Args& a) { return Expr{collated("rtrim(" + a[0].sql + ", ' ')"), Kind::Text}; }},
        {"LEN", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_len", Kind::Number, a); }},
        {"DATALENGTH", 1, 1,
         [](T&, const QString&, Args& a) {
             // In the bytes of the value's type: two a character for nvarchar, one for varchar.
             if (const auto& t = a[0].type; t && (t->fixedStorage() || t->isCharacter())) {
                 // A fixed-size type passes its storage size; otherwise Unicode character types
                 // pass -2 and other character types -1. Values of any other type go through the
                 // one-argument form.
                 const int bytes = t->fixedStorage() ? *t->fixedStorage() : t->isUnicode() ? -2 : -1;
                 return Expr{"tsql_datalength(" + a[0].sql + ", " + QString::number(bytes) + ')', Kind::Number};
             }
             return callOf("tsql_datalength", Kind::Number, a);
         }},
        {"ISNUMERIC", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_isnumeric", Kind::Number, a); }},
        {"YEAR", 1, 1,
         [](T&, const QString&, Args& a) { return Expr{"tsql_datepart('year', " + a[0].sql + ')', Kind::Number}; }},
        {"MONTH", 1, 1,
         [](T&, const QString&, Args& a) { return Expr{"tsql_datepart('month', " + a[0].sql + ')', Kind::Number}; }},
        {"DAY", 1, 1,
         [](T&, const QString&, Args& a) { return Expr{"tsql_datepart('day', " + a[0].sql + ')', Kind::Number}; }},
        {"ABS", 1, 1, [](T&, const QString&, Args& a) { return callOf("abs", Kind::Number, a); }},
        {"ROUND", 2, 2, [](T&, const QString&, Args& a) { return callOf("round", Kind::Number, a); }},
        {"FLOOR", 1, 1, [](T&, const QString&, Args& a) { return callOf("floor", Kind::Number, a); }},
        {"CEILING", 1, 1, [](T&, const QString&, Args& a) { return callOf("ceil", Kind::Number, a); }},
        {"POWER", 2, 2, [](T&, const QString&, Args& a) { return callOf("power", Kind::Number, a); }},
        {"SQRT", 1, 1, [](T&, const QString&, Args& a) { return callOf("sqrt", Kind::Number, a); }},
        {"SIGN", 1, 1, [](T&, const QString&, Args& a) { return callOf("sign", Kind::Number, a); }},
        {"EXP", 1, 1, [](T&, const QString&, Args& a) { return callOf("exp", Kind::Number, a); }},
        {"LOG", 1, 2, [](T&, const QString&, Args& a) { return callOf("log", Kind::Number, a); }},
        {"ASCII", 1, 1, [](T&, const QString&, Args& a) { return callOf("unicode", Kind::Number, a); }},
        {"UNICODE", 1, 1, [](T&, const QString&, Args& a) { return callOf("unicode", Kind::Number, a); }},
        {"CHAR", 1, 1, [](T&, const QString&, Args& a) { return callOf("char", Kind::Text, a); }},
        {"NCHAR", 1, 1, [](T&, const QString&, Args& a) { return callOf("char", Kind::Text, a); }},
        {"SUSER_SNAME", 0, 1, [](T& t, const QString& n, Args& a) { return t.sessionFunction(n, a, Bind::LoginName); }},
        {"SUSER_NAME", 0, 1, [](T& t, const QString& n, Args& a) { return t.sessionFunction(n, a, Bind::LoginName); }},
        {"DB_NAME", 0, 1, [](T& t, const QString& n, Args& a) { return t.sessionFunction(n, a, Bind::DbName); }},
        {"USER_NAME", 0, 1,
         [](T&, const QString& n, Args& a) {
             // USER_NAME without an argument is the constant dbo.
             if (!a.empty())
                 notImplemented(n.toUpper() + " with an argument");
             return Expr{collated("'dbo'"), Kind::Text};
         }},
        {"SCOPE_IDENTITY", 0, 0,
         [](T& t, const QString&, Args&) { return t.sessionValue(Bind::Identity, Kind::Number); }},
        {"IS_SRVROLEMEMBER", 1, 2,
         [](T& t, const QString&, Args& a) {
             // With one argument the session's login is bound as the second.
             if (a.size() == 1)
                 a.push_back(t.sessionValue(Bind::LoginName, Kind::Text));
             return callOf("tsql_is_srvrolemember", Kind::Number, a);
         }},
        {"OBJECT_ID", 1, 2, [](T&, const QString&, Args& a) { return callOf("tsql_object_id", Kind::Number, a); }},
        {"OBJECT_NAME", 1, 1, [](T&, const QString&, Args& a) { return callOf("tsql_object_name", Kind::Text, a); }},
        {"ROW_NUMBER", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.rankingFunction(n); }},
        {"RANK", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.rankingFunction(n); }},
        {"DENSE_RANK", kOwnSyntax, 0, [](T& t, const QString& n, Args&) { return t.rankingFunction(n); }},
    };
    return table;
}

Expr Translator::functionCall(const QString& rawName) {
    const BuiltinFunction* found = nullptr;
    // The scan keeps the last row whose name matches ignoring case.
    for (const BuiltinFunction& f : builtinFunctions())
        if (rawName.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            found = &f;
    if (!found)
        throw sqlerr::notABuiltInFunction(rawName);
    std::vector<Expr> args;
    if (found->minArgs != kOwnSyntax) {
        args = arguments();
        const int n = static_cast<int>(args.size());
        // The error names the function in lower case and gives the minimum count, even when too
        // many were passed: UPPER(a, b) reports 1.
        if (n < found->minArgs || n > found->maxArgs)
            throw sqlerr::wrongArgumentCount(rawName.toLower(), QString::number(found->minArgs));
    }
    return found->build(*this, rawName, args);
}

// SUSER_SNAME(), DB_NAME() ...: the session's value; the argument SQL Server also takes is refused.
Expr Translator::sessionFunction(const QString& rawName, const std::vector<Expr>& args, Bind::Source source) {
    if (!args.empty())
        notImplemented(rawName.toUpper() + " with an argument");
    return sessionValue(source, Kind::Text);
}

// DATEADD, DATEDIFF, DATEPART and DATENAME: a date part word, then their values.
Expr Translator::datePartCall(const QString& rawName) {
    const QString name = rawName.toUpper();
    expectSymbol("(");
    // The date part must be an identifier, so a reserved word is refused; it reaches the SQL
    // lower-cased as a string.
    const QString part = identifier();
    QStringList rest;
    while (acceptSymbol(","))
        rest << expression().sql;
    expectSymbol(")");
    // DATEPART and DATENAME take one value after the part, DATEADD and DATEDIFF two; the count in
    // the error includes the part, so DATEADD(day, 1) reports 3.
    const int want = name == "DATEPART" || name == "DATENAME" ? 1 : 2;
    if (rest.size() != want)
        throw sqlerr::wrongArgumentCount(rawName.toLower(), QString::number(want + 1));
    // DATENAME is counted before it is refused, so a wrong count still gives the count error.
    if (name == "DATENAME")
        notImplemented("DATENAME");
    const QString fn = name == "DATEADD" ? "tsql_dateadd" : name == "DATEDIFF" ? "tsql_datediff" : "tsql_datepart";
    return Expr{fn + "('" + part.toLower() + "', " + rest.join(", ") + ')',
                name == "DATEADD" ? Kind::DateTime : Kind::Number};
}

// COUNT, SUM, AVG, MIN and MAX, with DISTINCT or ALL, and COUNT(*).
Expr Translator::aggregateCall(const QString& rawName) {
    const QString name = rawName.toUpper();
    expectSymbol("(");
    QString inner;
    Kind kind = Kind::Number;
    std::optional<SqlType> argType;
    // * is accepted only inside COUNT; SUM(*) and the others go on to read an expression and fail
    // there.
    if (name == "COUNT" && acceptSymbol("*")) {
        inner = "*";
    } else {
        const bool distinct = acceptWord("DISTINCT");
        acceptWord("ALL");
        const Expr a = expression();
        inner = (distinct ? "DISTINCT " : "") + a.sql;
        argType = a.type;
        // MIN and MAX keep their argument's kind and type; the other aggregates are numbers.
        if (name == "MIN" || name == "MAX")
            kind = a.kind;
    }
    expectSymbol(")");
    // sawAggregate_ tells selectCore that its select list aggregates, which keeps the result from
    // being updatable.
    sawAggregate_ = true;
    Expr e{name.toLower() + '(' + inner + ')', kind};
    e.aggregate = true;
    if (name == "MIN" || name == "MAX")
        e.type = argType;
    // The average of integers is an integer, truncated (AVG (Transact-SQL)).
    if (name == "AVG" && argType && argType->isInteger()) {
        // Example: AVG over an int column holding 1 and 2 gives 1, as SQLite's average 1.5 is cast
        // to INTEGER; bigint arguments give bigint, other integer types int.
        e.sql = "CAST(" + e.sql + " AS INTEGER)";
        e.type = SqlType::make(argType->name == "bigint" ? "bigint" : "int", std::nullopt, std::nullopt);
    }
    return e;
}

// ROW_NUMBER(), RANK() and DENSE_RANK() OVER ([PARTITION BY ...] ORDER BY ...), which SQLite has.
Expr Translator::rankingFunction(const QString& rawName) {
    expectSymbol("(");
    expectSymbol(")");
    // OVER and an ORDER BY inside it are required, each with its own error; PARTITION BY is
    // optional.
    if (!acceptWord("OVER"))
        throw sqlerr::functionNeedsOver(rawName.toUpper());
    expectSymbol("(");
    QString over;
    if (acceptWord("PARTITION")) {
        expectWord("BY");
        QStringList parts;
        do
            parts << expression().sql;
        while (acceptSymbol(","));
        over = "PARTITION BY " + parts.join(", ") + ' ';
    }
    if (!acceptWord("ORDER"))
        throw sqlerr::functionNeedsOrderedOver(rawName.toUpper());
    expectWord("BY");
    QStringList items;
    do {
        QString item = expression().sql;
        if (acceptWord("DESC"))
            item += " DESC";
        else
            acceptWord("ASC");
        items << item;
    } while (acceptSymbol(","));
    expectSymbol(")");
    // Example: RANK() OVER (PARTITION BY a ORDER BY b DESC) is passed on as rank() OVER (PARTITION
    // BY a ORDER BY b DESC), with a and b translated.
    return Expr{rawName.toLower() + "() OVER (" + over + "ORDER BY " + items.join(", ") + ')', Kind::Number};
}

// ---- SELECT

SqlPlan Translator::select() {
    SqlPlan plan;
    plan.returnsRows = true;
    // plan_ points at the local plan only while it is filled and is cleared before the plan is
    // returned by value, so no pointer to the local outlives it.
    plan_ = &plan;
    std::vector<Kind> kinds;
    plan.sql = selectBody(plan, true, &kinds);
    // columnKinds is empty when the select list has a *, since the kinds are then not known per
    // column.
    plan.columnKinds = kinds;
    plan_ = nullptr;
    return plan;
}

QString Translator::selectBody(SqlPlan& plan, bool outer, std::vector<Kind>* kinds) {
    // Each SELECT, nested or not, counts a nesting level of its own on top of the levels of the
    // expressions inside it.
    const Nesting level(*this);
    SqlPlan* saved = plan_;
    // Subqueries are translated into the same plan, so their binds share one numbering; the
    // caller's plan_ comes back at the end.
    plan_ = &plan;
    QString limit;
    bool withTies = false;
    QString sql = selectCore(plan, outer, kinds, &limit, &withTies);
    // The aliases of the first SELECT are kept before later UNION branches overwrite
    // selectAliases_.
    const auto aliases = std::move(selectAliases_);
    bool compound = false;
    while (peek().isWord("UNION")) {
        next();
        const bool all = acceptWord("ALL");
        QString innerLimit;
        sql += all ? " UNION ALL " : " UNION ";
        bool innerTies = false;
        sql += selectCore(plan, false, nullptr, &innerLimit, &innerTies);
        // Only the first SELECT of a UNION may have TOP, and its limit applies to the whole
        // result.
        if (!innerLimit.isEmpty())
            notImplemented("TOP inside UNION");
        compound = true;
    }
    // A UNION result is never updatable: its rowid column and base table are cleared.
    if (compound && outer) {
        plan.hasRowId = false;
        plan.baseTable.clear();
    }
    const QString core = sql;
    QString orderBy;
    QStringList rankOrder; // the ORDER BY with the select list's aliases spelt out, for WITH TIES
    if (acceptWord("ORDER")) {
        expectWord("BY");
        QStringList items;
        do {
            const Expr e = expression();
            QString item = e.sql;
            QString ranked = e.sql;
            // Only an item that is exactly a bare column, such as s, is looked up among the
            // aliases; a qualified t.s keeps its own SQL. Example: SELECT a + b AS s ... ORDER BY
            // s ranks by a + b.
            if (!e.columnName.isEmpty() && e.sql == quoteId(e.columnName))
                for (const auto& [alias, expr] : aliases)
                    if (alias.compare(e.columnName, Qt::CaseInsensitive) == 0)
                        ranked = expr;
            const QString direction = acceptWord("DESC") ? " DESC" : "";
            if (direction.isEmpty())
                acceptWord("ASC");
            items << item + direction;
            rankOrder << ranked + direction;
        } while (acceptSymbol(","));
        orderBy = items.join(", ");
        sql += " ORDER BY " + orderBy;
    }
    if (withTies)
        limit = rowsWithTies(core, rankOrder.join(", "), limit, compound);
    if (!limit.isEmpty())
        sql += " LIMIT " + limit;
    plan_ = saved;
    return sql;
}

// TOP n WITH TIES: as many rows as rank among the first n in the ORDER BY, so
// that the rows tied with the last one come too.
QString Translator::rowsWithTies(const QString& core, const QString& orderBy, const QString& top, bool compound) {
    // WITH TIES needs an ORDER BY and is refused over a UNION.
    if (orderBy.isEmpty())
        throw sqlerr::topWithTiesWithoutOrderBy();
    if (compound)
        notImplemented("TOP ... WITH TIES over a UNION");
    // The rank column goes right after SELECT, or after SELECT DISTINCT, and the limit becomes a
    // subquery counting the rows whose rank is within the TOP.
    const QString head = core.startsWith("SELECT DISTINCT ") ? "SELECT DISTINCT " : "SELECT ";
    const QString body = core.mid(head.size());
    const QString ranked = head + "rank() OVER (ORDER BY " + orderBy + ") AS \"__acc_rank\", " + body;
    return "(SELECT count(*) FROM (" + ranked + ") WHERE \"__acc_rank\" <= " + top + ')';
}

QString Translator::selectCore(SqlPlan& plan, bool outer, std::vector<Kind>* kinds, QString* limit, bool* withTies) {
    expectWord("SELECT");
    SelectState st;
    QString sql = "SELECT ";
    if (acceptWord("DISTINCT")) {
        sql += "DISTINCT ";
        st.distinct = true;
    } else {
        acceptWord("ALL");
    }
    if (acceptWord("TOP")) {
        const bool paren = acceptSymbol("(");
        // TOP (@n) is bound as a variable; otherwise TOP needs a number literal, so TOP (1 + 1) is
        // a syntax error.
        if (paren && peek().is(Token::Variable))
            *limit = variable(next()).sql; // TOP (@n): SQLite's LIMIT takes a parameter
        else if (!peek().is(Token::Number))
            syntaxError();
        else
            *limit = next().text;
        if (paren)
            expectSymbol(")");
        if (peek().isWord("PERCENT"))
            notImplemented("TOP ... PERCENT");
        if (peek().isWord("WITH") && peek(1).isWord("TIES")) {
            // WITH TIES is consumed as two tokens only when both words are there, so WITH alone is
            // left for the caller.
            pos_ += 2;
            *withTies = true;
        }
    }
    // The FROM clause is read first, so that the select list knows its columns' types.
    const std::size_t scopeMark = scope_.size();
    QString from;
    bool hasFrom = false;
    const int itemsStart = pos_;
    int afterFrom = -1;
    // The FROM clause is translated before the select list: pos_ jumps past FROM, fromClause fills
    // scope_, and pos_ returns to the list; afterFrom remembers where the FROM clause ended.
    if (const int at = fromPosition(); at >= 0) {
        pos_ = at + 1;
        const bool outerAggregate = sawAggregate_;
        from = " FROM " + fromClause(plan, st);
        // Aggregates inside the FROM clause belong to its subqueries, so the flag is put back as
        // it was.
        sawAggregate_ = outerAggregate;
        hasFrom = true;
        afterFrom = pos_;
        pos_ = itemsStart;
    }
    const bool savedAggregate = sawAggregate_;
    // sawAggregate_ is cleared so that only aggregates in this select list count, and the outer
    // value is restored after the list.
    sawAggregate_ = false;
    QStringList items;
    std::vector<std::pair<QString, QString>> aliases; // alias and its expression
    bool star = false;
    std::vector<Kind> itemKinds;
    do {
        if (acceptSymbol("*")) {
            items << "*";
            star = true;
            continue;
        }
        // table.* and owner.table.*
        if (peek().is(Token::Identifier) && !isReserved(peek())) {
            int k = 0;
            QStringList parts;
            // Looks ahead over name-dot pairs without moving: dbo.T.* gives the parts dbo and T
            // and becomes T.* with T quoted; names whose dots are not followed by * are read as an
            // expression instead.
            while (peek(k).is(Token::Identifier) && peek(k + 1).isSymbol(".")) {
                parts << peek(k).text;
                k += 2;
            }
            if (!parts.isEmpty() && peek(k).isSymbol("*")) {
                pos_ += k + 1;
                items << quoteId(parts.back()) + ".*";
                star = true;
                continue;
            }
        }
        // SELECT @v = expression is recognized only in the outermost SELECT; the value is
        // converted to the variable's type and its slot recorded.
        if (outer && peek().is(Token::Variable) && peek(1).isSymbol("=")) {
            // SELECT @v = expression: stored into the variable, not returned
            const Token& target = next();
            next();
            const int slot = variables_ ? variables_->find(target.text) : -1;
            if (slot < 0)
                throw sqlerr::mustDeclareScalarVariable(target.text);
            items << convertedTo(expression(), variables_->type(slot), false).sql;
            plan.assignTo.push_back(slot);
            itemKinds.push_back(variables_->type(slot).kind());
            continue;
        }
        QString alias;
        bool hasAlias = false;
        // alias = expression takes a name or a string before =, but not a reserved word.
        if ((peek().is(Token::Identifier) || peek().is(Token::String)) && peek(1).isSymbol("=") &&
            !isReserved(peek())) {
            if (peek().is(Token::String))
                plan.inlineStrings.emplace_back(pos_, peek().text);
            alias = next().text; // alias = expression
            next();
            hasAlias = true;
        }
        const Expr e = expression();
        if (!hasAlias) {
            if (acceptWord("AS")) {
                if (!peek().is(Token::Identifier) && !peek().is(Token::String))
                    syntaxError();
                if (peek().is(Token::String))
                    plan.inlineStrings.emplace_back(pos_, peek().text);
                alias = next().text;
                hasAlias = true;
            } else if ((peek().is(Token::Identifier) && !isReserved(peek()) && !startsStatement(peek())) ||
                       peek().is(Token::String)) {
                if (peek().is(Token::String))
                    plan.inlineStrings.emplace_back(pos_, peek().text);
                alias = next().text;
                hasAlias = true;
            }
        }
        if (!hasAlias)
            alias = e.columnName; // an expression without a name comes back unnamed
        items << e.sql + " AS " + quoteId(alias);
        if (hasAlias)
            aliases.emplace_back(alias, e.sql);
        itemKinds.push_back(e.kind);
    } while (acceptSymbol(","));
    // Assignments and returned columns cannot be mixed: SELECT @a = 1, b has two items and one
    // assignment, so it is refused.
    if (!plan.assignTo.empty() && plan.assignTo.size() != static_cast<std::size_t>(items.size()))
        throw sqlerr::assignmentWithRetrieval();
    st.aggregate = sawAggregate_;
    sawAggregate_ = savedAggregate;
    if (peek().isWord("INTO"))
        notImplemented("SELECT ... INTO");
    // The list must end exactly at the FROM found earlier; reading then resumes after the FROM
    // clause.
    if (hasFrom) {
        if (!peek().isWord("FROM"))
            syntaxError();
        pos_ = afterFrom;
    }
    QString rest;
    if (acceptWord("WHERE"))
        rest += " WHERE " + expression().sql;
    if (acceptWord("GROUP")) {
        expectWord("BY");
        QStringList g;
        do
            g << expression().sql;
        while (acceptSymbol(","));
        rest += " GROUP BY " + g.join(", ");
        st.grouped = true;
    }
    if (acceptWord("HAVING"))
        rest += " HAVING " + expression().sql;
    // This select's tables leave scope_ after WHERE, GROUP BY and HAVING, so an enclosing query or
    // the next SELECT of a UNION does not see them.
    scope_.resize(scopeMark);
    // Only an outermost, non-assigning select from one catalog table, without DISTINCT, GROUP BY,
    // aggregates or a following UNION, is updatable; it gets a rowid column named __acc_rowid,
    // taken through the table's alias or name.
    const bool updatable = outer && plan.assignTo.empty() && hasFrom && st.single && !st.distinct && !st.grouped &&
                           !st.aggregate && !st.baseTable.isEmpty() && !peek().isWord("UNION");
    if (updatable) {
        items << quoteId(st.baseAlias) + ".rowid AS \"__acc_rowid\"";
        plan.hasRowId = true;
        plan.baseTable = st.baseTable;
    }
    if (kinds)
        *kinds = star ? std::vector<Kind>{} : itemKinds;
    selectAliases_ = std::move(aliases);
    return sql + items.join(", ") + from + rest;
}

// Where this select's own FROM is (outside parentheses, before the statement ends); -1 for none.
int Translator::fromPosition() const {
    int depth = 0;
    // Scans ahead without moving, counting parentheses so a FROM inside a subquery is skipped.
    // Example: in SELECT a, (SELECT b FROM u) FROM t it finds the second FROM.
    for (int k = 0;; ++k) {
        const Token& t = peek(k);
        if (t.is(Token::End))
            return -1;
        if (t.isSymbol("("))
            ++depth;
        else if (t.isSymbol(")") && --depth < 0)
            return -1;
        else if (depth == 0 && t.isSymbol(";"))
            return -1;
        else if (depth == 0 && t.is(Token::Identifier) && !t.quoted) {
            if (t.isWord("FROM"))
                return pos_ + k;
            // A clause word or statement start at the outer level means this select has no FROM.
            if (t.isWord("UNION") || t.isWord("WHERE") || t.isWord("ORDER") || t.isWord("GROUP") || startsStatement(t))
                return -1; // a nested select is inside parentheses: one at this level is the next statement
        }
    }
}

QString Translator::fromClause(SqlPlan& plan, SelectState& st) {
    QString sql = tableSource(plan, st);
    for (;;) {
        if (acceptSymbol(",")) {
            // A comma or any join makes the select not single, hence not updatable.
            st.single = false;
            sql += ", " + tableSource(plan, st);
            continue;
        }
        QString join;
        if (acceptWord("INNER")) {
            join = "INNER JOIN";
        } else if (peek().isWord("LEFT") || peek().isWord("RIGHT") || peek().isWord("FULL")) {
            // LEFT, RIGHT and FULL are written with OUTER whether or not it was given.
            join = next().text.toUpper();
            acceptWord("OUTER");
            join += " OUTER JOIN";
        } else if (acceptWord("CROSS")) {
            join = "CROSS JOIN";
        } else if (peek().isWord("JOIN")) {
            join = "JOIN";
        } else {
            break;
        }
        expectWord("JOIN");
        st.single = false;
        sql += ' ' + join + ' ' + tableSource(plan, st);
        // Every join but CROSS JOIN needs ON; its condition is read after the right table is in
        // scope_, so it can use both sides.
        if (join != "CROSS JOIN") {
            expectWord("ON");
            sql += " ON " + expression().sql;
        }
    }
    return sql;
}

QString Translator::tableSource(SqlPlan& plan, SelectState& st) {
    QString sql;
    QString name;
    QString ownName; // a table kept under another name answers to the name written
    const TableDef* def = nullptr;
    // A derived table is translated into the same plan; it adds nothing to scope_, so its columns
    // are untyped outside it.
    if (acceptSymbol("(")) {
        if (!peek().isWord("SELECT"))
            syntaxError();
        sql = '(' + selectBody(plan, false, nullptr) + ')';
        expectSymbol(")");
        st.single = false;
    } else {
        const ObjectName n = objectName();
        sql = tableReference(n, false);
        name = n.name;
        // sysprocesses takes its own name as alias, so sysprocesses.spid still resolves against
        // the table it is read from.
        if (n.name.compare("sysprocesses", Qt::CaseInsensitive) == 0)
            ownName = n.name;
        def = catalog_.table(n.name);
        // The first catalog table becomes the base table; a second table, or a first one not in
        // the catalog, makes the select not single.
        if (st.baseTable.isEmpty() && def) {
            st.baseTable = n.name;
            st.baseAlias = n.name;
        } else {
            st.single = false;
        }
    }
    QString alias;
    if (acceptWord("AS"))
        alias = identifier();
    else if (peek().is(Token::Identifier) && !isReserved(peek()) && !startsStatement(peek()))
        alias = next().text;
    // An alias replaces the table name in scope_ and, while the select is single, in the rowid
    // column.
    if (!alias.isEmpty()) {
        sql += ' ' + quoteId(alias);
        if (st.single)
            st.baseAlias = alias;
    } else if (!ownName.isEmpty()) {
        sql += ' ' + quoteId(ownName); // sysprocesses.spid
    }
    if (def)
        scope_.emplace_back(alias.isEmpty() ? name : alias, def);
    // Table hints are for SQL Server's lock manager; SQLite has nothing to match, but
    // the session registry records the table locks they ask for.
    if (peek().isWord("WITH") && peek(1).isSymbol("(")) {
        next();
    }
    // Hints are read up to the closing parenthesis: TABLOCKX and XLOCK record an X lock, TABLOCK,
    // HOLDLOCK and SERIALIZABLE an S lock, each only on a catalog table; other hints are skipped.
    if (peek().isSymbol("(") && peek(1).is(Token::Identifier) && !peek(1).isWord("SELECT")) {
        next();
        while (!peek().isSymbol(")") && !peek().is(Token::End)) {
            const Token& hint = next();
            if (def && (hint.isWord("TABLOCKX") || hint.isWord("XLOCK")))
                plan.locks.emplace_back(def->name, "X");
            else if (def && (hint.isWord("TABLOCK") || hint.isWord("HOLDLOCK") || hint.isWord("SERIALIZABLE")))
                plan.locks.emplace_back(def->name, "S");
        }
        expectSymbol(")");
    }
    return sql;
}

namespace {
// tempdb..#T names the session's own temporary table, whichever database is current.
bool inOtherDatabase(const ObjectName& n, const QString& current) {
    // A name without a database, or with the current one, is in this database; tempdb is accepted
    // only for temporary names.
    if (n.database.isEmpty() || n.database.compare(current, Qt::CaseInsensitive) == 0)
        return false;
    return !(isTemporaryName(n.name) && n.database.compare("tempdb", Qt::CaseInsensitive) == 0);
}
} // namespace

QString Translator::tableReference(const ObjectName& n, bool forWrite) {
    const bool otherDb = inOtherDatabase(n, db_);
    // sysprocesses and sysdatabases are handled before the other-database check, so
    // master..sysprocesses is read from any database.
    if (n.name.compare("sysprocesses", Qt::CaseInsensitive) == 0 &&
        (n.database.isEmpty() || n.database.compare("master", Qt::CaseInsensitive) == 0)) {
        // sysprocesses cannot be written; reading it sets readsSessions on the plan.
        if (forWrite)
            throw Exception(259, "Ad hoc updates to system catalogs are not allowed.");
        if (plan_)
            plan_->readsSessions = true;
        return "temp.\"acc_sysprocesses\"";
    }
    if (n.name.compare("sysdatabases", Qt::CaseInsensitive) == 0 &&
        (n.database.isEmpty() || n.database.compare("master", Qt::CaseInsensitive) == 0)) {
        if (forWrite)
            throw sqlerr::adHocCatalogUpdate();
        // From master, sysdatabases is the table itself; from any other database it is read
        // through acc_master.
        if (db_.compare("master", Qt::CaseInsensitive) == 0)
            return "\"sysdatabases\"";
        return "acc_master.\"sysdatabases\"";
    }
    if (otherDb)
        notImplemented("references to another database ('" + n.written + "')");
    // A name that is neither a table nor another object raises the invalid-object error with the
    // name as written.
    if (!catalog_.table(n.name) && !catalog_.objectExists(n.name))
        throw sqlerr::invalidObjectName(n.written);
    return quoteId(n.name);
}

const TableDef& Translator::targetTable(const ObjectName& n) {
    // A write target must be a table of this database's catalog; sysdatabases is refused under any
    // database name.
    if (inOtherDatabase(n, db_))
        notImplemented("references to another database ('" + n.written + "')");
    if (n.name.compare("sysdatabases", Qt::CaseInsensitive) == 0)
        throw sqlerr::adHocCatalogUpdate();
    const TableDef* t = catalog_.table(n.name);
    if (!t)
        throw sqlerr::invalidObjectName(n.written);
    return *t;
}

Expr Translator::storeInto(const Expr& e, const ColumnDef& c) { return convertedTo(e, c.type); }

Expr Translator::convertedTo(const Expr& e, const SqlType& t, bool intoColumn) {
    // A NULL literal is never wrapped.
    if (e.null)
        return e;
    // flags add 2 for a store into a column and 1 for a datetime value: a datetime stored into a
    // varchar column passes 3.
    const int storing = intoColumn ? 2 : 0;
    auto wrap = [&](int len, int flags) {
        return Expr{"tsql_cast(" + e.sql + ", '" + t.name + "', " + QString::number(len) + ", " +
                        QString::number(t.scale) + ", NULL, " + QString::number(flags) + ')',
                    t.kind()};
    };
    const int fromDate = e.kind == Kind::DateTime ? 1 : 0;
    if (t.isCharacter()) {
        // Long character targets take non-date values unchanged; others, and dates into long
        // types, are cast with the target length, 0 for long ones.
        if (t.isLong() && !fromDate)
            return e;
        return wrap(t.isLong() ? 0 : t.length, storing | fromDate);
    }
    // Datetime targets leave datetime values alone, long binary targets take every value
    // unchanged, and so do float, real and uniqueidentifier targets.
    if (t.isDateTime())
        return e.kind == Kind::DateTime ? e : wrap(0, storing);
    if (t.isBinary())
        return t.isLong() ? e : wrap(t.length, storing);
    if (t.name == "float" || t.name == "real" || t.name == "uniqueidentifier")
        return e;
    // A number literal that fits the target integer or exact numeric type needs no cast: 255 into
    // tinyint stays as written and 256 is wrapped; types other than tinyint, smallint and int use
    // 999999999 as the bound, so 1000000000 into bigint is wrapped.
    if (e.numberLiteral && (t.isInteger() || t.isExactNumeric()) && !e.sql.contains('.') && !e.sql.contains('e') &&
        !e.sql.contains('E')) {
        const qint64 v = QString(e.sql).remove('(').remove(')').toLongLong();
        const qint64 hi = t.name == "tinyint"    ? 255
                          : t.name == "smallint" ? 32767
                          : t.name == "int"      ? INT32_MAX
                                                 : 999999999;
        const qint64 lo = t.name == "tinyint" ? 0 : -hi - 1;
        if (v >= lo && v <= hi)
            return e;
    }
    // Everything else is cast, passing the precision for exact numeric types.
    return wrap(t.isExactNumeric() ? t.precision : 0, storing | fromDate);
}

// ---- values for procedural statements

SqlPlan Translator::condition() {
    SqlPlan plan;
    plan.returnsRows = true;
    plan_ = &plan;
    // The condition becomes a one-row SELECT giving 1 or 0; a NULL condition gives 0.
    plan.sql = "SELECT CASE WHEN " + expression().sql + " THEN 1 ELSE 0 END";
    plan_ = nullptr;
    return plan;
}

SqlPlan Translator::expressionList() {
    SqlPlan plan;
    plan.returnsRows = true;
    plan_ = &plan;
    QStringList items;
    do {
        const Expr e = expression();
        items << e.sql;
        // Each item's kind is recorded in the order of the items.
        plan.columnKinds.push_back(e.kind);
    } while (acceptSymbol(","));
    plan.sql = "SELECT " + items.join(", ");
    plan_ = nullptr;
    return plan;
}

SqlPlan Translator::assignment(int slot) {
    SqlPlan plan;
    plan.returnsRows = true;
    plan_ = &plan;
    const SqlType& type = variables_->type(slot);
    // The value is converted to the variable's type as a store that is not into a column, and its
    // slot is recorded for the result.
    plan.sql = "SELECT " + convertedTo(expression(), type, false).sql;
    plan.columnKinds.push_back(type.kind());
    plan.assignTo.push_back(slot);
    plan_ = nullptr;
    return plan;
}

// ---- INSERT, UPDATE, DELETE

SqlPlan Translator::insert() {
    SqlPlan plan;
    plan_ = &plan;
    expectWord("INSERT");
    acceptWord("INTO");
    const ObjectName n = objectName();
    const TableDef& table = targetTable(n);
    plan.insertTable = table.name;
    plan.locks.emplace_back(table.name, "X");
    plan.insertHasIdentity = table.identityColumn() != nullptr;
    std::vector<const ColumnDef*> cols;
    bool explicitList = false;
    if (acceptSymbol("(")) {
        explicitList = true;
        do {
            const QString name = identifier();
            const ColumnDef* c = table.column(name);
            // Each column named must exist; an identity column in an explicit list is refused, and
            // without a list every non-identity column is used in table order.
            if (!c)
                throw sqlerr::invalidColumnName(name);
            cols.push_back(c);
        } while (acceptSymbol(","));
        expectSymbol(")");
    } else {
        for (const auto& c : table.columns)
            if (!c.identity)
                cols.push_back(&c);
    }
    for (const ColumnDef* c : cols)
        if (c->identity && explicitList)
            throw sqlerr::identityInsertOff(table.name);
    QStringList names;
    for (const ColumnDef* c : cols)
        names << quoteId(c->name);
    QString head = "INSERT INTO " + quoteId(table.name);
    // DEFAULT VALUES ignores any column list.
    if (acceptWord("DEFAULT")) {
        expectWord("VALUES");
        plan.sql = head + " DEFAULT VALUES";
        plan_ = nullptr;
        return plan;
    }
    head += " (" + names.join(", ") + ')';
    if (peek().isWord("SELECT")) {
        // INSERT ... SELECT translates the select as an inner one, with no rowid column and no
        // variable assignment; the number of its columns is not checked here.
        plan.sql = head + ' ' + selectBody(plan, false, nullptr);
        plan_ = nullptr;
        return plan;
    }
    expectWord("VALUES");
    QStringList rows;
    do {
        expectSymbol("(");
        QStringList values;
        std::size_t i = 0;
        do {
            // DEFAULT in a row uses the column's default SQL in parentheses, or NULL when it has
            // none.
            if (peek().isWord("DEFAULT")) {
                next();
                if (i < cols.size())
                    values << (cols[i]->defaultSqlite.isEmpty() ? QString("NULL") : '(' + cols[i]->defaultSqlite + ')');
                ++i;
                continue;
            }
            const Expr e = expression();
            // Values past the last column are still read but not written, so the count check below
            // can report them.
            if (i < cols.size())
                values << storeInto(e, *cols[i]).sql;
            ++i;
        } while (acceptSymbol(","));
        expectSymbol(")");
        // Example: INSERT T(a, b) VALUES (1) counts 1 value for 2 columns and raises the
        // more-columns error; three values raise the fewer-columns one.
        if (i > cols.size())
            throw sqlerr::fewerInsertColumnsThanValues();
        if (i < cols.size())
            throw sqlerr::moreInsertColumnsThanValues();
        rows << '(' + values.join(", ") + ')';
    } while (acceptSymbol(","));
    plan.sql = head + " VALUES " + rows.join(", ");
    plan_ = nullptr;
    return plan;
}

SqlPlan Translator::update() {
    SqlPlan plan;
    plan_ = &plan;
    expectWord("UPDATE");
    // TOP (n) with a literal: an expression would bind out of order in the rewritten statement.
    QString limit;
    if (acceptWord("TOP")) {
        // UPDATE TOP takes only a number, with or without parentheses.
        const bool paren = acceptSymbol("(");
        if (!peek().is(Token::Number))
            syntaxError();
        limit = next().text;
        if (paren)
            expectSymbol(")");
        if (peek().isWord("PERCENT"))
            notImplemented("TOP ... PERCENT");
    }
    const ObjectName n = objectName();
    // UPDATE x SET ... FROM ...: the FROM clause is read first, for the names the SET list uses;
    // x is a table of it (by alias or name) or a table of its own.
    const std::size_t scopeMark = scope_.size();
    expectWord("SET");
    const int setList = pos_;
    std::optional<JoinedSource> joined;
    // With a FROM clause, pos_ jumps to it, the join is translated into scope_, and pos_ returns
    // to the SET list, so SET expressions can use the join's names.
    if (const int at = fromPosition(); at >= 0) {
        pos_ = at + 1;
        joined = joinedSource(n);
        pos_ = setList;
    }
    const TableDef& table = joined ? *joined->table : targetTable(n);
    plan.locks.emplace_back(table.name, "X");
    if (!joined)
        scope_.emplace_back(table.name, &table);
    QStringList sets;
    do {
        QString name = identifier();
        // In T.col only the last name counts; the column always belongs to the updated table.
        while (acceptSymbol("."))
            name = identifier(); // T.col: the table is the one being updated
        const ColumnDef* c = table.column(name);
        if (!c)
            throw sqlerr::invalidColumnName(name);
        // Identity columns cannot be set.
        if (c->identity)
            throw sqlerr::cannotUpdateIdentity(c->name);
        expectSymbol("=");
        const Expr e = expression();
        // In a joined update each value is a correlated subquery over the join that takes its
        // first row.
        if (joined) // each row takes its value from the row of the join it belongs to
            sets << quoteId(c->name) + " = (SELECT " + storeInto(e, *c).sql + " FROM " + joined->sql + " LIMIT 1)";
        else
            sets << quoteId(c->name) + " = " + storeInto(e, *c).sql;
    } while (acceptSymbol(","));
    if (joined) {
        if (!limit.isEmpty())
            notImplemented("UPDATE TOP ... FROM");
        if (!peek().isWord("FROM"))
            syntaxError();
        pos_ = joined->end;
        // A missing WHERE becomes 1, so the placeholder is always filled; the WHERE EXISTS over
        // the same join limits the update to target rows the join reaches, which keeps other rows
        // from taking the NULL of an empty subquery.
        const QString where = acceptWord("WHERE") ? expression().sql : QString("1");
        // The WHERE clause belongs inside each correlated read: splice it in.
        plan.sql = "UPDATE " + quoteId(table.name) + joined->targetAlias + " SET " +
                   sets.join(", ").replace(joined->wherePlaceholder, where) + " WHERE EXISTS (SELECT 1 FROM " +
                   QString(joined->sql).replace(joined->wherePlaceholder, where) + ')';
        scope_.resize(scopeMark);
        plan_ = nullptr;
        return plan;
    }
    plan.sql = "UPDATE " + quoteId(table.name) + " SET " + sets.join(", ");
    const QString where = acceptWord("WHERE") ? " WHERE " + expression().sql : QString();
    // Example: UPDATE TOP (2) T SET a = 1 WHERE b > 0 becomes UPDATE T SET a = 1 WHERE rowid IN
    // (SELECT rowid FROM T WHERE b > 0 LIMIT 2), with T quoted.
    if (limit.isEmpty())
        plan.sql += where;
    else
        plan.sql += " WHERE rowid IN (SELECT rowid FROM " + quoteId(table.name) + where + " LIMIT " + limit + ")";
    // Removes the scope entry pushed for the plain update.
    scope_.pop_back();
    plan_ = nullptr;
    return plan;
}

// The FROM clause of UPDATE ... FROM and DELETE ... FROM, read at the current position: its SQL as
// a correlated read of the target's row ("<from> WHERE (<where>) AND <alias>.rowid = target.rowid"),
// with the WHERE clause left as a placeholder, since it comes after the SET list.
Translator::JoinedSource Translator::joinedSource(const ObjectName& target) {
    JoinedSource j;
    SelectState st;
    const std::size_t mark = scope_.size();
    // The FROM clause is translated at the current position into the plan being built; j.end is
    // where it stopped, where a WHERE would begin.
    const QString from = fromClause(*plan_, st);
    j.end = pos_;
    QString inner;
    // Only entries added by this FROM are searched, for one whose alias or name equals the
    // target's last name part; the last match wins, and a table that appears only under another
    // alias does not match.
    for (std::size_t i = mark; i < scope_.size(); ++i) {
        const auto& [alias, def] = scope_[i];
        if (alias.compare(target.name, Qt::CaseInsensitive) == 0) {
            j.table = def;
            inner = alias;
        }
    }
    // With the target absent from the join, the read is tied to the target only through its name,
    // so the target's columns in it refer to the row being changed.
    if (!j.table) { // the target is not in the join: its own rows, correlated by its name
        j.table = &targetTable(target);
        scope_.emplace_back(j.table->name, j.table);
        j.sql = from + " WHERE (" + j.wherePlaceholder + ')';
        return j;
    }
    // With the target in the join, the updated table is aliased __acc_target and each read is tied
    // to it through rowid.
    j.targetAlias = " AS \"__acc_target\"";
    j.sql = from + " WHERE (" + j.wherePlaceholder + ") AND " + quoteId(inner) + ".rowid = \"__acc_target\".rowid";
    return j;
}

SqlPlan Translator::remove() {
    SqlPlan plan;
    plan_ = &plan;
    expectWord("DELETE");
    acceptWord("FROM");
    const ObjectName n = objectName();
    // A second FROM means DELETE x FROM ...: the first name is the target and the join picks its
    // rows.
    if (acceptWord("FROM")) {
        // DELETE x FROM ...: the rows of x that the join (and its WHERE) reaches.
        const std::size_t scopeMark = scope_.size();
        const JoinedSource joined = joinedSource(n);
        plan.locks.emplace_back(joined.table->name, "X");
        pos_ = joined.end;
        const QString where = acceptWord("WHERE") ? expression().sql : QString("1");
        // Rows are deleted only where the join, with the WHERE spliced in, finds them; a missing
        // WHERE becomes 1.
        plan.sql = "DELETE FROM " + quoteId(joined.table->name) + joined.targetAlias + " WHERE EXISTS (SELECT 1 FROM " +
                   QString(joined.sql).replace(joined.wherePlaceholder, where) + ')';
        scope_.resize(scopeMark);
        plan_ = nullptr;
        return plan;
    }
    const TableDef& table = targetTable(n);
    plan.locks.emplace_back(table.name, "X");
    plan.sql = "DELETE FROM " + quoteId(table.name);
    // The table is in scope only while the WHERE is read, so its columns get their types.
    scope_.emplace_back(table.name, &table);
    if (acceptWord("WHERE"))
        plan.sql += " WHERE " + expression().sql;
    scope_.pop_back();
    plan_ = nullptr;
    return plan;
}

} // namespace ado::embedded
