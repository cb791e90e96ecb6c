// The one interface through which every OS/2 service of os2.h reaches the
// machine; its calls, and what each promises, are listed in host_calls.h.
// The program never touches it: the Dos* functions forward to the
// installed host, which is the POSIX host unless a test has installed
// another. Tests wrap the real host to fail chosen calls or to report
// chosen figures (see os/fault_host.h), or keep files in memory (see
// os/memory_host.h).
#ifndef MENDRO_OS_HOST_SEAM_H_
#define MENDRO_OS_HOST_SEAM_H_

#include <cstdio>

#include "os/os2.h"

class Os2Host {
 public:
  virtual ~Os2Host() = default;

#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  virtual Result Name Params = 0;
#include "os/host_calls.h"
};

// The POSIX host. Lives for the process.
Os2Host* RealOs2Host();

// The host the Dos* calls reach now.
Os2Host* CurrentOs2Host();

// Makes `host` the one the Dos* calls reach (nullptr: the real host again)
// and returns the one installed before. Not thread-safe. Tests install a
// host with ScopedOs2Host, which puts the one before back.
Os2Host* SetOs2Host(Os2Host* host);

// Installs a host for the life of the object: the Dos* calls reach `host`
// from the constructor on, and the host installed before once the object
// goes. Scopes nest; each must end before the one it was made in.
class ScopedOs2Host {
 public:
  explicit ScopedOs2Host(Os2Host* host) : previous_(SetOs2Host(host)) {}
  ~ScopedOs2Host() { SetOs2Host(previous_); }
  ScopedOs2Host(const ScopedOs2Host&) = delete;
  ScopedOs2Host& operator=(const ScopedOs2Host&) = delete;

  // The host installed before this one.
  Os2Host* previous() const { return previous_; }

 private:
  Os2Host* previous_;
};

// Forwards every call to a target host; derive from it and override the
// calls to be changed.
class Os2HostWrapper : public Os2Host {
 public:
  explicit Os2HostWrapper(Os2Host* target) : target_(target) {}
  Os2Host* target() const { return target_; }

#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  Result Name Params override { return target_->Name Args; }
#include "os/host_calls.h"

 private:
  Os2Host* target_;
};

#endif  // MENDRO_OS_HOST_SEAM_H_
