/*
 * Decodes the client's request payloads after login: SQL batches, one or more RPC calls, and
 * transaction manager requests. Each parser first passes the ALL_HEADERS block through
 * readAllHeaders, except for a batch payload under 4 bytes. Only the RPC decoder goes on to read
 * typed parameters, through TypeInfo::read and readValue. Lengths out of range raise
 * ProtocolError.
 */
#include "Requests.h"

namespace tds {

namespace {

constexpr std::uint16_t kHeaderTransactionDescriptor = 2;
constexpr std::uint8_t kBatchFlag = 0xFF;
constexpr std::uint8_t kNoExecFlag = 0xFE;
constexpr std::uint8_t kBatchFlagOld = 0x80;
constexpr std::size_t kMaxParams = 2100; // SQL Server's limit

} // namespace

std::optional<std::uint64_t> readAllHeaders(Reader& r) {
    const qsizetype start = r.position();
    const std::uint32_t total = r.u32();
    // total counts its own four bytes, which are already consumed, hence remaining() + 4.
    if (total < 4 || total > static_cast<std::uint32_t>(r.remaining() + 4))
        throw ProtocolError("ALL_HEADERS length out of range");
    std::optional<std::uint64_t> descriptor;
    while (r.position() < start + qsizetype(total)) {
        const qsizetype at = r.position();
        const std::uint32_t length = r.u32();
        // Each header's length includes its own 4-byte length and 2-byte type, so 6 is the
        // minimum, and the header must end inside the block. The seek then skips whatever part of
        // it was not read. A block without a transaction descriptor returns nullopt.
        if (length < 6 || at + qsizetype(length) > start + qsizetype(total))
            throw ProtocolError("header length out of range");
        const std::uint16_t type = r.u16();
        if (type == kHeaderTransactionDescriptor && length >= 18)
            descriptor = r.u64();
        r.seek(at + length);
    }
    return descriptor;
}

SqlBatch SqlBatch::parse(const QByteArray& payload) {
    Reader r(payload);
    if (payload.size() >= 4) {
        // Clients of TDS 7.2 and later always send ALL_HEADERS first.
        readAllHeaders(r);
    }
    // The text is UCS-2, two bytes per character, so the byte count left after the headers must be
    // even.
    if (r.remaining() % 2)
        throw ProtocolError("SQL batch of an odd length");
    return SqlBatch{r.ucs2(r.remaining() / 2)};
}

QString RpcCall::procedureName() const {
    if (!name.isEmpty())
        return name;
    switch (procId) {
    case kSpCursor: return "sp_cursor";
    case kSpExecuteSql: return "sp_executesql";
    case kSpPrepare: return "sp_prepare";
    case kSpExecute: return "sp_execute";
    case kSpPrepExec: return "sp_prepexec";
    case kSpUnprepare: return "sp_unprepare";
    // An id not in this list is shown as "#" followed by its number, for example "#14".
    default: return "#" + QString::number(procId);
    }
}

std::vector<RpcCall> RpcCall::parse(const QByteArray& payload) {
    Reader r(payload);
    readAllHeaders(r);
    std::vector<RpcCall> calls;
    while (!r.atEnd()) {
        RpcCall call;
        const std::uint16_t nameLength = r.u16();
        // 0xFFFF announces a procedure id instead of a name; any other value is the name's length
        // in characters.
        if (nameLength == 0xFFFF)
            call.procId = r.u16();
        else if (nameLength == 0 || nameLength > 1046)
            throw ProtocolError("procedure name length out of range");
        else
            call.name = r.ucs2(nameLength);
        call.options = r.u16();
        while (!r.atEnd()) {
            // The next byte is peeked without being consumed. A batch flag ends this call's
            // parameters and is then consumed, and the outer loop starts the next call.
            const std::uint8_t next = static_cast<std::uint8_t>(payload[r.position()]);
            if (next == kBatchFlag || next == kNoExecFlag || next == kBatchFlagOld) {
                r.u8();
                break;
            }
            if (call.params.size() >= kMaxParams)
                throw ProtocolError("too many parameters");
            RpcParam p;
            p.name = r.bVarchar();
            const std::uint8_t status = r.u8();
            p.output = status & 0x01;
            p.useDefault = status & 0x02;
            p.type = TypeInfo::read(r);
            p.value = readValue(r, p.type);
            call.params.push_back(std::move(p));
        }
        calls.push_back(std::move(call));
    }
    if (calls.empty())
        throw ProtocolError("RPC without a procedure");
    return calls;
}

TmRequest TmRequest::parse(const QByteArray& payload) {
    Reader r(payload);
    readAllHeaders(r);
    TmRequest t;
    const std::uint16_t type = r.u16();
    switch (type) {
    case 5:
        t.type = TmRequestType::Begin;
        r.u8(); // isolation level
        t.name = r.bVarchar();
        break;
    case 7:
    case 8:
        t.type = type == 7 ? TmRequestType::Commit : TmRequestType::Rollback;
        t.name = r.bVarchar();
        t.beginAfter = r.u8() & 0x01;
        break;
    // Any other request type is cast as sent, and nothing after the type is read.
    default: t.type = static_cast<TmRequestType>(type); break;
    }
    return t;
}

} // namespace tds
