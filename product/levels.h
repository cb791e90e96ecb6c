// The update's level names, fixed when the program is built. This is the
// one place they are written: the build takes them from here too (for the
// man page, the demo and the tests' expectations) through
// payload/write_build_lists, so raising the level is one edit here.
#ifndef MENDRO_PRODUCT_LEVELS_H_
#define MENDRO_PRODUCT_LEVELS_H_

// The level this program brings the product to; names MENDRO2.CMD.
#define MENDRO_PAYLOAD_LEVEL "2"
// The product's version as the level name spells it: Lumenar 1.5.
#define MENDRO_LEVEL_PREFIX "Mendro15."

// Name of the backup directory; shown in the log header and on success.
// The tests build the run once more with MENDRO_LEVEL_NAME set to another
// name, to see that every text takes the name from here.
#ifndef MENDRO_LEVEL_NAME
#define MENDRO_LEVEL_NAME MENDRO_LEVEL_PREFIX MENDRO_PAYLOAD_LEVEL
#endif
constexpr const char LEVEL_NAME[] = MENDRO_LEVEL_NAME;
constexpr const char PAYLOAD_LEVEL[] = MENDRO_PAYLOAD_LEVEL;

// The number a level's name spells (decimal digits, at least one); 0 for a
// name that is not one.
constexpr int LevelNumber(const char* name) {
  int number = 0;
  if (*name == '\0') return 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || number > 9999) return 0;
    number = number * 10 + (*name - '0');
  }
  return number;
}

// The levels counted from the product's installed revision, level 1: the
// payload's level is the new one, and every level below it is an earlier
// level that an installation may be at.
constexpr int FIRST_LEVEL = 1;
constexpr int PAYLOAD_LEVEL_NUMBER = LevelNumber(MENDRO_PAYLOAD_LEVEL);
static_assert(PAYLOAD_LEVEL_NUMBER > FIRST_LEVEL,
              "MENDRO_PAYLOAD_LEVEL must be a number above 1: an update "
              "brings the installed revision (level 1) to a later level");

#endif  // MENDRO_PRODUCT_LEVELS_H_
