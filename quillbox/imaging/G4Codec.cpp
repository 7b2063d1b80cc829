#include "quillbox/imaging/G4Codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qbx::imaging {

namespace {

// Run-length code words of ITU-T T.4, written out as bits.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
// 64, 128, ..., 1728.
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
// 1792, 1856, ..., 2560, for both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

constexpr Code code(const char* s) {
    Code c;
    for (; *s; ++s, ++c.length)
        c.bits = (c.bits << 1) | static_cast<std::uint32_t>(*s - '0');
    return c;
}

// The code word of a make-up run (a multiple of 64, 64..2560).
Code makeUp(int run, bool black) {
    const int k = run / 64;
    if (k <= 27)
        return code(black ? kBlackMakeUp[k - 1] : kWhiteMakeUp[k - 1]);
    return code(kExtendedMakeUp[k - 28]);
}

// Runs of up to this length take one table entry (make-up and terminating code together).
constexpr int kTableRuns = 2624;

struct RunCodes {
    // bits / lengths of both code words of run r (at most 13 + 12 bits).
    std::array<std::array<Code, kTableRuns>, 2> runs;
};

const RunCodes& runCodes() {
    static const RunCodes table = [] {
        RunCodes t;
        for (int black = 0; black < 2; ++black) {
            for (int r = 0; r < kTableRuns; ++r) {
                Code term = code(black ? kBlackTerminating[r % 64] : kWhiteTerminating[r % 64]);
                if (r < 64) {
                    t.runs[black][r] = term;
                } else {
                    Code m = makeUp(r - r % 64, black);
                    t.runs[black][r] = Code{(m.bits << term.length) | term.bits, m.length + term.length};
                }
            }
        }
        return t;
    }();
    return table;
}

// Decoding: the next 12 (white) or 13 (black) bits index an entry of run (low 12 bits) and code
// length (high 4 bits); 0 = no such code.
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;

struct RunTables {
    std::array<std::uint16_t, 1 << kWhiteBits> white{};
    std::array<std::uint16_t, 1 << kBlackBits> black{};
};

template <std::size_t N>
void addCode(std::array<std::uint16_t, N>& table, int tableBits, const char* bits, int run) {
    const Code c = code(bits);
    const int spare = tableBits - c.length;
    const std::uint32_t first = c.bits << spare;
    for (std::uint32_t i = 0; i < (1u << spare); ++i)
        table[first + i] = static_cast<std::uint16_t>(run | (c.length << 12));
}

const RunTables& runTables() {
    static const RunTables tables = [] {
        RunTables t;
        for (int r = 0; r < 64; ++r) {
            addCode(t.white, kWhiteBits, kWhiteTerminating[r], r);
            addCode(t.black, kBlackBits, kBlackTerminating[r], r);
        }
        for (int k = 1; k <= 27; ++k) {
            addCode(t.white, kWhiteBits, kWhiteMakeUp[k - 1], k * 64);
            addCode(t.black, kBlackBits, kBlackMakeUp[k - 1], k * 64);
        }
        for (int k = 28; k <= 40; ++k) {
            addCode(t.white, kWhiteBits, kExtendedMakeUp[k - 28], k * 64);
            addCode(t.black, kBlackBits, kExtendedMakeUp[k - 28], k * 64);
        }
        return t;
    }();
    return tables;
}

// Two-dimensional mode codes.
// Vertical: a1 - b1 = d for d = -3..3.
constexpr Code kVertical[7] = {code("0000010"), code("000010"), code("010"), code("1"),
                               code("011"),     code("000011"), code("0000011")};
constexpr Code kPassCode = code("0001");
constexpr Code kHorizontalCode = code("001");
constexpr Code kEol = code("000000000001");

// Entries of `width` after each row's list of colour changes, for the reads past its end (the
// decoder's search for b1 reads up to five).
constexpr std::size_t kSentinels = 8;

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline void storeBigEndian64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The positions where a row's colour changes (the pixel before the row counts as white), in
// order, followed by kSentinels entries of `width`. `out` has room for width + kSentinels.
std::size_t findChanges(const std::uint8_t* row, int width, std::int32_t* out) {
    const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
    std::int32_t* const begin = out;
    std::uint64_t previous = 0; // colour of the pixel before the word, in bit 0
    for (std::size_t k = 0; k < words; ++k) {
        std::uint64_t w;
        if (8 * k + 8 <= bytes) {
            w = loadBigEndian64(row + 8 * k);
        } else {
            std::uint8_t tail[8] = {};
            std::memcpy(tail, row + 8 * k, bytes - 8 * k);
            w = loadBigEndian64(tail);
        }
        std::uint64_t x = w ^ ((w >> 1) | (previous << 63));
        previous = w & 1;
        if (k + 1 == words) {
            const int valid = width - static_cast<int>(64 * k);
            if (valid < 64)
                x &= ~std::uint64_t{0} << (64 - valid);
        }
        const auto base = static_cast<std::int32_t>(64 * k);
        while (x) {
            const int j = std::countl_zero(x);
            *out++ = base + j;
            x &= ~(std::uint64_t{1} << (63 - j));
        }
    }
    std::fill(out, out + kSentinels, width);
    return static_cast<std::size_t>(out - begin);
}

} // namespace

G4Encoder::G4Encoder(int width)
    : width_(width), ref_(static_cast<std::size_t>(width) + kSentinels, width),
      cur_(static_cast<std::size_t>(width) + kSentinels, width) {
    (void)runCodes();
}

inline void G4Encoder::putBits(std::uint32_t bits, int length) {
    acc_ |= std::uint64_t{bits} << (64 - pending_ - length);
    pending_ += length;
}

// Stores the whole bytes of the pending bits (with the partial one after them: the buffer
// always has room for 8 bytes).
inline void G4Encoder::flush() {
    storeBigEndian64(out_.data() + used_, acc_);
    const int bytes = pending_ >> 3;
    used_ += static_cast<std::size_t>(bytes);
    acc_ <<= 8 * bytes;
    pending_ &= 7;
}

inline void G4Encoder::putRun(int run, bool black) {
    const auto& table = runCodes().runs[black ? 1 : 0];
    while (run >= kTableRuns) {
        const Code m = makeUp(2560, black);
        putBits(m.bits, m.length);
        flush();
        run -= 2560;
    }
    const Code& c = table[static_cast<std::size_t>(run)];
    putBits(c.bits, c.length);
    flush();
}

void G4Encoder::addRow(const std::uint8_t* row) {
    // Room for the row's codes: each coding step moves a0 on by at least one pixel and takes
    // at most 53 bits (a horizontal mode with two long runs; longer runs add 13 bits a 2560).
    const std::size_t room = 7 * (static_cast<std::size_t>(width_) + 2) + 16;
    if (out_.size() < used_ + room)
        out_.resize(std::max(out_.size() * 2, used_ + room));

    std::int32_t* const cur = cur_.data();
    const std::int32_t* const ref = ref_.data();
    findChanges(row, width_, cur);
    const std::int32_t width = width_;
    std::int32_t a0 = -1; // before the first pixel, white
    std::size_t i = 0;    // a1 = cur[i]; even i = a0 is white
    // b1 = ref[jb]: b1 changes to the colour opposite a0's, and changes to black have even
    // indices, as a1's: jb and i have the same parity.
    std::size_t jb = 0;
    for (;;) {
        const std::int32_t b1 = ref[jb];
        const std::int32_t b2 = ref[jb + 1];
        const std::int32_t a1 = cur[i];
        std::size_t from; // where the search for the next b1 starts, of its parity
        if (b2 < a1) {
            putBits(kPassCode.bits, kPassCode.length);
            flush();
            a0 = b2;
            jb += 2; // the next change of b1's colour lies right of b2
            continue;
        }
        const std::int32_t d = a1 - b1;
        if (d >= -3 && d <= 3) {
            const Code& c = kVertical[d + 3];
            putBits(c.bits, c.length);
            flush();
            a0 = a1;
            ++i;
            // The colour flips, so does b1's parity; everything before jb - 1 lies left of the
            // old a0.
            from = jb == 0 ? 1 : jb - 1;
        } else {
            const std::int32_t a2 = cur[i + 1];
            const bool black = (i & 1) != 0;
            putBits(kHorizontalCode.bits, kHorizontalCode.length);
            putRun(a1 - std::max(a0, 0), black);
            putRun(a2 - a1, !black);
            a0 = a2;
            i += 2;
            from = jb;
        }
        if (a0 >= width)
            break;
        while (ref[from] <= a0)
            from += 2;
        jb = from;
    }
    std::swap(cur_, ref_);
}

std::vector<std::uint8_t> G4Encoder::finish() {
    if (out_.size() < used_ + 16)
        out_.resize(used_ + 16);
    // EOFB: two EOL code words; then zero bits to the byte boundary.
    putBits(kEol.bits, kEol.length);
    putBits(kEol.bits, kEol.length);
    flush();
    out_.resize(used_ + (pending_ > 0 ? 1 : 0));
    ref_.clear();
    cur_.clear();
    return std::move(out_);
}

namespace {

// Reads code words from a strip, most significant bit first, through a 64-bit buffer. Past the
// end it reads zero bits (no code word is all zeros, so decoding stops there) and counts them.
// A plain struct of the decoding loop's locals, so that its fields live in registers.
struct BitReader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint64_t buf = 0;  // the next bits, left-aligned
    int bits = 0;           // how many of them are valid
    std::size_t zeros = 0;  // zero bits put in past the end

    // At least 56 bits in the buffer.
    [[gnu::always_inline]] void refill() {
        if (end - p >= 8) [[likely]] {
            // Whole bytes up to 56..63 bits, without a test of how many are needed; the bits it
            // ORs in below those are the strip's own next bits, which the next refill ORs in
            // again.
            buf |= loadBigEndian64(p) >> bits;
            p += (63 - bits) >> 3;
            bits |= 56;
            return;
        }
        // The last bytes (inlined too: a call would take the fields out of registers).
        while (bits <= 56) {
            std::uint64_t byte = 0;
            if (p < end)
                byte = *p++;
            else
                zeros += 8;
            buf |= byte << (56 - bits);
            bits += 8;
        }
    }
    void skip(int n) {
        buf <<= n;
        bits -= n;
    }
    // Whether every bit taken so far was inside the strip.
    bool inside() const { return zeros <= static_cast<std::size_t>(bits); }
};

// One run (make-up codes, then a terminating code); -1 for a bad code or a run past `limit`.
template <int TableBits>
inline int readRun(BitReader& in, const std::uint16_t* table, int limit) {
    int run = 0;
    for (;;) {
        in.refill();
        const std::uint16_t e = table[in.buf >> (64 - TableBits)];
        const int length = e >> 12;
        if (length == 0)
            return -1;
        in.skip(length);
        const int r = e & 0xfff;
        run += r;
        if (run > limit)
            return -1;
        if (r < 64)
            return run;
    }
}

// The changes a horizontal mode's two runs end at; a1 < 0 when they are bad.
struct RunEnds {
    std::int32_t a1;
    std::int32_t a2;
};

// The two runs of a horizontal mode from `start`, when the pair table does not have them; a
// bad code or a run past `width` gives a1 = -1.
[[gnu::noinline]] RunEnds readRuns(BitReader& in, bool black, std::int32_t start, int width) {
    const auto& tables = runTables();
    const int r1 = black ? readRun<kBlackBits>(in, tables.black.data(), width - start)
                         : readRun<kWhiteBits>(in, tables.white.data(), width - start);
    if (r1 < 0)
        return {-1, -1};
    const std::int32_t a1 = start + r1;
    const int r2 = black ? readRun<kWhiteBits>(in, tables.white.data(), width - a1)
                         : readRun<kBlackBits>(in, tables.black.data(), width - a1);
    if (r2 < 0)
        return {-1, -1};
    return {a1, a1 + r2};
}

// The first code word of a step, from the next 7 bits. A vertical or pass mode is one formula,
// so that the loop need not branch between them (on a dithered page they follow each other in
// no pattern): a1 = b[at] + delta, with b pointing at b1 in the reference row. Each field is a
// byte of its own, so that the loop reads it straight from the table.
enum StepKind : std::uint8_t { kVerticalOrPass = 0, kHorizontalStep = 1, kBadStep = 2 };
struct Step {
    std::int8_t delta = 0;
    std::uint8_t at = 0;    // 0: a1 is b1 + delta (vertical), 1: a1 is b2 (pass)
    std::uint8_t adds = 0;  // 1 when a1 is a change of this row (vertical)
    // Where the next b1 is looked for, from b1. It moves to the other parity after a vertical
    // mode (the colour flips), to the same after a pass. With a1 = b1 + d, the entry before b1
    // lies left of a1 when d >= 0 and the one after b1 right of it when d < 0, so the next b1
    // is almost always the entry here or the one two further on (see the decoding loop).
    std::int8_t next = 0;
    std::uint8_t length = 0;
    std::uint8_t kind = kBadStep;
    // The change mark a1 gets: 0x80 for a vertical mode. A pass stores 0 at b2, which lies
    // right of every change marked so far and left of every later one.
    std::uint8_t mark = 0;
    std::uint8_t unused = 0;
};
static_assert(sizeof(Step) == 8);

const std::array<Step, 128>& stepTable() {
    static const std::array<Step, 128> table = [] {
        std::array<Step, 128> t{};
        auto add = [&](Code c, Step s) {
            s.length = static_cast<std::uint8_t>(c.length);
            const int spare = 7 - c.length;
            for (std::uint32_t i = 0; i < (1u << spare); ++i)
                t[(c.bits << spare) + i] = s;
        };
        for (int d = -3; d <= 3; ++d)
            add(kVertical[d + 3], Step{static_cast<std::int8_t>(d), 0, 1,
                                       static_cast<std::int8_t>(d >= 0 ? 1 : -1), 0,
                                       kVerticalOrPass, 0x80});
        add(kPassCode, Step{0, 1, 0, 2, 0, kVerticalOrPass});
        add(kHorizontalCode, Step{0, 0, 0, 0, 0, kHorizontalStep});
        return t;
    }();
    return table;
}

// Both runs of a horizontal mode at once when both are short (terminating codes only, at most
// kPairBits bits together), from the bits after its mode code; length 0 = not such a pair.
// Dithered rows are full of these.
constexpr int kPairBits = 12;

struct RunPair {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t length = 0;
};

struct PairTables {
    // [0]: a white run first, [1]: a black one.
    std::array<std::array<RunPair, 1 << kPairBits>, 2> pairs;
};

const PairTables& pairTables() {
    static const PairTables tables = [] {
        PairTables t{};
        for (int black = 0; black < 2; ++black) {
            for (int r1 = 0; r1 < 64; ++r1) {
                const Code c1 = code(black ? kBlackTerminating[r1] : kWhiteTerminating[r1]);
                for (int r2 = 0; r2 < 64; ++r2) {
                    const Code c2 = code(black ? kWhiteTerminating[r2] : kBlackTerminating[r2]);
                    const int length = c1.length + c2.length;
                    if (length > kPairBits)
                        continue;
                    const int spare = kPairBits - length;
                    const std::uint32_t first = ((c1.bits << c2.length) | c2.bits) << spare;
                    for (std::uint32_t i = 0; i < (1u << spare); ++i)
                        t.pairs[black][first + i] =
                            RunPair{static_cast<std::uint8_t>(r1), static_cast<std::uint8_t>(r2),
                                    static_cast<std::uint8_t>(length)};
                }
            }
        }
        return t;
    }();
    return tables;
}
// The colour changes of the row being decoded, as one byte a pixel: 0x80 where the colour
// changes, else 0. The decoder sets them with a plain store as it finds each change (cheaper
// than a pass over the changes afterwards, which branches on every new word), and fillRow
// gathers them 16 at a time. Pixel p's byte is p ^ 63: reversed within each 64, so that a
// gather gives the bits most significant first, as the rows have them.
struct ChangeMarks {
    std::vector<std::uint8_t> bytes;

    // Room for a mark at `width` too: the end of a row's last run, never read (bits past the
    // width are dropped, and a whole word past it is never gathered).
    explicit ChangeMarks(int width)
        : bytes((static_cast<std::size_t>(width) / 64 + 1) * 64, 0) {}
    static std::uint32_t at(std::int32_t p) { return static_cast<std::uint32_t>(p) ^ 63u; }
};

// The 64 marks of one word as its bits, the first pixel's most significant; clears them.
inline std::uint64_t takeMarks(std::uint8_t* m) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        auto* p = reinterpret_cast<__m128i*>(m + 16 * i);
        bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_loadu_si128(p))))
                << (16 * i);
        _mm_storeu_si128(p, zero);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= std::uint64_t{m[i] >> 7} << i;
    std::memset(m, 0, 64);
    return bits;
#endif
}

// Sets the pixels of one row from its change marks (clearing them): each change flips the
// colour from there on, so the row is the running parity of a bit set at every change.
void fillRow(ChangeMarks& marks, int width, std::uint8_t* out) {
    const std::size_t nwords = (static_cast<std::size_t>(width) + 63) / 64;
    std::uint8_t* const m = marks.bytes.data();
    std::uint64_t carry = 0; // all ones after an odd number of changes
    const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
    for (std::size_t k = 0; k < nwords; ++k) {
        std::uint64_t x = takeMarks(m + 64 * k);
        x ^= x >> 1;
        x ^= x >> 2;
        x ^= x >> 4;
        x ^= x >> 8;
        x ^= x >> 16;
        x ^= x >> 32;
        x ^= carry;
        carry = (x & 1) ? ~std::uint64_t{0} : 0;
        if (k + 1 == nwords) {
            const int valid = width - static_cast<int>(64 * k);
            if (valid < 64)
                x &= ~std::uint64_t{0} << (64 - valid);
        }
        if (8 * k + 8 <= bytes) {
            storeBigEndian64(out + 8 * k, x);
        } else {
            std::uint8_t tail[8];
            storeBigEndian64(tail, x);
            std::memcpy(out + 8 * k, tail, bytes - 8 * k);
        }
    }
}

} // namespace

bool decodeG4(const std::uint8_t* data, std::size_t size, int width, int height, std::uint8_t* out,
              std::size_t stride) {
    if (width <= 0 || height <= 0)
        return false;
    const Step* const steps = stepTable().data();
    const auto& pairs = pairTables().pairs;
    const auto n = static_cast<std::size_t>(width);
    // Each row's colour changes, after a -1 (so that the entry before b1 can always be read)
    // and followed by kSentinels entries of `width`.
    std::vector<std::int32_t> lists(2 * (n + 1 + kSentinels), width);
    std::int32_t* ref = lists.data() + 1;
    std::int32_t* cur = ref + n + 1 + kSentinels;
    ref[-1] = cur[-1] = -1;
    ChangeMarks marks(width);
    std::uint8_t* const mark = marks.bytes.data();
    BitReader in{data, data + size};
    for (int y = 0; y < height; ++y) {
        std::int32_t* c = cur; // where the next change goes; even count = a0 is white
        const std::int32_t* b = ref; // b1: its parity is that of the count of changes
        std::int32_t a0 = -1;
        // A step reads at most 15 bits before its runs' own refills (a mode code, then the 12
        // bits of a pair of short runs), and leaves at least 43, so a refill lasts three steps:
        // its load is then known well before it is needed, not chained to the step before.
        int stepsLeft = 0;
        for (;;) {
            if (stepsLeft == 0) {
                in.refill();
                stepsLeft = 3;
            }
            --stepsLeft;
            const Step& s = steps[in.buf >> 57];
            in.skip(s.length);
            if (s.kind == kVerticalOrPass) [[likely]] {
                const std::int32_t a1 = b[s.at] + s.delta;
                if (a1 <= a0)
                    return false;
                if (a1 >= width) [[unlikely]] {
                    // Only a vertical mode may reach the row's end, and exactly; a pass always
                    // leaves a changing element after it on the row.
                    if (a1 != width || s.adds == 0)
                        return false;
                    break;
                }
                *c = a1; // kept only for a vertical mode
                c += s.adds;
                mark[ChangeMarks::at(a1)] = s.mark;
                a0 = a1;
                // The next b1: the first entry of b1's new parity right of a0 (the list rises),
                // nearly always b[next] or b[next + 2]: one compare tells which.
                const std::int32_t* k = b + s.next;
                k += 2 * static_cast<std::ptrdiff_t>(*k <= a0);
                if (*k <= a0) [[unlikely]] {
                    do
                        k += 2;
                    while (*k <= a0);
                }
                b = k;
            } else if (s.kind == kHorizontalStep) {
                const bool black = ((c - cur) & 1) != 0;
                const std::int32_t start = std::max(a0, 0);
                std::int32_t a1;
                std::int32_t a2;
                const RunPair& pair = pairs[black ? 1 : 0][in.buf >> (64 - kPairBits)];
                if (pair.length != 0) {
                    in.skip(pair.length);
                    a1 = start + pair.first;
                    a2 = a1 + pair.second;
                    if (a2 > width)
                        return false;
                } else {
                    // Through memory, off the loop: keeps its registers for the common steps.
                    BitReader spilled = in;
                    const RunEnds ends = readRuns(spilled, black, start, width);
                    in = spilled;
                    if (ends.a1 < 0)
                        return false;
                    a1 = ends.a1;
                    a2 = ends.a2;
                }
                // An encoder never codes an empty run except to start a row black or end it.
                if (a1 <= a0 || (a2 == a1 && a1 != width))
                    return false;
                *c = a1;
                c += static_cast<std::ptrdiff_t>(a1 < width);
                mark[ChangeMarks::at(a1)] = 0x80;
                mark[ChangeMarks::at(a2)] = 0x80;
                *c = a2;
                c += static_cast<std::ptrdiff_t>(a2 < width);
                a0 = a2;
                if (a0 >= width)
                    break;
                // The next b1: b1's parity is unchanged and it lies at b or later; the two
                // first candidates are compared at once.
                const std::int32_t* k =
                    b + 2 * (static_cast<std::ptrdiff_t>(b[0] <= a0) +
                             static_cast<std::ptrdiff_t>(b[2] <= a0));
                while (*k <= a0)
                    k += 2;
                b = k;
            } else {
                return false;
            }
        }
        // A row that needed bits past the end is cut short.
        if (!in.inside())
            return false;
        std::fill(c, c + kSentinels, width);
        fillRow(marks, width, out + static_cast<std::size_t>(y) * stride);
        std::swap(ref, cur);
    }
    // EOFB must follow.
    in.refill();
    const std::uint32_t eofb = (kEol.bits << 12) | kEol.bits;
    if ((in.buf >> 40) != eofb)
        return false;
    in.skip(24);
    return in.inside();
}

} // namespace qbx::imaging
