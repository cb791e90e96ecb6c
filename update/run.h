// The update run: the program's whole control flow from the command line to
// the exit status.
#ifndef MENDRO_UPDATE_RUN_H_
#define MENDRO_UPDATE_RUN_H_

// A phase takes the installation directory and the backup directory and
// returns nonzero to go on, 0 to stop the run.
typedef int (*PhaseFn)(const char* installDir, const char* backupDir);

// The file-set operations the run calls, in the order it calls them.
struct PhaseSet {
  PhaseFn exportFilePatches;
  PhaseFn checkFileVersions;
  PhaseFn backUpCurrentFiles;
  PhaseFn patchFiles;
  PhaseFn updateFiles;
  PhaseFn updateScripts;
  void (*writeRecoveryBatch)(const char* installDir, const char* backupDir);
  void (*deleteWorkCopies)(const char* backupDir);
  void (*deletePatchFiles)(const char* backupDir);
  // After success and its clean-up: the update is no longer unfinished.
  void (*clearUnfinishedUpdate)(const char* backupDir);
};

// Run the update once; returns the exit status (0 completed or declined,
// 1 otherwise).
int RunUpdate(int argc, char** argv, const PhaseSet& phases);

// Console input: one character, 0..255 (CR LF reads as LF), or 0 when none
// can be read (end of input, or input that cannot be read).
int ReadKey();
// Create or remove a directory; results are informational only.
unsigned MakeDir(const char* path);
unsigned DeleteDir(const char* path);

#endif  // MENDRO_UPDATE_RUN_H_
