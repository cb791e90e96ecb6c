// CRC-32 (the standard ISO-HDLC checksum: reflected polynomial 0xEDB88320,
// preset all ones, result complemented), always carried as the finished
// value: the checksum of no bytes is 0, and any checksum can be continued
// with more bytes.
#ifndef MENDRO_TVX_CRC32_H_
#define MENDRO_TVX_CRC32_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Return crc continued with one byte (only its low 8 bits count).
uint32_t Crc32Update(uint32_t byte, uint32_t crc);

// Return crc continued with size bytes at data. Same result as feeding
// every byte through Crc32Update, only faster.
uint32_t Crc32Buffer(uint32_t crc, const void* data, size_t size);

// Return the CRC-32 of a NUL-terminated text, without the terminator.
uint32_t Crc32String(const char* text);

// Return the hash that gives a password's control key: per byte i,
// h = Crc32Update(byte, h) ^ i, starting from 0.
uint32_t NameHash(const char* text);

// Return the CRC-32 of the whole file at an OS/2 or host path; 0 when it
// cannot be opened. A read error ends the checksum where it happened.
uint32_t Crc32File(const char* path);

// Return crc continued with the bytes of f from where it stands to its
// end. A read error ends the checksum where it happened. The stream is
// best unbuffered: the reads are large.
uint32_t Crc32Stream(uint32_t crc, std::FILE* f);

// A buffer for reading what is to be checksummed in large pieces: kept per
// thread and shared by every checksum that reads (*capacity bytes; small
// when the memory for a large one cannot be had). Valid until the next
// call on the thread; one reading checksum at a time uses it.
unsigned char* Crc32ReadBuffer(size_t* capacity);

#endif  // MENDRO_TVX_CRC32_H_
