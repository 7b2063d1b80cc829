/*
 * Paints lines of black text on a white page with Qt, saves it as a JPEG, and returns where each
 * word's ink lies in points, for comparing against what is read back. A QGuiApplication is created
 * once if none exists, since Qt's fonts need one. Each line is drawn at its baseline. A word's
 * horizontal box comes from the advance of the line's text before it plus the word's tight ink,
 * and its vertical box comes from the whole line's ink.
 */
#include "tests/ocr/TextPages.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <sstream>

namespace qbx::test {
namespace {

// argc and argv are static because Qt keeps references to them for the application's lifetime.
void needApplication() {
    static int argc = 1;
    static char name[] = "ocr_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QCoreApplication::instance()
                                      ? nullptr
                                      : new QGuiApplication(argc, argv);
    (void)app;
}

} // namespace

TextPage paintTextPage(const std::string& jpegPath, const std::vector<std::string>& lines,
                       double widthInches) {
    needApplication();
    // pt turns pixels into points: one pixel at 200 dpi is 0.36 pt.
    constexpr double dpi = 200, pt = 72.0 / dpi;
    const double lineStep = 70; // pixels, a line and a half
    const int width = int(widthInches * dpi);
    // For three lines this is 70 * 4 + 40 = 320 pixels, which leaves room below the last baseline.
    const int height = int(lineStep * double(lines.size() + 1) + 40);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // 200 / 0.0254 + 0.5 rounds to 7874 dots per metre, so the JPEG records 200 dpi.
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    QFont font("DejaVu Sans");
    font.setPixelSize(int(14 * dpi / 72 + 0.5));
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF m(font);

    TextPage page{{}, width * pt, height * pt};
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    for (size_t i = 0; i < lines.size(); ++i) {
        const double x0 = 80, baseline = lineStep * double(i + 1);
        const QString line = QString::fromStdString(lines[i]);
        p.drawText(QPointF(x0, baseline), line);
        const QRectF lineInk = m.tightBoundingRect(line);
        std::istringstream in(lines[i]);
        int from = 0;
        for (std::string word; in >> word;) {
            const QString w = QString::fromStdString(word);
            // Searching from the end of the previous word gives a repeated word its own position.
            const int at = line.indexOf(w, from);
            from = at + int(w.size());
            const double x = x0 + m.horizontalAdvance(line.left(at));
            const QRectF ink = m.tightBoundingRect(w);
            page.words.push_back({word, (x + ink.left()) * pt, (x + ink.right()) * pt,
                                  (baseline + lineInk.top()) * pt,
                                  (baseline + lineInk.bottom()) * pt});
        }
    }
    p.end();
    image.save(QString::fromStdString(jpegPath), "JPEG", 95);
    return page;
}

} // namespace qbx::test
