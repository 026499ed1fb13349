#pragma once
#include "Catalog.h"
#include "Lexer.h"
#include "SqlType.h"
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace ado::embedded {

// Where the value of one SQLite parameter comes from when a plan runs.
struct Bind {
    enum Source { Literal, UserParam, RowCount, Identity, TranCount, Error, LoginName, DbName, SpId, Variable };
    Source source = Literal;
    int index = 0; // token index of a literal, ordinal of a user parameter, slot of a variable
};

// The variables a batch or procedure declared, as the statements that read them see them.
class VariableScope {
public:
    virtual ~VariableScope() = default;
    virtual int find(const QString& name) const = 0; // its slot; -1 when not declared
    virtual const SqlType& type(int slot) const = 0;
};

// One T-SQL statement translated for SQLite.
struct SqlPlan {
    QString sql;
    std::vector<Bind> binds;
    bool returnsRows = false;
    std::vector<Kind> columnKinds; // per output column; empty when a * hides them
    bool hasRowId = false;         // the last column is the row id of baseTable
    QString baseTable;
    QString insertTable; // INSERT: its table, for @@IDENTITY
    bool insertHasIdentity = false;
    std::vector<std::pair<int, QString>> inlineStrings; // string literals written into sql: token and value
    std::vector<int> assignTo;                          // SELECT @v = ...: the variable slot each column is stored into
    std::vector<std::pair<QString, QString>> locks;     // tables it writes (X) or hints a lock on, with the mode
    bool readsSessions = false;                         // reads sysprocesses, a copy of the session registry
    mutable sqlite3_stmt* statement = nullptr;          // the session's prepared statement, once it has run
};

struct ObjectName {
    QString database;
    QString owner;
    QString name;
    QString written; // as the statement spells it, for error texts
};

struct Expr {
    Expr() = default;
    Expr(QString s, Kind k) : sql(std::move(s)), kind(k) {}
    QString sql;
    Kind kind = Kind::Unknown;
    bool numberLiteral = false;
    bool null = false;
    QString columnName; // a plain column reference: its last name part
    bool aggregate = false;
    std::optional<SqlType> type; // the T-SQL type, where the translator knows it (columns, literals, CAST)
};

// Reads statements from a token stream and writes SQLite SQL. Values met in
// the text become parameters, so a value can never change what runs.
class Translator {
public:
    // paramKinds: what the command's input parameters hold, in the order of the ? markers.
    Translator(const std::vector<Token>& tokens, Catalog& catalog, QString currentDatabase, int& userParams,
               std::vector<Kind> paramKinds = {});

    int position() const { return pos_; }
    void setPosition(int p) { pos_ = p; }
    const Token& peek(int k = 0) const;
    const Token& next();
    bool atStatementEnd() const;
    bool acceptWord(const char* w);
    void expectWord(const char* w);
    bool acceptSymbol(const char* s);
    void expectSymbol(const char* s);
    [[noreturn]] void syntaxError() const; // near the current token
    QString identifier();                  // a name part; raises a syntax error otherwise

    SqlPlan select();
    SqlPlan insert();
    SqlPlan update();
    SqlPlan remove();
    // Procedural statements: a one-row query of the values they need.
    void setVariables(const VariableScope* variables) { variables_ = variables; }
    SqlPlan condition();          // IF / WHILE: one column, 1 when the search condition holds
    SqlPlan expressionList();     // expr [, expr ...]
    SqlPlan assignment(int slot); // an expression converted to the variable's type (assignTo = {slot})

    ObjectName objectName();
    // A type name and its (n), (max), (p,s). A character or binary type written without its
    // length gets defaultLength when given (30 in CAST and CONVERT), else the declaration's 1.
    SqlType dataType(std::optional<int> defaultLength = std::nullopt);
    // An expression with literals written inline (for DEFAULT definitions); sets text to the T-SQL as written.
    Expr inlineExpression(QString* text);

    static bool isReserved(const Token& t);
    // A value stored into a column or variable of type t takes that type, as SQL Server converts on
    // assignment; a string too long for a column is an error (8152), for a variable it is cut.
    static Expr convertedTo(const Expr& e, const SqlType& t, bool intoColumn = true);
    int takeUserParam() { return userParams_++; }

private:
    struct SelectState {
        bool single = true; // one base table, no join, no grouping
        QString baseTable;
        QString baseAlias;
        bool aggregate = false;
        bool distinct = false;
        bool grouped = false;
    };

    QString selectBody(SqlPlan& plan, bool outer, std::vector<Kind>* kinds);
    QString selectCore(SqlPlan& plan, bool outer, std::vector<Kind>* kinds, QString* limit, bool* withTies);
    QString rowsWithTies(const QString& core, const QString& orderBy, const QString& top, bool compound);
    int fromPosition() const;
    struct JoinedSource {
        const TableDef* table = nullptr; // the table whose rows change
        QString targetAlias;             // " AS ..." for that table, when the join names it too
        QString sql;                     // the join as a correlated read, with wherePlaceholder in it
        QString wherePlaceholder = QStringLiteral("\x01where\x01");
        int end = 0; // where the FROM clause ends
    };
    JoinedSource joinedSource(const ObjectName& target);
    QString fromClause(SqlPlan& plan, SelectState& st);
    QString tableSource(SqlPlan& plan, SelectState& st);
    QString tableReference(const ObjectName& n, bool forWrite);
    const TableDef& targetTable(const ObjectName& n);
    Expr storeInto(const Expr& e, const ColumnDef& c);

    Expr expression();
    Expr orExpr();
    Expr andExpr();
    Expr notExpr();
    Expr predicate();
    Expr additive();
    Expr multiplicative();
    Expr unary();
    Expr primary();
    // A built-in function: its name, its argument counts (kOwnSyntax: it reads its own) and its builder.
    static constexpr int kOwnSyntax = -1;
    struct BuiltinFunction {
        const char* name;
        int minArgs;
        int maxArgs;
        Expr (*build)(Translator&, const QString& rawName, std::vector<Expr>& args);
    };
    static const std::vector<BuiltinFunction>& builtinFunctions();
    Expr functionCall(const QString& name);
    Expr rankingFunction(const QString& name);
    Expr datePartCall(const QString& rawName);
    Expr aggregateCall(const QString& rawName);
    Expr sessionFunction(const QString& rawName, const std::vector<Expr>& args, Bind::Source source);
    std::vector<Expr> arguments();
    Expr literalString(int tokenIndex);
    const ColumnDef* columnDef(const QString& qualifier, const QString& column) const;
    Expr comparison(Expr l, const QString& op, Expr r);
    Expr arithmetic(const Expr& l, const QString& op, const Expr& r);
    Expr sessionValue(Bind::Source s, Kind k);
    Expr variable(const Token& t);

    // Counts the levels of expressions and queries being read, so that deep nesting
    // is refused before the recursion of this reader (or SQLite's) exhausts the stack.
    class Nesting {
    public:
        explicit Nesting(Translator& t);
        ~Nesting() { --t_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Translator& t_;
    };

    const std::vector<Token>& t_;
    Catalog& catalog_;
    QString db_;
    int& userParams_;
    std::vector<Kind> paramKinds_;
    int pos_ = 0;
    int depth_ = 0;
    SqlPlan* plan_ = nullptr; // receives binds of the expressions being read
    const VariableScope* variables_ = nullptr;
    bool inlineLiterals_ = false;
    bool sawAggregate_ = false;
    std::vector<std::pair<QString, QString>> selectAliases_; // the last select list's aliases and expressions
    std::vector<std::pair<QString, const TableDef*>> scope_; // tables of the FROM clauses being read, by alias
};

[[noreturn]] void notImplemented(const QString& what);
// SQL Server's 191: a statement nested deeper than the server reads.
[[noreturn]] void nestedTooDeeply();
// True for the words that open a statement (SELECT, CREATE, EXEC ...).
bool startsStatement(const Token& t);
constexpr int kNotImplemented = 50000;

} // namespace ado::embedded
