// The mark that tells a mendro executable from every other program that
// carries a resource anchor (tvx does too: it links the host layer for its
// drive paths). The mendro link, and only it, holds a section of this name
// whose bytes begin with this text (product/mendro_mark.cpp); rcbind binds
// a payload only into an executable that carries it, so the update's
// patches never end up in a program that would not read them. The tests'
// resource_probe carries it as well: it stands in for mendro's resource
// calls, and the tests bind into copies of it.
#ifndef MENDRO_PRODUCT_MENDRO_MARK_H_
#define MENDRO_PRODUCT_MENDRO_MARK_H_

#define MENDRO_MARK_SECTION ".mendro_mark"
#define MENDRO_MARK_TEXT "Mendro: reads the update payload bound into it"

#endif  // MENDRO_PRODUCT_MENDRO_MARK_H_
