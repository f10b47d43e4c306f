// Bit reader over a parameter set. Every read goes through these functions:
// a read past the end yields zero bits and never touches memory outside the
// buffer, and the walkers ask get_bits_overread() before trusting a value.
#pragma once

#include <cstdint>

typedef struct {
    const uint8_t *buffer;
    const uint8_t *buffer_end;
    int index;        // bit position of the next read
    int size_in_bits; // 8 x the byte count
} GetBitContext;

static inline void init_get_bits(GetBitContext *gb, const uint8_t *buf, int bytes)
{
    if (!buf || bytes < 0)
        bytes = 0;
    gb->buffer = buf;
    gb->buffer_end = buf ? buf + bytes : buf;
    gb->index = 0;
    gb->size_in_bits = bytes * 8;
}

static inline int get_bits_left(const GetBitContext *gb)
{
    return gb->size_in_bits - gb->index;
}

// Reads past the end leave index beyond size_in_bits.
static inline int get_bits_overread(const GetBitContext *gb)
{
    return gb->index > gb->size_in_bits;
}

static inline unsigned get_bits1(GetBitContext *gb)
{
    unsigned bit = 0;
    if (gb->index < gb->size_in_bits)
        bit = (gb->buffer[gb->index >> 3] >> (7 - (gb->index & 7))) & 1;
    // The index stops growing a little past the end so it can never wrap.
    if (gb->index <= gb->size_in_bits)
        gb->index++;
    return bit;
}

// n from 0 to 32 bits, most significant first.
static inline uint32_t get_bits(GetBitContext *gb, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 1) | get_bits1(gb);
    return v;
}

static inline void skip_bits(GetBitContext *gb, int n)
{
    while (n-- > 0)
        get_bits1(gb);
}

// ue(v) with codes of up to 32 bits. A code with 32 or more leading zeros (or
// one that runs off the end) is invalid: *ok is cleared and 0 returned.
static inline uint32_t get_ue_golomb_long(GetBitContext *gb, int *ok)
{
    int zeros = 0;
    while (get_bits1(gb) == 0) {
        if (++zeros >= 32 || get_bits_overread(gb)) {
            *ok = 0;
            return 0;
        }
    }
    if (zeros == 0)
        return 0;
    uint64_t v = ((uint64_t)1 << zeros) - 1 + get_bits(gb, zeros);
    if (v > 0xFFFFFFFEu || get_bits_overread(gb)) {
        *ok = 0;
        return 0;
    }
    return (uint32_t)v;
}

static inline int32_t get_se_golomb(GetBitContext *gb, int *ok)
{
    uint32_t k = get_ue_golomb_long(gb, ok);
    // k odd -> positive (k+1)/2, k even -> -(k/2)
    if (k & 1)
        return (int32_t)((k >> 1) + 1);
    return -(int32_t)(k >> 1);
}
