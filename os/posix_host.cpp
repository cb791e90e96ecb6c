#include "os/posix_host.h"

// Made here, beside its class, so that the seam knows no host of its own.
Os2Host* RealOs2Host() {
  static PosixOs2Host host;
  return &host;
}
