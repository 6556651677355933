/*
 * Checks the caution and success colours against light and dark palettes, first as plain values
 * and then as drawn. The second test renders a label, takes its dominant colour with inkOf() and
 * compares it with what toneColor() gives for the same palette.
 */
#include "TavrelApp/AppColors.hpp"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace corvane {
namespace {

QPalette paletteWithWindow(QColor window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    // The text colour switches at lightness 128, the same border the first test expects of
    // isDarkPalette().
    palette.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
    return palette;
}

// The colour covering most of the label's pixels other than its background.
QColor inkOf(QWidget& widget, QColor background) {
    const QImage image = widget.grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque on both sides, so the comparison rests on red, green and
            // blue alone.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            if (pixel != (background.rgb() | 0xff000000u)) ++counts[pixel];
        }
    // Stays black when the image holds nothing but background. On a tie the lower pixel value
    // wins, since the map is sorted and only a higher count replaces it.
    QRgb best = 0;
    int most = 0;
    for (auto [pixel, count] : counts)
        if (count > most) best = pixel, most = count;
    return QColor(best);
}

TEST(AppColors, FixedShadesOnLightAndSystemShadesOnDark) {
    const QPalette light = paletteWithWindow(QColor(246, 245, 244));
    const QPalette dark = paletteWithWindow(QColor(40, 40, 40));
    EXPECT_EQ(cautionColor(light), QColor(158, 71, 0));
    EXPECT_EQ(successColor(light), QColor(26, 117, 46));
    EXPECT_EQ(cautionColor(dark), QColor(255, 159, 10));
    EXPECT_EQ(successColor(dark), QColor(48, 209, 88));
    // These two greys pin the border: 128 still counts as light, 127 as dark.
    EXPECT_FALSE(isDarkPalette(paletteWithWindow(QColor(128, 128, 128))));
    EXPECT_TRUE(isDarkPalette(paletteWithWindow(QColor(127, 127, 127))));
}

// A toned text follows a palette switch of its window without being rebuilt, and keeps its tone
// when it is changed to the other one.
TEST(AppColors, TonedTextFollowsThePaletteItIsDrawnWith) {
    for (const Tone tone : {Tone::caution, Tone::success}) {
        const QColor lightWindow(255, 255, 255), darkWindow(30, 30, 30);
        QWidget window;
        window.setPalette(paletteWithWindow(lightWindow));
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QString(40, QChar(0x2588)), &window);  // full blocks: mostly ink
        // The label fills its own background with the window colour, which inkOf() then leaves
        // out.
        label->setAutoFillBackground(true);
        layout->addWidget(label);
        // Called once, before any switch, so the later colours show whether the label follows its
        // window.
        paintInTone(label, tone);
        window.resize(400, 60);
        window.ensurePolished();

        EXPECT_EQ(inkOf(*label, lightWindow), toneColor(tone, paletteWithWindow(lightWindow)));
        window.setPalette(paletteWithWindow(darkWindow));
        EXPECT_EQ(inkOf(*label, darkWindow), toneColor(tone, paletteWithWindow(darkWindow)));
        window.setPalette(paletteWithWindow(lightWindow));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), toneColor(tone, window.palette()));
    }
}

}  // namespace
}  // namespace corvane
