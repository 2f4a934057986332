#pragma once

#include <string>

namespace platform {

// A shared library loaded by name (dlopen), searched as the program's own RUNPATH says.
class Dll {
 public:
  Dll() = default;
  explicit Dll(const std::string& name) { Load(name); }
  ~Dll() { Free(); }
  Dll(const Dll&) = delete;
  Dll& operator=(const Dll&) = delete;
  Dll(Dll&& o) noexcept : handle_(o.handle_), error_(std::move(o.error_)) { o.handle_ = nullptr; }

  bool Load(const std::string& name);
  void Free();
  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  const std::string& Error() const { return error_; }

  template <typename Fn>
  Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The Windows library names the program uses, as they are called here.
constexpr const char kPfcLibrary[] = "libpfc.so";
constexpr const char kZavLibrary[] = "libzav.so";
constexpr const char kLameLibrary[] = "libmp3lame.so.0";

}  // namespace platform
