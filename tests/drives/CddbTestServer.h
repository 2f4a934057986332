#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drivetest {

// What the server does with one request.
struct CannedReply {
  std::string text;
  // Sends the text in pieces of this many bytes with a pause between them (0: all at once).
  size_t trickle = 0;
  int trickleGapMs = 0;
  // Sends nothing and keeps the connection open.
  bool silent = false;
  // Keeps the connection open after the reply (the client must see that the reply is whole).
  bool keepOpen = false;
};

// An HTTP reply with this body (and this status line).
std::string HttpReply(const std::string& body, const std::string& eol = "\r\n",
                      const std::string& status = "HTTP/1.0 200 OK");
// A karaoke disc's xmcd record: disc 10025603 of three tracks, "SoundBrand / SB1234-05", the
// titles "Singer One / First Song", "A title split over two lines" (on two lines) and an escaped one.
std::string XmcdRecord(const std::string& eol = "\r\n");
// The HTTP reply of a read that returns this record.
std::string ReadReplyOf(const std::string& xmcd, const std::string& eol = "\r\n");

// A lookup server on the loopback address, answering one connection at a time with the canned
// replies in order (the last one again once they run out) and keeping every request it read.
class CddbTestServer {
 public:
  explicit CddbTestServer(std::vector<CannedReply> replies, bool ipv6 = false);
  ~CddbTestServer();
  CddbTestServer(const CddbTestServer&) = delete;
  CddbTestServer& operator=(const CddbTestServer&) = delete;

  bool Listening() const { return listen_ >= 0; }
  int Port() const { return port_; }
  std::vector<std::string> Requests();
  // Waits until this many requests came in; false when the time passed first.
  bool WaitForRequests(size_t count, int timeoutMs);

 private:
  void Run();
  void Serve(int fd);
  // Waits for the socket or the stop signal; false once stopping.
  bool WaitOn(int fd, short events, int timeoutMs);

  std::vector<CannedReply> replies_;
  size_t next_ = 0;
  int listen_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
};

}  // namespace drivetest
