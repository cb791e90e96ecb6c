/*
 * Forwards each listed call to the host installed at that moment, or to the real one while the
 * pointer is null.
 */
#include "os/host_seam.h"

namespace {
Os2Host* g_installed = nullptr;
}  // namespace

Os2Host* CurrentOs2Host() {
  return g_installed != nullptr ? g_installed : RealOs2Host();
}

Os2Host* SetOs2Host(Os2Host* host) {
  Os2Host* before = CurrentOs2Host();
  g_installed = host;
  return before;
}

#define HOST_CALL(Result, Name, Params, Args, FaultPath) \
  Result Name Params { return CurrentOs2Host()->Name Args; }
#include "os/host_calls.h"
