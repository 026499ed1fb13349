#pragma once
#include <QtGlobal>
#include <functional>

namespace acsdk {

// The terminal event source: the handler runs when the server's sync status
// reaches the client, which happens during calls and on AccessManager::PollEvents.
class TerminalEvent {
public:
    // terminal ID, status, done, total, and a fifth value the server adds (its event number)
    std::function<void(qint32, qint32, qint32, qint32, qint32)> OnTerminalSyncStatus;
};

} // namespace acsdk
