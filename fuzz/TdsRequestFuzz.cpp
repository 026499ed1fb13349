// The requests acsqld reads from any client on its port: the first byte picks
// the message (pre-login, login, SQL batch, RPC, transaction manager), the rest
// is its payload. A request is read, refused as malformed (the connection is
// then closed), or answered with SQL Server's error; nothing else may happen.
#include "FuzzText.h"
#include "platform/ado/Error.h"
#include "platform/tds/Login.h"
#include "platform/tds/Requests.h"
#include "platform/tds/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray payload = fuzz::bytesOf(data + 1, size - 1);
    try {
        switch (data[0] % 5) {
        case 0: (void)tds::Prelogin::parse(payload); break;
        case 1: (void)tds::Login7::parse(payload); break;
        case 2: (void)tds::SqlBatch::parse(payload); break;
        case 3: (void)tds::RpcCall::parse(payload); break;
        default: (void)tds::TmRequest::parse(payload); break;
        }
    } catch (const tds::ProtocolError&) {
        // malformed: the connection that sent it is closed
    } catch (const ado::Exception&) {
        // a value the server refuses with its own error number
    }
    return 0;
}
