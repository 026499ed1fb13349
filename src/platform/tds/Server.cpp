/*
 * Accepts TCP connections on the loopback address and runs each one in its own thread with a
 * ClientConnection. run polls the listening socket together with an eventfd that stop writes to,
 * so another thread can end the loop through stop. The clients_ list, guarded by clientsMutex_,
 * holds each connection with its thread and finished flag. reap removes finished entries and joins
 * their threads; on shutdown it aborts and joins every entry.
 */
#include "Server.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tds {

Server::Server(ServerOptions options)
    : options_(std::move(options)), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Server::~Server() {
    reap(true);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

bool Server::listen(QString* error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another interface
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listenFd_, 32) < 0) {
        *error = QString("cannot listen on 127.0.0.1:%1: %2")
                     .arg(options_.port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // When options_.port is 0 the kernel picks a free port, and getsockname reports the port
    // actually bound.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

void Server::stop() {
    // An eventfd takes an 8-byte counter increment; the write only needs to wake the poll in run.
    const std::uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
}

void Server::run() {
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // The one-second poll timeout makes reap run at least once a second, even with no
        // activity.
        const int rc = ::poll(fds, 2, 1000);
        if (rc < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;
        reap(false); // finished clients first: they must not count against the limit
        if (fds[1].revents & POLLIN)
            accept();
    }
    reap(true);
}

void Server::accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(clientsMutex_);
    if (static_cast<int>(clients_.size()) >= options_.maxConnections) {
        ::close(fd); // full: the client sees the connection drop
        return;
    }
    auto client = std::make_unique<Client>();
    client->connection = std::make_unique<ClientConnection>(fd, options_);
    Client* c = client.get();
    // The thread captures a raw Client pointer. It stays valid because moving the unique_ptr into
    // clients_ does not move the Client, and reap joins the thread before the Client is destroyed.
    client->thread = std::thread([c] {
        c->connection->run();
        c->finished = true;
    });
    clients_.push_back(std::move(client));
}

void Server::reap(bool all) {
    std::list<std::unique_ptr<Client>> done;
    {
        std::lock_guard lock(clientsMutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (all)
                (*it)->connection->abort();
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Threads are joined after the mutex is released, so accept and other reaps are not blocked
    // while a connection finishes.
    for (auto& c : done)
        c->thread.join();
}

} // namespace tds
