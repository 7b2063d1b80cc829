#pragma once

#include "quillbox/imaging/Image.h"
#include "tests/support/RunCommand.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace qbx::imaging::test {

// A Bits24 picture from rows of colours.
inline Image rgbImage(std::initializer_list<std::initializer_list<Rgb>> rows) {
    int h = static_cast<int>(rows.size());
    int w = h ? static_cast<int>(rows.begin()->size()) : 0;
    Image image(w, h, PixelFormat::Bits24);
    int y = 0;
    for (const auto& row : rows) {
        int x = 0;
        for (const Rgb& c : row)
            image.setPixel(x++, y, c);
        ++y;
    }
    return image;
}

inline Rgb grey(int v) {
    auto b = static_cast<std::uint8_t>(v);
    return Rgb{b, b, b};
}

// A page-like picture: pale background with noise, dark "text" bars, a colour gradient block.
inline Image pagePicture(int w, int h, unsigned seed = 1) {
    Image image(w, h, PixelFormat::Bits24);
    unsigned s = seed;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            s = s * 1664525u + 1013904223u;
            int noise = static_cast<int>((s >> 24) % 21) - 10;
            int v = 235 + noise;
            bool text = (y / 12) % 3 == 0 && (x / 7) % 5 != 0 && y % 12 < 8;
            bool picture = x > w / 2 && y > h / 2 && y < h * 3 / 4;
            if (text)
                v = 30 + noise;
            if (picture) {
                p[0] = static_cast<std::uint8_t>(x * 255 / w);
                p[1] = static_cast<std::uint8_t>(y * 255 / h);
                p[2] = static_cast<std::uint8_t>(128 + noise);
                continue;
            }
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v);
        }
    }
    return image;
}

// Bits of one row of a Bits1 picture as "0"/"1" characters (1 = index 1).
inline std::string bitsOf(const Image& image, int y) {
    std::string s;
    for (int x = 0; x < image.width(); ++x)
        s += image.index(x, y) ? '1' : '0';
    return s;
}

// Output of a shell command (stdout), for checks with independent tools.
inline std::string run(const std::string& command) {
    return qbx::test::runCommand(command);
}

} // namespace qbx::imaging::test
