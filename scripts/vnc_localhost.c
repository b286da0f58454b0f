/* Preloaded into the program when it runs on Qt's VNC platform without a display:
 * the VNC server listens on every interface, so its listening socket is bound to the
 * loopback address instead. Only the port named by VLTRN_VNC_PORT is touched. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (!real_bind) real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    const char* portText = getenv("VLTRN_VNC_PORT");
    const int port = portText ? atoi(portText) : -1;
    if (addr && port > 0) {
        if (addr->sa_family == AF_INET && len >= (socklen_t)sizeof(struct sockaddr_in)) {
            struct sockaddr_in a;
            memcpy(&a, addr, sizeof a);
            if (ntohs(a.sin_port) == port && a.sin_addr.s_addr == htonl(INADDR_ANY)) {
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                return real_bind(fd, (const struct sockaddr*)&a, sizeof a);
            }
        } else if (addr->sa_family == AF_INET6 && len >= (socklen_t)sizeof(struct sockaddr_in6)) {
            struct sockaddr_in6 a;
            memcpy(&a, addr, sizeof a);
            if (ntohs(a.sin6_port) == port && IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr)) {
                /* The IPv4 loopback as a mapped address, so that 127.0.0.1 answers. */
                int off = 0;
                setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
                inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
                return real_bind(fd, (const struct sockaddr*)&a, sizeof a);
            }
        }
    }
    return real_bind(fd, addr, len);
}
