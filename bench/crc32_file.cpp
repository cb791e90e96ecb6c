// Times Crc32File over a file: prints the checksum and the best and the
// median throughput of several runs in GB/s (10^9 bytes per second).
//
//   tvx_crc32_file FILE [RUNS]   (default 10)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tvx/crc32.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tvx_crc32_file FILE [RUNS]\n");
    return 2;
  }
  struct stat st;
  if (stat(argv[1], &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  int runs = argc == 3 ? std::atoi(argv[2]) : 10;
  if (runs < 1) runs = 1;
  std::vector<double> seconds;
  uint32_t crc = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    crc = Crc32File(argv[1]);
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    seconds.push_back(took.count());
  }
  std::sort(seconds.begin(), seconds.end());
  double bytes = double(st.st_size);
  std::printf("%08x %.2f %.2f\n", unsigned(crc), bytes / seconds[0] / 1e9,
              bytes / seconds[seconds.size() / 2] / 1e9);
  return 0;
}
