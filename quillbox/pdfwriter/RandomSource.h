#pragma once

// Where the writer's random bytes come from (resource tags, file identifiers). Injectable so
// that tests and reproducible runs get the same bytes every time.

#include <cstdint>
#include <random>

namespace qbx::pdf {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual uint32_t next() = 0;
};

// Seeded from the operating system's entropy source.
class SystemRandom : public RandomSource {
public:
    uint32_t next() override { return dev_(); }

private:
    std::random_device dev_;
};

// A fixed sequence (splitmix64) for tests.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(uint64_t seed = 1) : state_(seed) {}
    uint32_t next() override {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }

private:
    uint64_t state_;
};

} // namespace qbx::pdf
