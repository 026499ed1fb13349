#pragma once
// The listening side: 127.0.0.1 only, a thread per client, a clean stop.
#include "ClientConnection.h"
#include <list>
#include <mutex>
#include <thread>

namespace tds {

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server(); // stops and joins every client
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:options.port (0 = any free port); false with the reason.
    bool listen(QString* error);
    quint16 port() const { return port_; }

    // Serves until stop() is called (from any thread, or from a signal handler).
    void run();
    void stop();
    // A descriptor a signal handler may write to (eight bytes) to stop the server.
    int stopFd() const { return stopFd_; }

private:
    struct Client {
        std::unique_ptr<ClientConnection> connection;
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    void accept();
    void reap(bool all);

    ServerOptions options_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    quint16 port_ = 0;
    std::mutex clientsMutex_;
    std::list<std::unique_ptr<Client>> clients_;
};

} // namespace tds
