// Plain socket client of the debug server for the tests: one request, the whole answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace webtest {

struct Reply {
    int status = 0;  // 0: no answer
    std::string head, body;
    bool Has_Header(const std::string& line) const { return head.find(line) != std::string::npos; }
};

inline int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the peer into an error return instead of a SIGPIPE that would end the test program.
inline void Send(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

inline Reply Read_Reply(int fd, int timeout_ms = 15000) {
    std::string all;
    char buf[65536];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The time left is worked out anew on each pass, so timeout_ms limits the whole answer and
        // not each wait.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    Reply r;
    const size_t h = all.find("\r\n\r\n");
    if (all.compare(0, 9, "HTTP/1.0 ") != 0 || h == std::string::npos) return r;
    r.status = std::atoi(all.c_str() + 9);
    // Keeps the line end of the last header, so Has_Header can match a full line with its "\r\n"
    // even there.
    r.head = all.substr(0, h + 2);
    r.body = all.substr(h + 4);
    return r;
}

// Raw request text, whole answer.
inline Reply Raw(int port, const std::string& request) {
    const int fd = Connect(port);
    if (fd < 0) return Reply();
    Send(fd, request);
    Reply r = Read_Reply(fd);
    close(fd);
    return r;
}

// Each line in extra must bring its own "\r\n". A POST with an empty body still states a length of
// 0.
inline std::string Request_Text(const std::string& method, const std::string& target, const std::string& body = "",
                                const std::string& extra = "") {
    std::string s = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra;
    if (method == "POST" || !body.empty()) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return s + "\r\n" + body;
}

inline Reply Get(int port, const std::string& target) { return Raw(port, Request_Text("GET", target)); }
inline Reply Post(int port, const std::string& target, const std::string& body) {
    return Raw(port, Request_Text("POST", target, body));
}

}  // namespace webtest
