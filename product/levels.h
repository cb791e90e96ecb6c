// The update's level names, fixed when the program is built.
#ifndef MENDRO_PRODUCT_LEVELS_H_
#define MENDRO_PRODUCT_LEVELS_H_

// Name of the backup directory; shown in the log header and on success.
// The tests build the run once more with MENDRO_LEVEL_NAME set to another
// name, to see that every text takes the name from here.
#ifndef MENDRO_LEVEL_NAME
#define MENDRO_LEVEL_NAME "Mendro15.2"
#endif
constexpr const char LEVEL_NAME[] = MENDRO_LEVEL_NAME;
// The level this program brings the product to; names MENDRO2.CMD.
constexpr const char PAYLOAD_LEVEL[] = "2";

#endif  // MENDRO_PRODUCT_LEVELS_H_
