/*
 * Exercises MemoryHost through the free Os* and Dos* calls, which reach it because constructing
 * one installs it. Each test builds its own host, so no file carries over from one test to the
 * next. Results are checked both through streams and through the host's own Get, Exists and
 * WriteTime.
 */
#include "os/memory_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Reads until fread returns 0; 18 bytes arrive as 7, 7 and 4.
std::string ReadAll(std::FILE* f) {
  std::string out;
  char buffer[7];  // small, so reads cross its end
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

TEST(MemoryHost, StreamsReadAndWriteTheFilesBytes) {
  MemoryHost files;
  // The length is passed because the text holds a zero byte, at which a plain literal would end.
  files.Set("OLD", std::string("abc\0def-ghijklmnop", 18));

  std::FILE* f = OsFileOpen("OLD", "rb");
  ASSERT_NE(nullptr, f);
  // Without stdio's buffer, the reads and seeks below are put to the memory stream itself.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(std::string("abc\0def-ghijklmnop", 18), ReadAll(f));
  ASSERT_EQ(0, std::fseek(f, 0, SEEK_END));
  EXPECT_EQ(18, std::ftell(f));
  ASSERT_EQ(0, std::fseek(f, 8, SEEK_SET));
  EXPECT_EQ("ghijklmnop", ReadAll(f));
  std::fclose(f);

  f = OsFileOpen("NEW", "wb");
  ASSERT_NE(nullptr, f);
  // Opening for writing creates the entry before a byte is written.
  EXPECT_TRUE(files.Exists("NEW"));
  std::fputs("0123456789", f);
  // The seek first flushes the ten digits, so "xy" replaces bytes 2 and 3 instead of being
  // appended.
  std::fseek(f, 2, SEEK_SET);
  std::fputs("xy", f);
  std::fclose(f);
  EXPECT_EQ("01xy456789", files.Get("NEW"));

  f = OsFileOpen("NEW", "ab");
  std::fputs("!", f);
  std::fclose(f);
  EXPECT_EQ("01xy456789!", files.Get("NEW"));

  f = OsFileOpen("NEW", "wb");
  std::fclose(f);
  EXPECT_TRUE(files.Exists("NEW"));
  EXPECT_EQ("", files.Get("NEW")) << "\"wb\" empties the file";
}

TEST(MemoryHost, AbsentFilesAreNotFound) {
  MemoryHost files;
  // Cleared so that ENOENT can only come from the open below.
  errno = 0;
  EXPECT_EQ(nullptr, OsFileOpen("GONE", "rb"));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_FALSE(files.Exists("GONE"));
  FILESTATUS3 status;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            DosQueryPathInfo("GONE", FIL_STANDARD, &status, sizeof status));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DosDelete("GONE"));
  EXPECT_EQ(-1, OsUtime("GONE", 1, 2));
  EXPECT_EQ(nullptr, OsFileOpen("old", "rb")) << "names are compared exactly";
}

TEST(MemoryHost, PathInfoDeletionAndTimes) {
  MemoryHost files;
  files.Set("OLD", "12345");
  FILESTATUS3 status;
  ASSERT_EQ(NO_ERROR, DosQueryPathInfo("OLD", FIL_STANDARD, &status, sizeof status));
  EXPECT_EQ(5u, status.cbFile);
  // The third argument is the modification time, the one WriteTime gives back; the access time of
  // 100 is not kept.
  EXPECT_EQ(0, OsUtime("OLD", 100, 846000000));
  EXPECT_EQ(846000000, files.WriteTime("OLD"));

  // Nothing is read before the deletion, so the five bytes must come from the string the stream
  // shares, not from stdio's buffer.
  std::FILE* open = OsFileOpen("OLD", "rb");
  EXPECT_EQ(NO_ERROR, DosDelete("OLD"));
  EXPECT_FALSE(files.Exists("OLD"));
  EXPECT_EQ("12345", ReadAll(open)) << "an open stream keeps the bytes";
  std::fclose(open);
}

TEST(MemoryHost, InstallsItselfWhileItExists) {
  // Whatever host was current is the one that must return when the inner scope ends.
  Os2Host* before = CurrentOs2Host();
  {
    MemoryHost files;
    EXPECT_EQ(&files, CurrentOs2Host());
  }
  EXPECT_EQ(before, CurrentOs2Host());
}

// A call it does not serve is a mistake of the test: it stops the process
// naming the call, instead of reaching the disk, where a file held in
// memory would read as missing.
TEST(MemoryHostDeathTest, RefusesCallsItDoesNotServe) {
  // EXPECT_DEATH runs its statement in a child process, so the abort leaves this one running, and
  // matches the child's stderr against the text.
  MemoryHost files;
  files.Set("OLD", "bytes");
  FSALLOCATE record;
  EXPECT_DEATH(DosCopy("OLD", "NEW", DCPY_EXISTING),
               "MemoryHost does not serve DosCopy");
  EXPECT_DEATH(OsFlushFile("OLD"), "MemoryHost does not serve OsFlushFile");
  EXPECT_DEATH(DosQueryFSInfo(3, FSIL_ALLOC, &record, sizeof record),
               "MemoryHost does not serve DosQueryFSInfo");
}

}  // namespace
