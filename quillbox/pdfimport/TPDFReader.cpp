#include "quillbox/pdfimport/TPDFReader.h"

#include "quillbox/common/Clock.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pdfimport/SplashPageDrawer.h"
#include "quillbox/pdfwriter/PdfText.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace qbx::pdfimport {

namespace {

// The largest page we draw: a page of 2^26 pixels (A0 at 200 dpi has 62 million) takes 256 MB
// as it is drawn. A hostile page size would otherwise have the renderer ask for gigabytes,
// and it ends the process when an allocation fails.
constexpr double kMaxRenderPixels = double(1 << 26);

// A text no one types: the other half of a password check, so that only the half under test
// can open the document.
const QByteArray kNotAPassword("\x01\x02qbx-not-a-password\x03");

// Poppler reports problems through one process-wide function. The reader collects the
// messages of its own calls on its own thread (to tell an unknown encryption from a wrong
// password); everything else is dropped, since a damaged file must not fill the terminal.
thread_local std::vector<std::string>* popplerMessages = nullptr;

void onPopplerMessage(const QString& message, const QVariant&) {
    if (popplerMessages)
        popplerMessages->push_back(message.toStdString());
}

void routePopplerMessages() {
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(&onPopplerMessage, QVariant()); });
}

// Collects Poppler's messages while it lives.
class MessageCapture {
public:
    MessageCapture() {
        routePopplerMessages();
        previous_ = std::exchange(popplerMessages, &messages_);
    }
    ~MessageCapture() { popplerMessages = previous_; }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
    std::vector<std::string>* previous_ = nullptr;
};

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<Poppler::Document> load(const std::string& path, const QByteArray& owner,
                                        const QByteArray& user) {
    return Poppler::Document::load(QString::fromStdString(path), owner, user);
}

bool opensWith(const std::string& path, const QByteArray& owner, const QByteArray& user) {
    const auto doc = load(path, owner, user);
    return doc && !doc->isLocked();
}

// Poppler says so when it meets a security handler or revision it does not know.
bool mentionsUnknownEncryption(const std::vector<std::string>& messages) {
    return std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("security handler") != std::string::npos ||
               m.find("Unsupported version/revision") != std::string::npos;
    });
}

} // namespace

TPDFReader::TPDFReader() { routePopplerMessages(); }
TPDFReader::~TPDFReader() = default;

bool TPDFReader::RendererAvailable() {
    static const bool available = [] {
        // One empty 72 x 72 point page, drawn at 10 dpi.
        static const char tiny[] = "%PDF-1.4\n"
                                   "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\n"
                                   "trailer<</Root 1 0 R>>\n%%EOF\n";
        MessageCapture quiet;
        const auto doc = Poppler::Document::loadFromData(QByteArray(tiny, sizeof tiny - 1));
        if (!doc || doc->numPages() != 1)
            return false;
        const std::unique_ptr<Poppler::Page> page(doc->page(0));
        return page && !page->renderToImage(10, 10).isNull();
    }();
    return available;
}

int TPDFReader::LoadFromFile(const std::string& path) {
    path_ = path;
    doc_.reset();
    outline_.clear();
    encrypted_ = unknownEncryption_ = open_ = false;
    if (!isFile(path))
        return 0;
    MessageCapture capture;
    doc_ = load(path, {}, {});
    if (!doc_)
        return 0;
    encrypted_ = doc_->isLocked() || doc_->isEncrypted();
    unknownEncryption_ = doc_->isLocked() && mentionsUnknownEncryption(capture.messages());
    open_ = !doc_->isLocked();
    if (open_)
        readOutline();
    return 1;
}

int TPDFReader::Encrypted() const { return encrypted_ ? 1 : 0; }

int TPDFReader::SetPassword(const std::string& password) {
    if (!doc_)
        return 0;
    if (unknownEncryption_)
        return 3;
    // Poppler compares the bytes it is given. Writers of the older handlers (ours among them)
    // store a password outside ASCII in PDFDocEncoding, newer ones in UTF-8, AES-256 after
    // SASLprep (which Poppler leaves out): try each.
    std::vector<std::string> candidates{password};
    if (const auto docBytes = pdf::toPdfDocEncoding(password); docBytes && *docBytes != password)
        candidates.push_back(*docBytes);
    if (const auto prepared = pdf::saslPrepPassword(password); prepared && *prepared != password)
        candidates.push_back(*prepared);
    MessageCapture quiet;
    for (const std::string& candidate : candidates) {
        const QByteArray typed = QByteArray::fromStdString(candidate);
        const bool owner = opensWith(path_, typed, kNotAPassword);
        const bool user = opensWith(path_, kNotAPassword, typed);
        if (!owner && !user)
            continue;
        acceptedPassword_ = candidate;
        acceptedAsOwner_ = owner;
        return owner && user ? 5 : owner ? 1 : 2;
    }
    return 0;
}

int TPDFReader::Unencrypt() {
    if (!doc_)
        return 0;
    if (open_ && acceptedPassword_.empty())
        return 1;
    const QByteArray pw = QByteArray::fromStdString(acceptedPassword_);
    MessageCapture quiet;
    auto doc = acceptedAsOwner_ ? load(path_, pw, kNotAPassword) : load(path_, kNotAPassword, pw);
    if (!doc || doc->isLocked())
        return 0;
    doc_ = std::move(doc);
    open_ = true;
    readOutline();
    return 1;
}

void TPDFReader::readOutline() {
    outline_.clear();
    if (!doc_)
        return;
    MessageCapture quiet;
    // Depth first, without recursion: a hostile file may nest its outline very deep.
    std::vector<Poppler::OutlineItem> stack;
    const QList<Poppler::OutlineItem> top = doc_->outline();
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        Poppler::OutlineItem item = std::move(stack.back());
        stack.pop_back();
        Outline o;
        o.title = item.name().toStdString();
        if (const auto dest = item.destination())
            o.page = std::max(0, dest->pageNumber());
        outline_.push_back(std::move(o));
        if (item.hasChildren()) {
            const QList<Poppler::OutlineItem> children = item.children();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(*it);
        }
    }
}

int TPDFReader::OutlineCount() const { return int(outline_.size()); }

int TPDFReader::OutlineID(int number) const {
    return number >= 1 && number <= OutlineCount() ? number : 0;
}

std::string TPDFReader::OutlineTitle(int handle) const {
    return OutlineID(handle) ? outline_[std::size_t(handle - 1)].title : std::string();
}

int TPDFReader::GetOutlinePage(int handle) const {
    return OutlineID(handle) ? outline_[std::size_t(handle - 1)].page : 0;
}

void TPDFReader::SetJPEGQuality(int quality) { quality_ = std::clamp(quality, 1, 100); }

int TPDFReader::PageCount() const { return doc_ && open_ ? doc_->numPages() : 0; }

std::string TPDFReader::renderFileName(const std::string& fileName, int page) {
    const auto slash = fileName.rfind('/');
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = fileName.size();
    return fileName.substr(0, dot) + std::to_string(page) + fileName.substr(dot);
}

void TPDFReader::checkRenderable(int outputType) const {
    if (!doc_ || !open_)
        throw RenderError("Cannot draw the pages of " + path_ + ": the file is not open.", path_);
    if (outputType != 1)
        throw RenderError("Cannot draw the pages of " + path_ + " as output type " +
                              std::to_string(outputType) + ".",
                          path_);
}

void TPDFReader::RenderDocumentToFile(int dpi, int firstPage, int lastPage, int outputType,
                                      const std::string& fileName) {
    checkRenderable(outputType);
    for (int n = firstPage; n <= lastPage; ++n)
        renderPage(dpi, n, renderFileName(fileName, n), nullptr, false, {});
}

PageOutcome TPDFReader::RenderPageAndTwin(int dpi, int page, const std::string& jpegFile,
                                          const std::string& twinFile,
                                          const std::function<bool()>& abort) {
    checkRenderable(1);
    PageOutcome outcome;
    outcome.dpi = dpi;
    if (page >= 1 && page <= doc_->numPages()) {
        MessageCapture capture;
        DirectImage direct = drawer().probe(page, abort);
        // Whatever Poppler complains of while it reads the page (a damaged image stream above
        // all) is left to the drawing, which shows what can be shown.
        if (direct.taken && !capture.messages().empty()) {
            direct.taken = false;
            direct.why = "the PDF reader reported a problem with it";
        }
        if (abort && abort())
            throw RenderCancelled(
                "Reading page " + std::to_string(page) + " of " + path_ + " was cancelled.", path_);
        outcome.detail = direct.why;
        outcome.dpi = drawingDpi(dpi, page, direct.highestDpi);
        if (direct.taken && takePage(direct, jpegFile, twinFile, outcome.detail)) {
            outcome.taken = true;
            outcome.dpi = direct.dpiX;
            outcome.detail =
                std::string(!direct.bilevel.empty()   ? "black and white "
                            : !direct.colours.empty() ? "decoded image "
                                                      : "JPEG ") +
                std::to_string(direct.width) + " x " + std::to_string(direct.height) + ", " +
                std::to_string(direct.dpiX) +
                (direct.dpiY != direct.dpiX ? " x " + std::to_string(direct.dpiY) : std::string()) +
                " dpi";
            return outcome;
        }
    }
    renderPage(outcome.dpi, page, jpegFile, &twinFile, true, abort);
    return outcome;
}

int TPDFReader::drawingDpi(int dpi, int page, double imageDpi) {
    if (!(imageDpi > dpi))
        return dpi;
    int wanted = int(std::min<double>(kMaxDrawnDpi, std::floor(imageDpi + 0.5)));
    // No more than the largest page we draw holds.
    if (const auto points = drawer().pageSize(page); points && points->first > 0 &&
                                                     points->second > 0) {
        const double fits =
            std::floor(72.0 * std::sqrt(kMaxRenderPixels / (points->first * points->second)));
        wanted = int(std::min<double>(wanted, fits));
    }
    return std::max(dpi, wanted);
}

bool TPDFReader::takePage(const DirectImage& image, const std::string& jpegFile,
                          const std::string& twinFile, std::string& why) {
    if (!image.bilevel.empty() || !image.colours.empty()) {
        // A black-and-white image is the twin as it is; other pictures are dithered as a
        // drawing is. The colour file is made from the picture.
        const imaging::Image& picture = image.bilevel.empty() ? image.colours : image.bilevel;
        try {
            imaging::writeTiffG4(image.bilevel.empty() ? imaging::ditherFloydSteinberg(picture)
                                                       : picture,
                                 twinFile);
            imaging::writeJpeg(picture, jpegFile, quality_, imaging::Existing::Keep, false);
        } catch (const Error& e) {
            throw RenderError("Cannot write a page of " + path_ + ": " + e.what(), path_);
        }
        return true;
    }
    imaging::Image bilevel;
    try {
        // Decoded whole once: a damaged stream shows here, and the page is drawn instead.
        bilevel = imaging::ditherFloydSteinberg(imaging::readJpegMemory(
            image.jpeg.data(), image.jpeg.size(), imaging::JpegScale::Full, jpegFile));
    } catch (const imaging::ImageError&) {
        why = "its JPEG cannot be decoded";
        return false;
    }
    const std::string where = "page of " + path_;
    try {
        imaging::writeTiffG4(bilevel, twinFile);
        imaging::OutputFile out(jpegFile, imaging::Existing::Keep);
        // Not flushed to disk here, as a drawn page is not: the working folder's loading
        // reports a page lost in a crash.
        out.syncData(false);
        if (std::fwrite(image.jpeg.data(), 1, image.jpeg.size(), out.stream()) != image.jpeg.size())
            throw imaging::ImageError("Cannot write " + jpegFile);
        out.commit("Cannot write JPEG file");
    } catch (const Error& e) {
        throw RenderError(std::string("Cannot write ") + where + ": " + e.what(), path_);
    }
    return true;
}

SplashPageDrawer& TPDFReader::drawer() {
    if (!drawer_) {
        drawer_ = std::make_unique<SplashPageDrawer>(path_, acceptedPassword_, acceptedAsOwner_,
                                                     kNotAPassword.toStdString());
        if (!drawer_->opened()) {
            drawer_.reset();
            throw RenderError("Cannot open " + path_ + " again to draw its pages.", path_);
        }
    }
    return *drawer_;
}

void TPDFReader::renderPage(int dpi, int n, const std::string& jpegFile,
                            const std::string* twinFile, bool keepExisting,
                            const std::function<bool()>& abort) {
    MessageCapture quiet;
    const std::string where = "page " + std::to_string(n) + " of " + path_;
    if (n < 1 || n > doc_->numPages())
        throw RenderError("There is no " + where + ".", path_);
    drawer();
    const auto points = drawer_->pageSize(n);
    if (!points)
        throw RenderError("Cannot read " + where + ".", path_);
    const auto [pw, ph] = *points;
    const double w = pw * dpi / 72.0, h = ph * dpi / 72.0;
    if (!(w >= 0.5 && h >= 0.5) || w * h > kMaxRenderPixels)
        throw RenderError("Cannot draw " + where + ": its size (" +
                              std::to_string(std::lround(pw)) + " x " +
                              std::to_string(std::lround(ph)) + " points) is out of range.",
                          path_);
    const SplashPageDrawer::Result drawn = drawer_->draw(n, dpi, abort);
    if (drawn.drawn == SplashPageDrawer::Drawn::Aborted)
        throw RenderCancelled("Drawing " + where + " was cancelled.", path_);
    if (!drawn.rows)
        throw RenderError("Cannot draw " + where + ".", path_);
    const imaging::PixelRows& rows = *drawn.rows;
    try {
        // Not flushed to disk here: the files are renamed into the working folder, whose
        // loading reports a page lost in a crash. The drawing goes to both encoders as it is.
        imaging::writeJpeg(rows, jpegFile, quality_,
                           keepExisting ? imaging::Existing::Keep : imaging::Existing::Replace,
                           false);
        if (twinFile) {
            imaging::TiffG4Writer twin(*twinFile, rows.width, rows.height, dpi, dpi,
                                       SystemClock().now());
            imaging::ditherRows(rows, {}, [&](const std::uint8_t* bits) { twin.writeRow(bits); });
            twin.commit();
        }
    } catch (const Error& e) {
        throw RenderError(std::string("Cannot write ") + where + ": " + e.what(), path_);
    }
}

std::unique_ptr<TPDFReader> TPDFReader::clone() const {
    if (!doc_ || !open_)
        return nullptr;
    auto copy = std::make_unique<TPDFReader>();
    copy->path_ = path_;
    copy->quality_ = quality_;
    copy->encrypted_ = encrypted_;
    copy->acceptedPassword_ = acceptedPassword_;
    copy->acceptedAsOwner_ = acceptedAsOwner_;
    const QByteArray pw = QByteArray::fromStdString(acceptedPassword_);
    MessageCapture quiet;
    copy->doc_ = acceptedPassword_.empty() ? load(path_, {}, {})
                 : acceptedAsOwner_        ? load(path_, pw, kNotAPassword)
                                           : load(path_, kNotAPassword, pw);
    if (!copy->doc_ || copy->doc_->isLocked())
        return nullptr;
    copy->open_ = true;
    return copy;
}

} // namespace qbx::pdfimport
