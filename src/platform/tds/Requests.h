#pragma once
// The client's requests after login: SQL batches, RPCs and transaction manager requests.
#include "DataTypes.h"
#include "Wire.h"
#include <optional>
#include <vector>

namespace tds {

// Procedure ids a client may send instead of a name.
enum ProcId : std::uint16_t {
    kSpCursor = 1,
    kSpExecuteSql = 10,
    kSpPrepare = 11,
    kSpExecute = 12,
    kSpPrepExec = 13,
    kSpUnprepare = 15,
};

// Reads ALL_HEADERS; returns the transaction descriptor when one was sent.
std::optional<std::uint64_t> readAllHeaders(Reader& r);

struct SqlBatch {
    QString text;
    static SqlBatch parse(const QByteArray& payload);
};

struct RpcParam {
    QString name; // with its @, or empty
    bool output = false;
    bool useDefault = false;
    TypeInfo type;
    QVariant value;
};

struct RpcCall {
    QString name; // empty when procId is set
    std::uint16_t procId = 0;
    std::uint16_t options = 0;
    std::vector<RpcParam> params;

    // The name of a well-known id ("sp_executesql"), else the name as sent.
    QString procedureName() const;
    // One message may carry several calls separated by a batch flag.
    static std::vector<RpcCall> parse(const QByteArray& payload);
};

enum class TmRequestType : std::uint16_t {
    GetDtcAddress = 0,
    Propagate = 1,
    Begin = 5,
    Promote = 6,
    Commit = 7,
    Rollback = 8,
    Save = 9
};

struct TmRequest {
    TmRequestType type = TmRequestType::Begin;
    QString name;
    bool beginAfter = false; // commit/rollback that opens a new transaction at once
    static TmRequest parse(const QByteArray& payload);
};

} // namespace tds
