/*
 * Paints invoice pages with Qt into a QImage and copies them into Bits24 images for the imaging
 * tests. A Words generator seeded from the sheet's content number supplies every variable value,
 * so the same content repaints the same text, while the letterhead, labels and ruled table stay
 * fixed. paintFormSheet applies the paper tone, shift and turn, then calls paintForm once, or
 * twice for an overlong sheet, and only after painting ends reads the pixels back.
 */
#include "tests/imaging/FormPages.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <random>
#include <string>

namespace qbx::test {
namespace {

// Qt text painting needs a QGuiApplication. One is created only when no application exists, and it
// is kept for the rest of the process. argc and argv are static because Qt refers to them for as
// long as the application lives.
void needApplication() {
    static int argc = 1;
    static char name[] = "form_pages";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app =
        QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

const char* const kWords[] = {
    "account", "amount", "balance", "box",     "cable",   "carton",   "chair",  "charge",
    "clip",    "copper", "cover",   "credit",  "desk",    "delivery", "drawer", "envelope",
    "filter",  "folder", "frame",   "glue",    "handle",  "hinge",    "ink",    "invoice",
    "label",   "lamp",   "lever",   "marker",  "meter",   "monitor",  "nail",   "notebook",
    "order",   "packet", "panel",   "paper",   "pencil",  "plate",    "pump",   "rack",
    "refund",  "ribbon", "roller",  "screw",   "service", "shelf",    "spring", "stamp",
    "stand",   "staple", "switch",  "tape",    "toner",   "tray",     "valve",  "washer",
    "wheel",   "wire",   "north",   "station", "harbour", "garden",   "bridge", "market"};

// All values come from one mt19937, so each depends on how many draws came before it. Reordering
// or adding a draw in paintForm changes every later word on the page.
class Words {
public:
    explicit Words(unsigned seed) : rng_(seed) {}
    std::string word() {
        // Picks a uniform index over all entries of kWords, both ends included.
        return kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng_)];
    }
    std::string words(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += word();
        }
        return s;
    }
    int number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::mt19937 rng_;
};

// Converts points to pixels at kFormDpi with integer division: 12 points gives 2400 / 72 = 33
// pixels, and 24 points gives 66.
QFont font(int points, bool bold = false) {
    QFont f("DejaVu Sans");
    f.setPixelSize(points * kFormDpi / 72);
    f.setBold(bold);
    return f;
}

// One page of the template; `top` moves all of it down (the next sheet of an overlong page).
void paintForm(QPainter& p, unsigned content, int top) {
    // The seed depends only on content, so the same content always repaints the same words.
    Words w(content * 7919u + 17u);
    p.setPen(QPen(Qt::black, 3));
    // Letterhead and rules: the same on every page.
    p.setFont(font(24, true));
    p.drawText(QPointF(120, top + 190), "NORTHWIND SUPPLY");
    p.setFont(font(11));
    p.drawText(QPointF(120, top + 250), "12 Harbour Road, Port Ellis   Tel 555 0134");
    p.setFont(font(20, true));
    p.drawText(QPointF(1180, top + 190), "INVOICE");
    p.drawLine(120, top + 290, 1534, top + 290);
    // Fields: labels the same, values other.
    p.setFont(font(12));
    const char* labels[] = {"Invoice no.:", "Date:", "Customer:", "Order ref.:"};
    for (int i = 0; i < 4; ++i) {
        // The four fields are 60 pixels apart, with baselines from top+380 to top+560.
        const int y = top + 380 + i * 60;
        p.drawText(QPointF(120, y), labels[i]);
        std::string value;
        if (i == 0)
            value = std::to_string(w.number(10000, 99999));
        else if (i == 1)
            value =
                std::to_string(w.number(1, 28)) + "." + std::to_string(w.number(1, 12)) + ".2024";
        else
            value = w.words(2);
        p.drawText(QPointF(420, y), QString::fromStdString(value));
    }
    // The table: frame, header and row rules the same; the rows' words other.
    const int tableTop = top + 660, rowHeight = 64, rowsCount = 16;
    // The header band plus 16 rows of 64 pixels makes 17 × 64 = 1088 pixels of height. The table
    // spans x 120 to 1534, the same span as the letterhead rule.
    p.drawRect(120, tableTop, 1414, rowHeight * (rowsCount + 1));
    // These column rules separate item, description, quantity and price.
    for (int x : {240, 1060, 1220})
        p.drawLine(x, tableTop, x, tableTop + rowHeight * (rowsCount + 1));
    p.setFont(font(12, true));
    p.drawText(QPointF(140, tableTop + 44), "Item");
    p.drawText(QPointF(260, tableTop + 44), "Description");
    p.drawText(QPointF(1080, tableTop + 44), "Qty");
    p.drawText(QPointF(1240, tableTop + 44), "Price");
    p.setFont(font(12));
    for (int r = 1; r <= rowsCount; ++r) {
        const int y = tableTop + r * rowHeight;
        p.drawLine(120, y, 1534, y);
        p.drawText(QPointF(150, y + 44), QString::number(r));
        p.drawText(QPointF(260, y + 44), QString::fromStdString(w.words(w.number(2, 4))));
        p.drawText(QPointF(1090, y + 44), QString::number(w.number(1, 40)));
        p.drawText(QPointF(1240, y + 44),
                   QString::fromStdString(std::to_string(w.number(1, 999)) + "." +
                                          std::to_string(w.number(10, 99))));
    }
    // A note in running text, other words, in the same lines.
    const int noteTop = tableTop + rowHeight * (rowsCount + 1) + 110;
    for (int i = 0; i < 6; ++i)
        p.drawText(QPointF(120, noteTop + i * 56), QString::fromStdString(w.words(9)));
    p.setFont(font(10));
    p.drawText(QPointF(120, top + 2230), "Payment due within 30 days. Thank you for your order.");
}

} // namespace

imaging::Image paintFormSheet(const FormSheet& sheet) {
    needApplication();
    // Rounds to the nearest pixel: a factor of 1.08 gives 2338 × 1.08 + 0.5 = 2525.54, so 2525.
    const int height = int(kFormHeight * sheet.lengthFactor + 0.5);
    QImage picture(kFormWidth, height, QImage::Format_RGB888);
    picture.fill(QColor(sheet.paperTone, sheet.paperTone, sheet.paperTone));
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Qt composes these steps so that each point is first turned about the centre of an
        // unstretched A4 page, then moved by shiftX and shiftY.
        p.translate(sheet.shiftX, sheet.shiftY);
        p.translate(kFormWidth / 2.0, kFormHeight / 2.0);
        p.rotate(sheet.turnDegrees);
        p.translate(-kFormWidth / 2.0, -kFormHeight / 2.0);
        paintForm(p, sheet.content, 0);
        // Only a lengthFactor above 1 paints the second template. It gets a different seed so its
        // words differ, and it starts at 2278, 60 pixels before the first page's height.
        if (height > kFormHeight) // the top of the sheet that came through with it
            paintForm(p, sheet.content + 100000u, kFormHeight - 60);
    }
    // The painter's block has closed by here, so all painting is finished before any pixel is
    // read.
    imaging::Image image(kFormWidth, height, imaging::PixelFormat::Bits24);
    image.setDpi(kFormDpi);
    // Copies only the 1654 × 3 = 4962 pixel bytes of each line, because QImage pads its lines to a
    // multiple of 4 bytes (4964 here).
    for (int y = 0; y < height; ++y)
        std::memcpy(image.row(y), picture.constScanLine(y), std::size_t(kFormWidth) * 3);
    return image;
}

} // namespace qbx::test
