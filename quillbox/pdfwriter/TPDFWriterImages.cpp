// TPDFWriter: image resources from JPEG and CCITT TIFF files (or JBIG2 streams of the latter),
// and placing them on pages.
#include "quillbox/pdfwriter/ImageHeaders.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace qbx::pdf {

namespace {
// Fd owns one descriptor and closes it when it goes out of scope, so every early return in
// AddImageFromFile releases the file; a negative value, as a failed open gives, is never closed.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Resolves the path against the current directory, so the segment stored in a stream still names
// the same file if the working directory changes before the document is written; on a filesystem
// error the path comes back unchanged.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}
} // namespace

// This overload has no JBIG2 alternative, so a TIFF page added through it always becomes CCITT
// strip streams.
TPDFImage* TPDFWriter::AddImageFromFile(const std::string& path, int index) {
    return AddImageFromFile(path, index, nullptr);
}

// imageError_ is cleared first so that it only describes this call; each failure returns null with
// imageError_ set, and a success makes the new image the one that FitImage and FitImageTurned
// place.
TPDFImage* TPDFWriter::AddImageFromFile(const std::string& path, int index,
                                        const FileSegment* jbig2) {
    imageError_.clear();
    if (frozen()) {
        imageError_ = "the document is already protected";
        return nullptr;
    }
    // Non-blocking, so that a FIFO or a device named like a page never holds the run up;
    // only a regular file is read.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) {
        imageError_ = errorText(errno);
        return nullptr;
    }
    struct stat st {};
    // Testing the open descriptor with fstat, not the path with stat, makes the type check and the
    // later reads concern the same file.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        imageError_ = "not a regular file";
        return nullptr;
    }
    // The size taken here is recorded in every segment of this image, so the document is written
    // from exactly the bytes that were inspected.
    const auto size = uint64_t(st.st_size);
    unsigned char magic[2];
    // A read of two bytes fails for an empty file and for a one-byte file alike; only size 0 gets
    // the empty-file message.
    if (!FileByteSource(f.fd, size).read(0, magic, 2)) {
        imageError_ = size == 0 ? "the file is empty" : "not a JPEG or TIFF file";
        return nullptr;
    }
    TPDFImage* image = nullptr;
    // The first two bytes choose the reader: FF D8 starts a JPEG, and "II" or "MM" is a TIFF
    // byte-order mark; a bad header after that is reported by the reader itself.
    if (magic[0] == 0xFF && magic[1] == 0xD8)
        image = addJpeg(absolutePath(path), f.fd, size);
    else if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        image = addTiff(absolutePath(path), f.fd, size, index, jbig2);
    else
        imageError_ = "not a JPEG or TIFF file";
    // The selection changes only on success, so a failed add leaves the earlier selected image in
    // place.
    if (image)
        selectedImage_ = image;
    return image;
}

TPDFImage* TPDFWriter::addJpeg(const std::string& path, int fd, uint64_t size) {
    const JpegCheck check = inspectJpeg(FileByteSource(fd, size));
    // inspectJpeg reads only the header; when it finds no usable info its problem text becomes the
    // error.
    if (!check.info) {
        imageError_ = check.problem;
        return nullptr;
    }
    const auto& info = check.info;
    TPDFDocument& d = *doc_;
    TPDFStructure& s = d.structure;
    // The stream is the file itself, read again when the document is written.
    TPDFStream* stream = s.newStream();
    stream->external = true;
    // The segment spans the whole file, from offset 0 for size bytes, with the same field layout
    // as the TIFF strips below, whose last flag comes from the fill order.
    stream->segment = {path, 0, size, size, false};
    TPDFDictionary* dict = stream->dict;
    // Length equals the file size because DCTDecode takes the JPEG bytes unchanged.
    dict->set("Length", s.newNumeric(double(size)));
    dict->set("Type", s.newName("XObject"));
    dict->set("Subtype", s.newName("Image"));
    dict->set("Width", s.newNumeric(info->width));
    dict->set("Height", s.newNumeric(info->height));
    // One component maps to gray and four to CMYK; any other count is written as RGB.
    dict->set("ColorSpace", s.newName(info->components == 1   ? "DeviceGray"
                                      : info->components == 4 ? "DeviceCMYK"
                                                              : "DeviceRGB"));
    if (info->components == 4) // Adobe's CMYK JPEGs are stored inverted
        dict->set("Decode", s.newNumberArray({1, 0, 1, 0, 1, 0, 1, 0}));
    dict->set("BitsPerComponent", s.newNumeric(8));
    dict->set("Filter", s.newName("DCTDecode"));

    // placeable gives the stream an indirect number and a fresh resource name; keepImage hands
    // ownership of the record to the document.
    const auto [number, name] = placeable(stream);
    return keepImage({.name = name,
                      .number = number,
                      .dict = dict,
                      .width = info->width,
                      .height = info->height,
                      .xDensity = info->xDensity,
                      .yDensity = info->yDensity,
                      .densityUnit = info->densityUnit,
                      .kind = TPDFImage::Kind::Jpeg});
}

TPDFImage* TPDFWriter::addTiff(const std::string& path, int fd, uint64_t size, int index,
                               const FileSegment* jbig2) {
    // Only the TIFF page selected by index is read; readTiffHeader returns nothing unless it is a
    // one-bit CCITT page it can use.
    const auto page = readTiffHeader(FileByteSource(fd, size), index);
    if (!page) {
        imageError_ = "not a one-bit CCITT TIFF page, or a damaged one";
        return nullptr;
    }
    TPDFDocument& d = *doc_;
    TPDFStructure& s = d.structure;
    // The total compressed size of all strips is the yardstick a JBIG2 alternative has to beat.
    uint64_t g4Bytes = 0;
    for (const TiffStrip& t : page->strips)
        g4Bytes += t.length;
    // The JBIG2 stream is used only when it is non-empty and strictly smaller: with strips of
    // 40000 and 30000 bytes (70000 in all), a 69999-byte stream is taken and a 70000-byte one is
    // not.
    if (jbig2 && jbig2->length > 0 && jbig2->length < g4Bytes) {
        // One stream for the whole page; the decoder gives black as 0, as DeviceGray wants.
        TPDFStream* stream = s.newStream();
        stream->external = true;
        stream->segment = *jbig2;
        TPDFDictionary* dict = stream->dict;
        dict->set("Length", s.newNumeric(double(jbig2->length)));
        dict->set("Subtype", s.newName("Image"));
        dict->set("Width", s.newNumeric(page->width));
        dict->set("Height", s.newNumeric(page->height));
        dict->set("ColorSpace", s.newName("DeviceGray"));
        dict->set("BitsPerComponent", s.newNumeric(1));
        dict->set("Filter", s.newName("JBIG2Decode"));
        // Comparing as strings works because every version this writer sets is "1." followed by a
        // single digit.
        if (d.version < "1.4") // the filter came with PDF 1.4
            d.version = "1.4";
        const auto [number, name] = placeable(stream);
        return keepImage({.name = name,
                          .number = number,
                          .dict = dict,
                          .width = page->width,
                          .height = page->height,
                          .xDensity = page->xResolution,
                          .yDensity = page->yResolution,
                          .densityUnit = page->resolutionUnit,
                          .kind = TPDFImage::Kind::Jbig2});
    }
    // Strip keeps what the stacking form needs for each strip stream: its object number, its
    // resource name and its row count.
    struct Strip {
        uint32_t number;
        std::string name;
        int rows;
    };
    std::vector<Strip> strips;
    TPDFDictionary* firstDict = nullptr;
    for (const TiffStrip& t : page->strips) {
        TPDFStream* stream = s.newStream();
        stream->external = true;
        // Each strip is its own external stream, a slice of the file at the strip's offset, so
        // nothing is decoded or copied until the document is written.
        stream->segment = {path, t.offset, t.length, size, page->fillOrder == 2};
        TPDFDictionary* dict = stream->dict;
        dict->set("Length", s.newNumeric(double(t.length)));
        dict->set("Subtype", s.newName("Image"));
        dict->set("Width", s.newNumeric(page->width));
        // Height and Rows are the strip's own rows; the strips together make the page height.
        dict->set("Height", s.newNumeric(t.rows));
        dict->set("ColorSpace", s.newName("DeviceGray"));
        dict->set("BitsPerComponent", s.newNumeric(1));
        TPDFDictionary* parms = s.newDictionary();
        parms->set("K", s.newNumeric(page->k));
        parms->set("Columns", s.newNumeric(page->width));
        parms->set("Rows", s.newNumeric(t.rows));
        if (page->blackIsZero)
            parms->set("BlackIs1", s.newBoolean(true));
        dict->set("DecodeParms", parms);
        dict->set("Filter", s.newName("CCITTFaxDecode"));
        const auto [number, name] = placeable(stream);
        strips.push_back({number, name, t.rows});
        // The first strip's dictionary is kept for the case where that strip is the whole image.
        if (!firstDict)
            firstDict = dict;
    }

    // Name, number and dict stay empty here; one of the two branches below fills them.
    TPDFImage image{.name = {},
                    .number = 0,
                    .dict = nullptr,
                    .width = page->width,
                    .height = page->height,
                    .xDensity = page->xResolution,
                    .yDensity = page->yResolution,
                    .densityUnit = page->resolutionUnit,
                    .kind = TPDFImage::Kind::Tiff};
    // A single strip is placed directly, with no wrapping form.
    if (strips.size() == 1) {
        image.number = strips[0].number;
        image.name = strips[0].name;
        image.dict = firstDict;
    } else {
        // Several strips: a unit-square form stacks them, top strip first.
        std::string content;
        double above = 0;
        TPDFDictionary* xobjects = s.newDictionary();
        for (const Strip& st : strips) {
            // Each strip's height is its share of the unit square, and above is the running total,
            // so a strip is drawn from 1 - above upwards. With 300 rows in three strips of 100,
            // the first gets h = 1/3 and y = 2/3, which is the top third, and the last gets y = 0.
            const double h = double(st.rows) / double(page->height);
            above += h;
            content += "q 1 0 0 " + formatNumber(h) + " 0 " + formatNumber(1 - above) + " cm ";
            appendName(content, st.name);
            content += " Do Q\n";
            // Each strip is listed in the form's own resources so that its Do in the content can
            // find it.
            xobjects->set(st.name, d.ref(st.number));
        }
        TPDFStream* form = s.newStream();
        // Length is the size of the compressed content, matching the FlateDecode filter set below.
        form->data = deflateBytes(content);
        TPDFDictionary* dict = form->dict;
        dict->set("Length", s.newNumeric(double(form->data.size())));
        dict->set("Subtype", s.newName("Form"));
        // The unit BBox lets the form be scaled exactly like an image: the W by H matrix FitImage
        // writes fills the placement.
        dict->set("BBox", s.newNumberArray({0, 0, 1, 1}));
        TPDFDictionary* resources = s.newDictionary();
        resources->set("XObject", xobjects);
        dict->set("Resources", resources);
        dict->set("Filter", s.newName("FlateDecode"));
        // The form takes the image's number and name, so callers place a multi-strip page the same
        // way as a single image.
        std::tie(image.number, image.name) = placeable(form);
        image.dict = dict;
    }
    return keepImage(std::move(image));
}

std::pair<uint32_t, std::string> TPDFWriter::placeable(TPDFStream* stream) {
    // The object number first, then the tag: the order the file's numbering has always had.
    const uint32_t number = doc_->makeIndirect(stream);
    // The name is a fixed prefix followed by a tag from the document; it is the key in the page's
    // XObject resources and the operand of Do.
    return {number, "vTKZIm" + doc_->resourceTag()};
}

TPDFImage* TPDFWriter::keepImage(TPDFImage image) {
    // The document owns each image through a unique_ptr, so the returned pointer does not move
    // when the vector grows.
    doc_->images.push_back(std::make_unique<TPDFImage>(std::move(image)));
    return doc_->images.back().get();
}

// FitImage scales the selected image uniformly into the box, with hAlign 0, 1, 2 for left, centre,
// right and vAlign 0, 1, 2 for top, middle, bottom. It returns 1 when the image is drawn and 0
// when the call is refused.
int TPDFWriter::FitImage(double left, double top, double width, double height, int hAlign,
                         int vAlign, int rotation) {
    // Rotation 1 to 3 is not used by this program: only 0 is drawn.
    if (!selectedImage_ || hAlign < 0 || hAlign > 2 || vAlign < 0 || vAlign > 2 || rotation != 0 ||
        frozen() || !doc_->selectedPageDict)
        return 0;
    const TPDFImage& im = *selectedImage_;
    double w = im.width, h = im.height;
    // For example, 200 by 100 pixels at 300 by 150 per unit gives w = round(200 * 150 / 300) =
    // 100.
    if (im.xDensity != 0 && im.yDensity != 0 && im.xDensity != im.yDensity)
        w = std::round(w * im.yDensity / im.xDensity); // treat the pixels as square
    if (w <= 0 || h <= 0)
        return 0;
    // The smaller ratio makes both sides fit. A 100 by 100 image in a 50 by 20 box gets sc = 0.2,
    // which is 20 by 20, and centring adds 15 to x.
    const double sc = std::min(width / w, height / h);
    // y is the top edge in PDF space, where y grows upwards, so vertical alignment moves it down
    // by subtracting.
    double x = toX(left), y = toY(top);
    if (hAlign == 1)
        x += toLen((width - w * sc) / 2);
    else if (hAlign == 2)
        x += toLen(width - w * sc);
    if (vAlign == 1)
        y -= toLen((height - h * sc) / 2);
    else if (vAlign == 2)
        y -= toLen(height - h * sc);
    const double W = toLen(w * sc), H = toLen(h * sc);

    addResource("XObject", im.name, im.number);
    TPDFDocument& d = *doc_;
    // placement records what was just drawn: the page, its position and size, the pixel size, and
    // no turn.
    d.placement = {d.selectedPage, x, y, W, H, im.width, im.height, {}};
    // The matrix maps the unit square to W by H with its lower-left corner at (x, y - H), since y
    // is the top; q and Q keep it from affecting later drawing.
    d.painter += "q\n" + formatNumber(W) + " 0 0 " + formatNumber(H) + " " + formatNumber(x) + " " +
                 formatNumber(y - H) + " cm\n";
    appendName(d.painter, im.name);
    d.painter += " Do\nQ\n";
    flushPainter();
    return 1;
}

// FitImageTurned turns the image about the box's centre by the given degrees, scaled so that the
// turned outline fits the box.
int TPDFWriter::FitImageTurned(double left, double top, double width, double height,
                               double degrees) {
    if (!std::isfinite(degrees))
        return 0;
    // Zero degrees gives the same result as a centred FitImage.
    if (degrees == 0)
        return FitImage(left, top, width, height, 1, 1, 0);
    if (!selectedImage_ || frozen() || !doc_->selectedPageDict)
        return 0;
    const TPDFImage& im = *selectedImage_;
    double w = im.width, h = im.height;
    if (im.xDensity != 0 && im.yDensity != 0 && im.xDensity != im.yDensity)
        w = std::round(w * im.yDensity / im.xDensity); // treat the pixels as square
    if (w <= 0 || h <= 0)
        return 0;
    // The turned image's bounding box fits the box.
    const double rad = degrees * M_PI / 180, c = std::cos(rad), s = std::sin(rad);
    // A w by h rectangle turned by an angle occupies w|c| + h|s| by w|s| + h|c|. At 90 degrees a
    // 200 by 100 image needs 100 by 200, so a 100 by 100 box gives sc = 0.5.
    const double sc = std::min(width / (w * std::abs(c) + h * std::abs(s)),
                               height / (w * std::abs(s) + h * std::abs(c)));
    const double W = toLen(w * sc), H = toLen(h * sc);
    const double cx = toX(left) + toLen(width / 2), cy = toY(top) - toLen(height / 2);
    const double x = cx - W / 2, y = cy + H / 2; // the unturned image's top-left corner
    // Clockwise on the page is a negative angle in PDF space, whose y axis points up.
    const std::string turn = "1 0 0 1 " + formatNumber(cx) + " " + formatNumber(cy) + " cm " +
                             formatNumber(c) + " " + formatNumber(-s) + " " + formatNumber(s) +
                             " " + formatNumber(c) + " 0 0 cm 1 0 0 1 " + formatNumber(-cx) + " " +
                             formatNumber(-cy) + " cm\n";

    addResource("XObject", im.name, im.number);
    TPDFDocument& d = *doc_;
    d.placement = {d.selectedPage, x, y, W, H, im.width, im.height, turn};
    d.painter += "q\n" + turn + formatNumber(W) + " 0 0 " + formatNumber(H) + " " +
                 formatNumber(x) + " " + formatNumber(y - H) + " cm\n";
    appendName(d.painter, im.name);
    d.painter += " Do\nQ\n";
    flushPainter();
    return 1;
}

} // namespace qbx::pdf
