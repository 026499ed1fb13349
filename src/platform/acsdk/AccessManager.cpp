/*
 * Owns one manager-kind connection and hands it to the user, terminal, terminal-user and log
 * managers, so all of them talk over the same socket. Each call stores its result code in
 * lastError_. Server options live in a local array of ten values that ReadOptions fills from the
 * server and WriteOptions sends back whole, so a change made with setServerOption reaches the
 * server only on WriteOptions.
 */
#include "AccessManager.h"
#include "ErrorCodes.h"

namespace acsdk {

using wire::Op;

AccessManager::AccessManager()
    : channel_(std::make_shared<Channel>(Channel::ClientKind::Manager)),
      users_(std::make_shared<acsdk::UserManager>(channel_)),
      terminals_(std::make_shared<acsdk::TerminalManager>(channel_)),
      terminalUsers_(std::make_shared<acsdk::TerminalUserManager>(channel_)),
      log_(std::make_shared<acsdk::LogManager>(channel_)) {
    // The handler captures this, which is why the destructor clears it before the shared channel
    // can outlive this object.
    channel_->setEventHandler([this](const wire::Message& m) { onEvent(m); });
}

AccessManager::~AccessManager() {
    // The managers may outlive this object; they must not call back into it.
    channel_->setEventHandler({});
}

void AccessManager::Connect(qint32 /*windowHandle*/, const QString& serverIP, qint32 port) {
    lastError_ = channel_->open(serverIP, port);
}

void AccessManager::Disconnect() {
    channel_->close();
    lastError_ = 0;
}

void AccessManager::LoginAdmin(const QString& adminId, const QString& password, qint32 authType) {
    lastError_ = channel_->call(Op::LoginAdmin, {adminId, password, authType}).code;
}

void AccessManager::ReadOptions() {
    Channel::Reply r = channel_->call(Op::ReadOptions);
    lastError_ = r.code;
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    std::array<qint32, 10> read{};
    for (auto& v : read)
        v = a.int32();
    // The reader stays failed after its first missing or mistyped value, so one check covers all
    // ten reads; a malformed reply leaves the previous options untouched.
    if (!a.ok()) {
        lastError_ = err::General;
        return;
    }
    options_ = read;
}

void AccessManager::WriteOptions() {
    // All ten options are always sent, so options never read from the server go out as the zeros
    // they start with.
    std::vector<wire::Value> args(options_.begin(), options_.end());
    lastError_ = channel_->call(Op::WriteOptions, std::move(args)).code;
}

// Positions are 1-based: n of 1 reads the first array element.
qint32 AccessManager::ServerOption(int n) const { return n >= 1 && n <= 10 ? options_[n - 1] : 0; }

void AccessManager::setServerOption(int n, qint32 value) {
    if (n >= 1 && n <= 10)
        options_[n - 1] = value;
}

void AccessManager::PollEvents() { channel_->poll(); }

void AccessManager::setTimeoutMs(int ms) { channel_->setTimeoutMs(ms); }

void AccessManager::onEvent(const wire::Message& m) {
    // Only terminal sync status events are handled, and only when a callback is set; the event is
    // dropped unless all five values are 32-bit integers.
    if (m.op != Op::TerminalSyncStatus || !events_.OnTerminalSyncStatus)
        return;
    wire::Args a(m.values);
    const qint32 terminal = a.int32(), status = a.int32(), done = a.int32(), total = a.int32(), extra = a.int32();
    if (a.ok())
        events_.OnTerminalSyncStatus(terminal, status, done, total, extra);
}

} // namespace acsdk
