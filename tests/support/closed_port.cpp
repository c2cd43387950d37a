/*
 * Finds a loopback port without a listener by binding a TCP socket, reading back its number and
 * closing it again.
 */
#include "support/closed_port.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace calvedo::testing {

int closed_port() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
    using Length = int;
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    using Length = socklen_t;
#endif
    // The port stays zero here, which asks the system to pick a free one; getsockname then fills
    // it in, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    Length length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
#ifdef _WIN32
    ::closesocket(fd);
    WSACleanup();
#else
    ::close(fd);
#endif
    return ntohs(address.sin_port);
}

}  // namespace calvedo::testing
