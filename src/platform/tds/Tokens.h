#pragma once
// The tokens of a server's reply, written as SQL Server writes them.
#include "DataTypes.h"
#include "Wire.h"
#include <vector>

namespace tds {

enum Token : std::uint8_t {
    kReturnStatus = 0x79,
    kColMetadata = 0x81,
    kTabName = 0xA4,
    kColInfo = 0xA5,
    kError = 0xAA,
    kInfo = 0xAB,
    kReturnValue = 0xAC,
    kLoginAck = 0xAD,
    kRow = 0xD1,
    kNbcRow = 0xD2,
    kEnvChange = 0xE3,
    kDone = 0xFD,
    kDoneProc = 0xFE,
    kDoneInProc = 0xFF,
};

enum DoneStatus : std::uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneInTransaction = 0x04,
    kDoneCount = 0x10,
    kDoneAttention = 0x20,
    kDoneServerError = 0x100,
};

enum EnvChange : std::uint8_t {
    kEnvDatabase = 1,
    kEnvLanguage = 2,
    kEnvPacketSize = 4,
    kEnvCollation = 7,
    kEnvBeginTransaction = 8,
    kEnvCommitTransaction = 9,
    kEnvRollbackTransaction = 10,
    kEnvResetConnection = 18,
};

// The command a DONE token reports.
constexpr std::uint16_t kCmdSelect = 0xC1;
constexpr std::uint16_t kCmdNone = 0;

// One column of COLMETADATA.
struct ColumnDesc {
    QString name;
    TypeInfo type;
    bool nullable = true;
    bool identity = false;
    bool updatable = false;
    QString table; // sent for text, ntext and image columns only
    // Browse information (TABNAME/COLINFO), sent only with SET NO_BROWSETABLE ON.
    QString baseTable;
    QString baseColumn;
    bool key = false;
};

ColumnDesc describeColumn(const ado::ColumnInfo& c);

// Appends reply tokens to one buffer.
class TokenWriter {
public:
    TokenWriter& colMetadata(const std::vector<ColumnDesc>& columns);
    // TABNAME and COLINFO: each column's base table and name, for clients in browse mode.
    TokenWriter& browseInfo(const std::vector<ColumnDesc>& columns);
    // ROW, or NBCROW when the row holds a NULL (it then leaves the NULLs out).
    TokenWriter& row(const std::vector<ColumnDesc>& columns, const ado::Row& values);
    TokenWriter& done(Token token, std::uint16_t status, std::uint16_t command, std::uint64_t rows);
    TokenWriter& message(Token token, std::int32_t number, std::uint8_t state, std::uint8_t severity,
                         const QString& text, const QString& server, const QString& procedure = {},
                         std::int32_t line = 1);
    TokenWriter& envChange(EnvChange type, const QString& newValue, const QString& oldValue);
    TokenWriter& envChangeBytes(EnvChange type, const QByteArray& newValue, const QByteArray& oldValue);
    TokenWriter& loginAck(std::uint32_t tdsVersion, const QString& program, std::uint32_t programVersion);
    TokenWriter& returnStatus(std::int32_t status);
    TokenWriter& returnValue(std::uint16_t ordinal, const QString& name, const TypeInfo& type, const QVariant& value);

    TokenWriter& append(const TokenWriter& other);

    const QByteArray& data() const { return w_.data(); }
    QByteArray take() { return w_.take(); }
    qsizetype size() const { return w_.size(); }

private:
    Writer w_;
};

// SQL Server's severity for an error number the server raises (16 when not listed).
std::uint8_t severityOf(std::int32_t number);

} // namespace tds
