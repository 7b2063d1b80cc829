/*
 * Sizes the writer's selected page in inches from the scan's pixel size and dpi and the flags,
 * then adds the image and fits it into a box centred on the page.
 */
#include "quillbox/pdfmaking/PageLayout.h"

#include "quillbox/pdfwriter/TPDFWriter.h"

namespace qbx::pdfmaking {

bool PlacePageImage(pdf::TPDFWriter& w, const ScanSize& scan, const std::string& imageFile,
                    PageSize defaultSize, int flags, const pdf::FileSegment* jbig2, double turn) {
    w.SetMeasurementUnits(2);
    w.SetPageSize(defaultSize == PageSize::A4 ? "A4" : "Letter");
    double pw = w.GetPageBox(1, 2), ph = w.GetPageBox(1, 3);
    double bw = pw, bh = ph;
    // With no dpi, the box stays the whole default page.
    if (scan.dpi != 0) {
        const double sw = double(scan.width) / scan.dpi, sh = double(scan.height) / scan.dpi;
        auto reread = [&] {
            pw = w.GetPageBox(1, 2);
            ph = w.GetPageBox(1, 3);
        };
        // Orientation first; expanding or shrinking then takes the scan's own size.
        if ((flags & kAutoLandscape) && scan.width > scan.height) {
            // Width and height are swapped, so a wide scan lands on a landscape page before the
            // size checks.
            w.SetPageDimensions(ph, pw);
            reread();
        }
        if ((flags & kExpandToBiggerScans) && (sw > pw || sh > ph)) {
            // A 2550×3300 scan at 300 dpi gives 8.5×11 inches.
            w.SetPageDimensions(sw, sh);
            reread();
        }
        if ((flags & kShrinkToSmallerScans) && (sw < pw || sh < ph)) {
            w.SetPageDimensions(sw, sh);
            reread();
        }
        // The box is the scan's size, clipped to the page.
        bw = sw < pw ? sw : pw;
        bh = sh < ph ? sh : ph;
    }
    if (!w.AddImageFromFile(imageFile, 0, jbig2))
        return false;
    // The page is read again so the box is centred on the page's final size.
    const double left = (w.GetPageBox(1, 2) - bw) / 2;
    const double top = (w.GetPageBox(1, 3) - bh) / 2;
    if (turn != 0)
        return w.FitImageTurned(left, top, bw, bh, turn) == 1;
    return w.FitImage(left, top, bw, bh, 1, 1, 0) == 1;
}

} // namespace qbx::pdfmaking
