#pragma once

#include <chrono>
#include <functional>
#include <string>

// One TCP stream socket of a lookup request; closed when the wrapper goes away. Every wait has a
// deadline and gives up early when the cancel test says so.
class CCDDBSocket {
 public:
  using Clock = std::chrono::steady_clock;
  using Cancel = std::function<bool()>;

  CCDDBSocket() = default;
  ~CCDDBSocket() { Close(); }
  CCDDBSocket(const CCDDBSocket&) = delete;
  CCDDBSocket& operator=(const CCDDBSocket&) = delete;

  // Resolves the host (IPv4, IPv6 or a name) and connects to the first address that answers
  // before the deadline. On failure the system's error number (ETIMEDOUT, ECANCELED,
  // EHOSTUNREACH for a name that does not resolve, ...) and false.
  bool Connect(const std::string& host, int port, Clock::time_point deadline, const Cancel& cancel, int* error);
  // Sends all of the text; false with the error number.
  bool Send(const std::string& text, Clock::time_point deadline, const Cancel& cancel, int* error);
  // Waits until data or the end of the stream can be read. 1 readable, 0 deadline passed,
  // -1 failed or cancelled (error set).
  int WaitReadable(Clock::time_point deadline, const Cancel& cancel, int* error);
  // Receives up to size bytes: the count, 0 at an orderly close, -1 on failure (error set).
  long Receive(char* buffer, size_t size, int* error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  // Waits for the events on the socket in short steps so that a cancel is seen at once.
  int WaitFor(short events, Clock::time_point deadline, const Cancel& cancel, int* error);
  int fd_ = -1;
};

// "host" or "[v6]" with ":port" unless the port is 80: the Host header's value.
std::string HostHeaderValue(const std::string& host, int port);
