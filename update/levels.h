// The update's level names, fixed when the program is built.
#ifndef MENDRO_UPDATE_LEVELS_H_
#define MENDRO_UPDATE_LEVELS_H_

// Name of the backup directory; shown in the log header and on success.
constexpr const char LEVEL_NAME[] = "Mendro15.2";
// The level this program brings the product to; names MENDRO2.CMD.
constexpr const char PAYLOAD_LEVEL[] = "2";

#endif  // MENDRO_UPDATE_LEVELS_H_
