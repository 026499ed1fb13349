#pragma once
#include "Error.h"
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace ado {

enum class ObjectState { Closed = 0, Open = 1 };
enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum CommandTypeEnum { adCmdUnspecified = -1, adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4 };
enum ExecuteOption { adOptionUnspecified = -1, adExecuteNoRecords = 128 };
enum ParameterDirection { adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3, adParamReturnValue = 4 };

// The data types a field or parameter reports, with ADO's numbers.
enum DataType {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adBoolean = 11,
    adDecimal = 14,
    adTinyInt = 17,
    adBigInt = 20,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

bool isLongType(DataType t); // text, ntext, image: read and written in chunks
bool isBinaryType(DataType t);

// What a provider reports about one column of a result.
struct ColumnInfo {
    QString name;
    DataType type = adVarWChar;
    qint64 definedSize = 0;
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    QString baseTable; // for updatable results; empty when unknown
    QString baseColumn;
    bool isKey = false;
    bool isIdentity = false;
    QString sqlTypeName; // the declared T-SQL type ("ntext", "nvarchar"...) when the provider knows it
};

using Row = std::vector<QVariant>; // a NULL is var::null()

// One result set of a batch, read in full.
struct ResultTable {
    std::vector<ColumnInfo> columns;
    std::vector<Row> rows;
    QString baseTable;                 // the single table the rows come from, when known
    std::vector<QVariant> rowLocators; // provider's own handle of each row (for example a row id), may be empty
};

// What one statement of a batch gave: a result set (an index into results), a row count,
// or the error that ended it.
struct StatementOutcome {
    int result = -1;
    qint64 rowsAffected = -1;
    std::optional<Error> error;
};

// An informational message of a batch (PRINT, RAISERROR below severity 11) and where it came.
struct InfoMessage {
    Error error;
    std::size_t afterStatements = 0; // how many entries of BatchResult::statements came before it
};

// All that one batch answered: the row-returning sets in order, and the
// rows touched by the statements that returned none.
struct BatchResult {
    std::vector<ResultTable> results;
    qint64 rowsAffected = -1;
    std::vector<StatementOutcome> statements; // in order, for front ends that report each statement
    std::vector<InfoMessage> messages;        // PRINT, RAISERROR below severity 11, in order

    std::vector<Error> errors() const { // the messages alone, as ADO's Errors collection lists them
        std::vector<Error> out;
        for (const InfoMessage& m : messages)
            out.push_back(m.error);
        return out;
    }

    // The first statement at or after `from` that returned rows; statements.size() when none did.
    std::size_t nextResultStatement(std::size_t from) const;
    // Raises the first error of the statements in [from, to): errors reach the caller in
    // statement order, as a client walking SQL Server's results meets them.
    void raiseFirstError(std::size_t from, std::size_t to) const;
};

struct Parameter {
    QString name;
    DataType type = adVarWChar;
    ParameterDirection direction = adParamInput;
    qint64 size = 0;
    QVariant value;
};

} // namespace ado
