// The temporary file through which new content reaches a file, so that the
// file itself is replaced at once by a rename and never seen cut.
#ifndef MENDRO_OS_TEMP_FILE_H_
#define MENDRO_OS_TEMP_FILE_H_

#include <string>

// The one name the temporary file of host path `target` always has:
// `target` followed by ".mendro-tmp". A writer cut short leaves at most
// this one leftover beside its target, and the next writer replaces it.
std::string TemporaryPathFor(const std::string& target);

// The temporary file of a target, open for writing for the object's
// lifetime. It is created empty, with permission bits `mode` (less the
// umask), after removing whatever is under its name (a leftover, or a link
// that must never be written through). It is put in place by PutInPlace;
// in every other case, a failure included, it is closed and removed when
// the object goes, and the target stays as it was.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, unsigned mode);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // 0 when the file was created, else the errno of its creation.
  int error() const { return error_; }
  // The descriptor to write to; -1 when the file could not be created.
  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

  // Closes the file and renames it over the target, whose new name is
  // then known to the directory cache. Whatever the file needs on disk
  // first (its content flushed) is the caller's to do before. 0, or the
  // errno of the step that failed, and the file is left to be removed.
  int PutInPlace();

 private:
  std::string target_;
  std::string path_;  // empty once put in place, or when never created
  int fd_ = -1;
  int error_ = 0;
};

#endif  // MENDRO_OS_TEMP_FILE_H_
