#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

// The adaptive binary arithmetic encoder of ITU-T T.88 Annex E.2 (the "MQ" coder), with one
// probability state per context. Not thread-safe; one encoder per stream.
class MqEncoder {
public:
    // `contexts` states, all starting at index 0 with MPS 0 (T.88 E.2.8, INITENC).
    explicit MqEncoder(std::size_t contexts);

    // Codes one decision `bit` (0 or 1) in context `cx` (< contexts).
    void encode(std::size_t cx, int bit) {
        encodeMany([&](auto code, auto, auto room) {
            room(1);
            code(cx, bit);
        });
    }

    // The same for a run of decisions: `body` is called once with code(cx, bit), which codes
    // one; codeLikely(cx, bit), the same for a context whose decisions nearly always come out
    // the more probable way (the all-white context of a page, say), which it then codes faster;
    // and room(n), which must be called before each n decisions (one call for a whole row of
    // pixels, say), so that neither of them ever grows the output. The coder's registers stay
    // in locals meanwhile, where the compiler can keep them in processor registers: stored to
    // the object after every decision (the context states are bytes, which may alias anything)
    // they cost a third of a page's time.
    template <class Body> [[gnu::always_inline]] void encodeMany(Body&& body) {
        Registers r{a_ << 16, c_, ct_, out_.data() + used_ - 1};
        std::uint8_t* const states = states_.data();
        body(Code{r, states}, CodeLikely{r, states}, [&r, this](std::size_t decisions) {
            const std::size_t used = static_cast<std::size_t>(r.last - out_.data()) + 1;
            // A decision puts out at most two bytes (a renormalisation shifts 15 bits at
            // most, and a byte takes 7 or 8).
            if (out_.size() - used < 2 * decisions + 2)
                r.last = grow(used, 2 * decisions + 2) + used - 1;
        });
        a_ = r.a >> 16;
        c_ = r.c;
        ct_ = r.ct;
        used_ = static_cast<std::size_t>(r.last - out_.data()) + 1;
    }

    // Ends the code (T.88 E.2.9, FLUSH, including its 0xFF 0xAC marker) and returns the bytes.
    // The encoder must not be used afterwards.
    std::vector<std::uint8_t> finish();

private:
    // Per state (index << 1 | MPS): Qe << 16 in the low 32 bits (the scale A is kept at), then
    // the state after a renormalising MPS and the state after an LPS (T.88 Table E.1 folded
    // together).
    static const std::array<std::uint64_t, 94> kStates;

    struct Registers {
        std::uint32_t a; // A << 16: a renormalisation shifts until the top bit is set
        std::uint32_t c;
        int ct;
        std::uint8_t* last; // the byte written last (B), which a carry may still change
    };

    // What encodeMany hands its body (classes rather than lambdas, so that they can be marked
    // to be inlined).
    struct Code {
        Registers& r;
        std::uint8_t* states;
        [[gnu::always_inline]] void operator()(std::size_t cx, int bit) const {
            step(r, states[cx], bit);
        }
    };
    struct CodeLikely {
        Registers& r;
        std::uint8_t* states;
        [[gnu::always_inline]] void operator()(std::size_t cx, int bit) const {
            stepLikely(r, states[cx], bit);
        }
    };

    // T.88 E.2.4 to E.2.6 (CODEMPS, CODELPS, RENORME), without a branch on which symbol came
    // or whether the interval was exchanged: on dithered pages those follow no pattern, and a
    // mispredicted branch costs more than the whole decision. The renormalisation shifts by
    // all its bits at once. What one decision waits on from the one before is kept short: A
    // through a subtraction, two selections, a bit count and a shift.
    [[gnu::always_inline]] static void step(Registers& r, std::uint8_t& state, int bit) {
        const std::uint64_t e = kStates[state];
        const auto qe = static_cast<std::uint32_t>(e);
        const std::uint32_t lps = (static_cast<std::uint32_t>(bit) ^ state) & 1;
        const std::uint32_t a = r.a - qe;
        // The upper subinterval (C += Qe, A keeps A - Qe) codes an MPS when it is the larger
        // one and an LPS when it is the smaller (the conditional exchange); otherwise A = Qe.
        // So A becomes the larger of the two after an MPS and the smaller after an LPS.
        const bool lower = a < qe;
        const std::uint32_t smaller = lower ? a : qe;
        const std::uint32_t larger = lower ? qe : a;
        const std::uint32_t coded = lps ? smaller : larger;
        const std::uint32_t upper = (lps ^ static_cast<std::uint32_t>(lower)) - 1; // mask
        r.c += (qe >> 16) & upper;
        // Only a renormalisation moves the state (an LPS always renormalises).
        const auto next = static_cast<std::uint32_t>(e >> (32 + 8 * lps)) & 0xFF;
        const std::uint32_t keep = 0u - (coded >> 31);
        state = static_cast<std::uint8_t>((state & keep) | (next & ~keep));
        // A is at least Qe's lowest bit here; __builtin_clz, unlike std::countl_zero, adds no
        // test for 0.
        int shift = __builtin_clz(coded);
        r.a = coded << shift;
        if (shift >= r.ct) [[unlikely]] {
            // The shift reaches a byte boundary (once or twice).
            do {
                shift -= r.ct;
                byteOut(r, r.c << r.ct);
            } while (shift >= r.ct);
        }
        r.c <<= shift;
        r.ct -= shift;
    }

    // The same, but for a decision that is almost always an MPS needing no renormalisation:
    // then only A and C change, and the state is not stored (so the next decision in the same
    // context need not wait for that store).
    [[gnu::always_inline]] static void stepLikely(Registers& r, std::uint8_t& state, int bit) {
        const std::uint64_t e = kStates[state];
        const auto qe = static_cast<std::uint32_t>(e);
        const std::uint32_t a = r.a - qe;
        if (((static_cast<std::uint32_t>(bit) ^ state) & 1) == 0 && (a >> 31) != 0) [[likely]] {
            r.a = a;
            r.c += qe >> 16;
            return;
        }
        step(r, state, bit);
    }

    // T.88 E.2.7 (BYTEOUT) of the byte at the top of `c`, with bit stuffing after 0xFF: a carry
    // can reach the last byte written, so it stays changeable until the next byte goes out.
    // Leaves in r what is left of c and the bits until the next byte.
    [[gnu::always_inline]] static void byteOut(Registers& r, std::uint32_t c) {
        if (*r.last != 0xFF && c >= 0x8000000) {
            ++*r.last;
            c &= 0x7FFFFFF;
        }
        if (*r.last == 0xFF) {
            *++r.last = static_cast<std::uint8_t>(c >> 20);
            r.c = c & 0xFFFFF;
            r.ct = 7;
        } else {
            *++r.last = static_cast<std::uint8_t>(c >> 19);
            r.c = c & 0x7FFFF;
            r.ct = 8;
        }
    }

    // Makes room for `more` bytes after the first `used`; returns the buffer.
    std::uint8_t* grow(std::size_t used, std::size_t more);

    std::vector<std::uint8_t> states_; // index << 1 | MPS
    std::vector<std::uint8_t> out_;    // out_[0] is the byte before the code, dropped at the end
    std::size_t used_ = 1;             // bytes of out_ written
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int ct_ = 12;
};

} // namespace qbx::imaging
