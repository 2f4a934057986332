#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/CDDBRecords.h"

class CCDDBSocket;

// The online disc lookup client: cddb query and cddb read over HTTP/1.0, one connection per
// request, blocking the caller's thread for at most the deadlines below.
class CCDDB {
 public:
  static constexpr const char* kClientName = "MfcCDDB";
  static constexpr const char* kClientVersion = "1.28";
  static constexpr int kProtocolLevel = 5;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  static constexpr uint32_t kReplyTimeoutMs = 60000;
  static constexpr size_t kMaxReply = 1 << 20;
  static constexpr int kMaxTrackIndex = 127;

  enum class Mode { Query, Plain };

  CCDDB();
  virtual ~CCDDB() = default;

  // "auto" takes the logged-on user's name or the computer's host name; anything but ASCII
  // letters and digits becomes "_".
  void SetUser(const std::string& user);
  void SetHostname(const std::string& host);
  // Test hooks: shorter deadlines, and a cancel test asked while the client waits.
  void SetTimeouts(uint32_t connectMs, uint32_t replyMs) {
    connectTimeoutMs_ = connectMs;
    replyTimeoutMs_ = replyMs;
  }
  void SetCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }

  void Query(const CCDDBServer& server, uint32_t discId, const std::vector<CCDDBTrackPosition>& positions,
             std::vector<CCDDBQueryResult>& results);
  void Read(const CCDDBServer& server, uint32_t discId, const std::string& category, CCDDBDiscRecord& record);

  virtual std::string GetHelloCommand();
  // Reads one reply into buffer: true when it is complete.
  virtual bool ReadResponse(CCDDBSocket& socket, const std::string& terminator, std::string& buffer, size_t growth,
                            Mode mode);

  const std::string& GetLastReply() const { return lastReply_; }
  const std::string& GetUser() const { return user_; }
  const std::string& GetHostname() const { return hostname_; }
  // The error number of the last failed reply (ETIMEDOUT, EMSGSIZE, ECANCELED, ...).
  int GetLastError() const { return lastError_; }

  // The parts of a reply, public for their tests.
  // The HTTP status of a reply ("HTTP/1.0 200 OK" gives 200); -1 when it has no status line.
  static int HttpStatus(const std::string& reply);
  // Whether a reply read so far is whole (a multi-line one loses its terminator then).
  static bool ReplyComplete(std::string& reply);
  // A whole reply of a query: its matches, only from a "200" answer. False when none.
  static bool ParseQueryResponse(const std::string& reply, std::vector<CCDDBQueryResult>& results);
  // A whole reply of a read: the record, only from a "200" answer (else kReadFailed); kParseFailed
  // for an incomplete record; an empty record for a code outside 210-219.
  static void ParseReadResponse(const std::string& reply, uint32_t discId, CCDDBDiscRecord& record);
  static bool ParseQueryReply(const std::string& body, std::vector<CCDDBQueryResult>& results);
  static bool ParseXmcd(const std::string& text, CCDDBDiscRecord& record);

 private:
  std::string Request(const CCDDBServer& server, const std::string& command);
  bool Connect(CCDDBSocket& socket, const CCDDBServer& server, int* error);

  std::string lastReply_;
  int lastError_ = 0;
  uint32_t connectTimeoutMs_ = kConnectTimeoutMs;
  uint32_t replyTimeoutMs_ = kReplyTimeoutMs;
  std::function<bool()> cancel_;
  std::string user_;
  std::string hostname_;
};
