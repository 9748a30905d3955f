// A plain-HTTP server on a loopback port for tests: answers each path as
// told (at once, dripped slowly, or without end) and records every request
// head it receives, so a test can also show that nothing reached it.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::testsupport {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Send the body `dripBytes` at a time with this pause between pieces.
  std::chrono::milliseconds dripEvery{0};
  std::size_t dripBytes = 1;
  // Repeat the body without end (no Content-Length) until the client leaves.
  bool endless = false;
};

// The few socket calls that differ: Winsock's handles are not descriptors,
// it must be started once, and it has no SIGPIPE to suppress.
#if defined(_WIN32)
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kSendNoSignal = 0;
inline void closeSocket(Socket s) { ::closesocket(s); }
inline void stopListening(Socket s) { ::closesocket(s); }
inline bool socketReady(Socket s, short events, int timeoutMs) {
  WSAPOLLFD p{s, events, 0};
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}
inline Socket acceptSocket(Socket listening) { return ::accept(listening, nullptr, nullptr); }
inline Socket newStreamSocket() {
  static const bool started = [] {
    WSADATA d;
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)started;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline constexpr int kSendNoSignal = MSG_NOSIGNAL;
inline void closeSocket(Socket s) { ::close(s); }
// Closing alone does not wake a thread blocked in accept on Linux.
inline void stopListening(Socket s) {
  ::shutdown(s, SHUT_RDWR);
  ::close(s);
}
inline bool socketReady(Socket s, short events, int timeoutMs) {
  pollfd p{s, events, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}
inline Socket acceptSocket(Socket listening) { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }
inline Socket newStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// A listening TCP socket on 127.0.0.1, on a port the system picks.
inline Socket listenOnLoopback(int& port, int backlog = 8) {
  const Socket fd = newStreamSocket();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, backlog);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class LoopbackHttp {
 public:
  LoopbackHttp() {
    listen_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    closeSocket(listen_);
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(a);
  }
  // Request line and headers of every request so far.
  [[nodiscard]] std::vector<std::string> heads() {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  // Every wait is bounded, and all of them end soon after the server stops.
  bool waitFor(Socket fd, short events) {
    for (int i = 0; i < 100 && !stop_; ++i) {
      if (socketReady(fd, events, 50)) return true;
    }
    return false;
  }
  void acceptLoop() {
    while (!stop_) {
      if (!waitFor(listen_, POLLIN)) continue;
      const Socket c = acceptSocket(listen_);
      if (c == kNoSocket) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, c] {
        serve(c);
        closeSocket(c);
      });
    }
  }
  bool sendAll(Socket c, std::string_view s) {
    while (!s.empty()) {
      if (!waitFor(c, POLLOUT)) return false;
      const auto n = ::send(c, s.data(), static_cast<int>(s.size()), kSendNoSignal);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void serve(Socket c) {
    std::string in;
    char buf[8192];
    while (in.find("\r\n\r\n") == std::string::npos) {
      if (!waitFor(c, POLLIN)) return;
      const auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = in.substr(0, in.find("\r\n\r\n"));
    // Read a sized request body too: closing with unread bytes would reset
    // the connection under the answer.
    const std::size_t want = head.size() + 4 + contentLength(head);
    while (in.size() < want) {
      if (!waitFor(c, POLLIN)) return;
      const auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t sp = head.find(' ');
    const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    Answer a{404, {}, "no answer for " + path};
    {
      std::lock_guard lock(mu_);
      heads_.push_back(head);
      if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    if (!a.endless) out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    if (!sendAll(c, out + "\r\n")) return;
    do {
      for (std::size_t off = 0; off < a.body.size() && !stop_;) {
        const std::size_t n = a.dripEvery.count() > 0 ? std::min(a.dripBytes, a.body.size() - off) : a.body.size();
        if (!sendAll(c, std::string_view(a.body).substr(off, n))) return;
        off += n;
        if (a.dripEvery.count() > 0) std::this_thread::sleep_for(a.dripEvery);
      }
    } while (a.endless && !stop_ && !a.body.empty());
  }

  static std::size_t contentLength(const std::string& head) {
    std::string lower;
    for (char ch : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  Socket listen_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> heads_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace vt::testsupport
