/*
 * Paints test pages with Qt on an A4 canvas at 200 dpi and converts them to Bits24 imaging::Image.
 * blankPage first makes sure a gui application object exists, which painting text with fonts
 * requires. paintProsePage wraps random words from a fixed list into paragraphs, drawn under a
 * rotation about the page's centre. paintPhotoPage lays down gradients and soft ellipses, then
 * adds per-pixel grain. Each seed drives its own mt19937, so a given seed always paints the same
 * page.
 */
#include "tests/ocr/GeometryPages.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

#include <cstring>
#include <random>

namespace qbx::test {
namespace {

// Statics keep argc and argv alive as long as the application, which holds on to them. The object
// is made once, and not at all if another application already exists.
void needApplication() {
    static int argc = 1;
    static char name[] = "ocr_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app =
        QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

constexpr int kDpi = 200;
// 210 × 297 mm at 200 dpi: 8.27 in × 200 → 1654 and 11.69 in × 200 → 2339.
constexpr int kWidth = 1654; // A4 at 200 dpi
constexpr int kHeight = 2339;

// Changing this list changes the page painted for every seed.
const char* const kWords[] = {
    "the",       "paper",   "scanner",  "feeds",     "each",     "sheet",    "through",
    "rollers",   "and",     "a",        "light",     "reads",    "both",     "sides",
    "of",        "it",      "quickly",  "before",    "handing",  "pictures", "back",
    "to",        "program", "which",    "keeps",     "them",     "in",       "order",
    "with",      "their",   "titles",   "bookmarks", "invoice",  "number",   "payable",
    "within",    "thirty",  "days",     "delivery",  "address",  "signed",   "by",
    "typed",     "letters", "shipping", "quantity",  "height",   "weight",   "judging",
    "carefully", "many",    "people",   "hope",      "play",     "property", "agreed",
    "yearly",    "budget",  "typical",  "gallery",   "jumping",  "quality",  "equipment",
    "page",      "report",  "summary",  "following", "question", "group",    "happy",
    "display",   "apply",
};

// Only the first word is capitalised. A sentence break follows every 11th word, and the trailing
// space is trimmed before the final period.
QString words(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    QString text;
    for (int i = 0; i < count; ++i) {
        QString w = QString::fromLatin1(kWords[pick(rng)]);
        if (i == 0)
            w[0] = w[0].toUpper();
        text += w;
        text += (i + 1) % 11 == 0 ? ". " : " ";
    }
    return text.trimmed() + ".";
}

QImage blankPage() {
    needApplication();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    // 200 / 0.0254 = 7874.0; the + 0.5 rounds to nearest.
    image.setDotsPerMeterX(int(kDpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(kDpi / 0.0254 + 0.5));
    return image;
}

// RGB888 stores 3 bytes per pixel in R, G, B order, matching a Bits24 row. Copying exactly width ×
// 3 bytes skips any scanline padding. The dpi is set explicitly because only pixels are copied.
imaging::Image toImage(const QImage& painted) {
    const QImage rgb = painted.convertToFormat(QImage::Format_RGB888);
    imaging::Image out(rgb.width(), rgb.height(), imaging::PixelFormat::Bits24);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.row(y), rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    out.setDpi(kDpi);
    return out;
}

} // namespace

imaging::Image paintProsePage(unsigned seed, double skewDegrees) {
    std::mt19937 rng(seed);
    QImage image = blankPage();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Translate, rotate, translate back: this turns the whole page about its centre, not its
    // corner.
    p.translate(kWidth / 2.0, kHeight / 2.0);
    p.rotate(skewDegrees); // Qt turns clockwise on screen for positive angles
    p.translate(-kWidth / 2.0, -kHeight / 2.0);
    QFont font("DejaVu Serif");
    // The seed picks 10–13 pt. For 10 pt: 10 × 200 / 72 = 27.8 → 28 px, with a line pitch of 1.35
    // times that.
    const double points = 10 + seed % 4;
    font.setPixelSize(int(points * kDpi / 72 + 0.5));
    p.setFont(font);
    p.setPen(Qt::black);
    const double margin = 0.9 * kDpi, lineWidth = kWidth - 2 * margin;
    double y = margin;
    const double leading = points * kDpi / 72 * 1.35;
    const QFontMetricsF metrics(font);
    std::uniform_int_distribution<int> paragraph(25, 90);
    // Paragraphs stop once fewer than four lines of room remain above the bottom margin.
    while (y < kHeight - margin - 4 * leading) {
        // Each paragraph broken into lines of whole words, its last line short.
        const QStringList text = words(rng, paragraph(rng)).split(' ');
        QString line;
        // Greedy fill. Each word joins the line while it still fits, otherwise the line is drawn
        // and the word starts the next one. The extra pass at i == size draws the paragraph's
        // last, short line.
        for (int i = 0; i <= int(text.size()) && y < kHeight - margin; ++i) {
            const QString next = i < int(text.size())
                                     ? (line.isEmpty() ? text[i] : line + ' ' + text[i])
                                     : QString();
            if (i < int(text.size()) && metrics.horizontalAdvance(next) <= lineWidth) {
                line = next;
                continue;
            }
            p.drawText(QPointF(margin, y), line);
            y += leading;
            if (i < int(text.size()))
                line = text[i];
        }
        // A gap of 0.8 of a line separates paragraphs.
        y += leading * 0.8;
    }
    p.end();
    return toImage(image);
}

imaging::Image paintPhotoPage(unsigned seed) {
    // Mixing the seed gives a different random stream from paintProsePage with the same seed.
    std::mt19937 rng(seed * 7919u + 13);
    std::uniform_real_distribution<double> u(0, 1);
    QImage image = blankPage();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, u(rng) * kWidth, kHeight);
    sky.setColorAt(0, QColor::fromHsvF(u(rng), 0.3 + 0.4 * u(rng), 0.5 + 0.5 * u(rng)));
    sky.setColorAt(1, QColor::fromHsvF(u(rng), 0.5 * u(rng), 0.2 + 0.6 * u(rng)));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    // 40 blobs, each solid out to 0.6–0.9 of its radius and then fading to transparent, drawn as
    // ellipses 0.5–1.5 times the radius on each axis.
    for (int i = 0; i < 40; ++i) {
        const QPointF c(u(rng) * kWidth, u(rng) * kHeight);
        const double r = 40 + u(rng) * 400;
        QRadialGradient g(c, r);
        QColor inner = QColor::fromHsvF(u(rng), u(rng), u(rng));
        QColor outer = inner;
        outer.setAlphaF(0);
        g.setColorAt(0, inner);
        g.setColorAt(0.6 + 0.3 * u(rng), inner);
        g.setColorAt(1, outer);
        p.setBrush(g);
        p.drawEllipse(c, r * (0.5 + u(rng)), r * (0.5 + u(rng)));
    }
    p.end();
    // Grain, as a camera or a screened print has.
    std::normal_distribution<double> grain(0, 6);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int n = int(grain(rng));
            const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
            row[x] =
                qRgb(clamp(qRed(row[x]) + n), clamp(qGreen(row[x]) + n), clamp(qBlue(row[x]) + n));
        }
    }
    return toImage(image);
}

} // namespace qbx::test
