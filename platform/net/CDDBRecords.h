#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// The records of an online disc lookup and its one exception.

struct CCDDBServer {
  std::string host;  // a host name, a dotted IPv4 address or an IPv6 address; empty: no lookup
  int port = 80;
  std::string path = "/~cddb/cddb.cgi";
};

struct CCDDBTrackPosition {
  int minute = 0;
  int second = 0;
  int frame = 0;
};

struct CCDDBQueryResult {
  std::string category;
  uint32_t discId = 0;
  std::string artist;
  std::string title;
  // One match line; false when it does not parse (then the fields are unspecified).
  bool Parse(const std::string& line);
};

struct CCDDBDiscRecord {
  std::vector<int> trackOffsets;
  int discLength = 0;
  int revision = 0;
  std::string submittedVia;  // the client name
  std::string clientVersion;
  std::string clientComment;
  uint32_t discId = 0;
  std::string artist;
  std::string title;
  std::vector<std::string> trackTitles;
  std::string extendedData;
  std::vector<std::string> extendedTrackData;
  std::vector<int> playOrder;
  int year = 0;
  std::string genre;
};

// The CDDB disc id of N tracks from the minute/second tables of entries 0 .. N (N the lead-out).
uint32_t CddbDiscId(const int* minutes, const int* seconds, int entries);
int CddbDigitSum(int n);

class CCDDBException : public std::exception {
 public:
  static constexpr uint32_t kReadFailed = 516;
  static constexpr uint32_t kParseFailed = 517;

  CCDDBException(uint32_t code, std::string text) : code_(code), text_(std::move(text)) {}
  // A transport failure: bit 31, facility 7 and the system's error number.
  static CCDDBException Transport(int error);

  uint32_t GetCode() const { return code_; }
  const std::string& GetText() const { return text_; }
  // The system's message for the low 16 bits of the code; empty when there is none.
  std::string GetErrorMessage() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  uint32_t code_;
  std::string text_;
};
