// Packet cipher and checksum of the client/server protocol.
//
// Packets are enciphered with a running keystream and checked with a 16-bit
// sum. These functions work on whatever span of bytes the caller hands them;
// which bytes of a packet are enciphered or summed is the caller's business.
//
// Keystream: a 32-bit state k, owned by the caller, is the key word of the
// first 4-byte group of the span. Group i (bytes 4i .. 4i+3) is exclusive-ored
// big-endian with its key word (byte 4i with bits 31-24, byte 4i+3 with bits
// 7-0), and the state then advances k = k * 33 + kPacketKeyIncrement
// (mod 2^32). The state advances once per started group, a final group of 1
// to 3 bytes included, and only bytes within the length are touched. The
// state left by one call is the state for the next packet of the stream.
//
// Checksum: the sum (mod 2^32) of the span's big-endian 32-bit words, a final
// partial word padded with zero low-order bytes, folded once to 16 bits as
// (Sum + (Sum >> 16)) & 0xFFFF; the carry out of bit 15 is dropped.
//
// A length of zero or less changes nothing and sums to 0. Nothing here
// allocates, keeps state between calls or reports errors; every function is
// reentrant as long as no two concurrent calls share a buffer or state word.
// Buffers need no alignment, and no byte outside [p, p + length) is read or
// written.
#ifndef CLIB_CODEC_PACKET_CIPHER_H_
#define CLIB_CODEC_PACKET_CIPHER_H_

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPacketKeyMultiplier = 33;
constexpr uint32_t kPacketKeyIncrement = 0x4B9E27D1;

// Applies the keystream to *pLen bytes at pBuf in place and updates
// *pEncSeq. *pLen is only read. Enciphering and deciphering are the same
// operation.
void QVP2EncryptInPlace(void* pBuf, int* pLen, unsigned int* pEncSeq);

// Deciphers Len bytes at pSrc in place and copies them to Dest; afterwards
// both buffers hold the plain text. Updates *pEncSeq.
// REQUIRES: Dest and pSrc are the same buffer or do not overlap. (Partly
// overlapping buffers leave Dest holding the plain text and pSrc's bytes
// undefined.)
void QVP2DecryptCopyPkt(void* Dest, void* pSrc, int Len, unsigned int* pEncSeq);

// The 16-bit checksum of Len bytes at p. Changes nothing.
unsigned short CalcCS4(void* p, int Len);

// Implementation paths. The functions above run the fastest path this CPU
// supports, chosen once at first use; the entry points below run a given
// path, so tests, benchmarks and fuzz targets can hold every path against
// the same reference.
enum class PacketCodecPath : int {
  kPortable = 0,  // plain C++: four interleaved keystream lanes
  kAVX2 = 1,      // 8 groups per 32-byte vector
  kAVX512 = 2,    // 16 groups per 64-byte vector (AVX-512 F and BW)
};
constexpr int kPacketCodecPathCount = 3;

const char* PacketCodecPathName(PacketCodecPath path);
bool PacketCodecPathAvailable(PacketCodecPath path);  // built in and supported by this CPU
PacketCodecPath PacketCodecSelectedPath();

// REQUIRES: PacketCodecPathAvailable(path).
void PacketCipherApply(PacketCodecPath path, void* buf, size_t len, uint32_t* state);
// REQUIRES: PacketCodecPathAvailable(path); dst and src equal or disjoint.
void PacketCipherCopy(PacketCodecPath path, void* dst, void* src, size_t len,
                      uint32_t* state);
// REQUIRES: PacketCodecPathAvailable(path).
uint16_t PacketChecksum(PacketCodecPath path, const void* p, size_t len);

#endif  // CLIB_CODEC_PACKET_CIPHER_H_
