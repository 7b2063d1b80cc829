#pragma once

// The pages of a PDF drawn for printing, with Poppler in the import module (ImportModule.h), so
// the window loads Poppler only when it prints or imports.

#include <QImage>
#include <QSizeF>

#include <memory>
#include <string>

namespace qbx::pdfimport {

class PrintPages {
public:
    virtual ~PrintPages() = default;
    virtual int count() const = 0;
    // The page's size in points; empty when the page cannot be read.
    virtual QSizeF pageSize(int index) const = 0;
    // The page drawn smoothly at `dpi`, turned a quarter clockwise when `turn`.
    virtual QImage draw(int index, double dpi, bool turn) const = 0;
};

// The PDF opened with `password` (user or owner; may be empty); null when it cannot be read or
// stays locked. Throws ModuleMissing when the import module cannot be loaded.
std::unique_ptr<PrintPages> openForPrinting(const std::string& file, const std::string& password);

} // namespace qbx::pdfimport
