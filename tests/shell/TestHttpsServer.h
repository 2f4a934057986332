#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTPS server on 127.0.0.1 for the upgrade check's tests: fixed answers by path, one
// connection at a time, every request recorded.
class TestHttpsServer {
 public:
  struct Request {
    std::string method, path, headers, body;
  };
  struct Route {
    std::string body;
    int status = 200;
    std::chrono::milliseconds delay{0};  // before the answer: a slow server
    std::chrono::milliseconds pause{0};  // between the pieces of the body: a slow line
    // Sends the body again and again without a length until the client hangs up: a stream with
    // no end.
    bool endless = false;
    // The Content-Length announced when not -1 (and not endless): a server that lies about it.
    long long announced = -1;
    // Sends the body as the whole answer, status line and headers included.
    bool raw = false;
  };

  ~TestHttpsServer();
  bool Start(const std::string& certFile, const std::string& keyFile);
  void Stop();
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  void SetRoute(const std::string& path, Route route);
  std::vector<Request> Requests() const;

 private:
  void Serve();
  void Handle(int fd);

  void* ctx_ = nullptr;  // SSL_CTX
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::condition_variable stopped_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
};

// Certificates made with the openssl program: a test authority, a server certificate for
// 127.0.0.1 and localhost signed by it, and an authority that signed nothing.
struct TestCertificates {
  std::string caFile, otherCaFile, certFile, keyFile;
  // False when the openssl program failed.
  bool Make(const std::string& folder);
};
