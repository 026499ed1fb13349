#pragma once
// What every SDK object has: the connection it talks over and the code of its
// last call (0 = success), read by callers after every call.
#include "Channel.h"
#include <memory>

namespace acsdk {

class SdkObject {
public:
    explicit SdkObject(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    virtual ~SdkObject() = default;
    qint32 LastError() const { return lastError_; }

protected:
    // Calls the server and keeps the reply's code as LastError.
    Channel::Reply call(wire::Op op, std::vector<wire::Value> args = {}) {
        Channel::Reply r = channel_->call(op, std::move(args));
        lastError_ = r.code;
        return r;
    }
    void setLastError(qint32 code) { lastError_ = code; }
    Channel& channel() { return *channel_; }

private:
    std::shared_ptr<Channel> channel_;
    qint32 lastError_ = 0;
};

} // namespace acsdk
