/*
 * Puts a Poppler document behind the PrintPages interface: openForPrinting loads and unlocks the
 * file, turns on smoothed drawing and hands the document to PopplerPrintPages, whose methods fetch
 * a page object anew on each call.
 */
#include "quillbox/pdfimport/PrintPages.h"

#include <QByteArray>
#include <QString>

#include <poppler-qt6.h>

namespace qbx::pdfimport {

namespace {

class PopplerPrintPages final : public PrintPages {
public:
    explicit PopplerPrintPages(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}
    int count() const override { return doc_->numPages(); }
    QSizeF pageSize(int index) const override {
        const std::unique_ptr<Poppler::Page> page(doc_->page(index));
        return page ? page->pageSizeF() : QSizeF();
    }
    QImage draw(int index, double dpi, bool turn) const override {
        const std::unique_ptr<Poppler::Page> page(doc_->page(index));
        if (!page)
            return {};
        // The four -1 arguments draw the whole page at the full size for the resolution; Rotate90
        // turns it a quarter clockwise.
        return page->renderToImage(dpi, dpi, -1, -1, -1, -1,
                                   turn ? Poppler::Page::Rotate90 : Poppler::Page::Rotate0);
    }

private:
    std::unique_ptr<Poppler::Document> doc_;
};

} // namespace

std::unique_ptr<PrintPages> openForPrinting(const std::string& file, const std::string& password) {
    const QByteArray pw = QByteArray::fromStdString(password);
    // The one password is offered as both owner and user password, so either kind unlocks the
    // file.
    std::unique_ptr<Poppler::Document> doc =
        Poppler::Document::load(QString::fromStdString(file), pw, pw);
    if (!doc || doc->isLocked())
        return nullptr;
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    return std::make_unique<PopplerPrintPages>(std::move(doc));
}

} // namespace qbx::pdfimport
