// The least work an update of a product can do, as the measure the updater
// is held against: read every changed OLD file once and write every NEW file
// once, each flushed to disk with one fsync. Nothing else: no patches, no
// backup, no checks.
//
//   updater_bound OLD_DIR NEW_DIR OUT_DIR NAME...
//
// For each NAME, reads OLD_DIR/NAME whole, then writes NEW_DIR/NAME's bytes
// (read beforehand, as an updater holds its patch) to OUT_DIR/NAME and
// fsyncs it. Prints the bytes read and written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

bool WriteFlushed(const std::string& path, const std::vector<char>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: updater_bound OLD_DIR NEW_DIR OUT_DIR NAME...\n");
    return 2;
  }
  const std::string oldDir = argv[1], newDir = argv[2], outDir = argv[3];
  long long read = 0, written = 0;
  std::vector<char> oldBytes, newBytes;
  for (int i = 4; i < argc; ++i) {
    if (!ReadWhole(newDir + "/" + argv[i], &newBytes) ||
        !ReadWhole(oldDir + "/" + argv[i], &oldBytes) ||
        !WriteFlushed(outDir + "/" + argv[i], newBytes)) {
      std::perror(argv[i]);
      return 1;
    }
    read += (long long)oldBytes.size();
    written += (long long)newBytes.size();
  }
  std::printf("%lld %lld\n", read, written);
  return 0;
}
