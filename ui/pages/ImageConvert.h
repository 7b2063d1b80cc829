#pragma once

#include <QImage>

namespace qbx::imaging {
class Image;
}

namespace qbx::ui {

// A picture of the imaging layer as a QImage (a deep copy), for showing it on screen.
QImage toQImage(const imaging::Image& image);

} // namespace qbx::ui
