#pragma once

#include <string>

namespace platform {

// How a second copy of the program asks the running one to come to the front: a local stream
// socket beside the single-instance lock, in the user's private runtime folder. The copy that
// holds the lock listens; another copy connects, sends "activate" and waits for "ok".
class ActivationServer {
 public:
  ActivationServer() = default;
  ~ActivationServer();
  ActivationServer(const ActivationServer&) = delete;
  ActivationServer& operator=(const ActivationServer&) = delete;

  // Listens at path. A socket file left there is taken over: the caller holds the lock, so the
  // copy that made it has ended. False when the socket cannot be made.
  bool Listen(const std::string& path);
  // The listening socket, readable when a copy connects; -1 when not listening.
  int Fd() const { return fd_; }
  // Takes the copies that connected, answering each that asked; how many asked. Never blocks for
  // longer than a short wait for a connected copy's request.
  int TakeRequests();

 private:
  int fd_ = -1;
  std::string path_;
};

// Asks the copy listening at path to come to the front; true when it answered within timeoutMs.
bool RequestActivation(const std::string& path, int timeoutMs);

}  // namespace platform
