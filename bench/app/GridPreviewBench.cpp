// Repainting the grid preview: a full viewport of a 300-row, 20-column sheet with findings in
// most cells. The first paint works out the previews of the cells it shows; later paints reuse
// them. Target: under 16 ms a paint (one frame).
//
// Usage: bench_GridPreview

#include "TavrelApp/views/GridPreview.hpp"

#include "TavrelKit/document/Spreadsheet.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace"};
    std::string csv;
    for (int c = 0; c < 20; ++c) csv += (c ? ",Contact " : "Contact ") + std::to_string(c);
    csv += "\n";
    for (int r = 0; r < 301; ++r) {
        for (int c = 0; c < 20; ++c) {
            if (c) csv += ",";
            const std::string name = first[(r + c) % 10];
            csv += c % 2 ? name + "." + std::to_string(r) + "@mail.example.com" : name + " Okafor";
        }
        csv += "\n";
    }
    const tavrel::Spreadsheet file(csv, u"wide.csv");
    const tavrel::ProjectKey key(u"Bench", tavrel::UUID::random(), tavrel::Date{});
    auto scan = std::make_shared<const tavrel::Scan>(tavrel::Scrubber::scan(file, key, {}, "en_US"));

    corvane::GridPreview view;
    view.resize(1600, 1000);
    view.setContent(file.grid(0), 0, true, scan, {}, false);
    view.show();
    QCoreApplication::processEvents();

    QWidget* viewport = view.table()->viewport();
    QElapsedTimer t;
    t.start();
    QPixmap pixmap = viewport->grab();
    std::printf("first paint (previews worked out): %.2f ms\n", double(t.nsecsElapsed()) / 1e6);
    double longest = 0, total = 0;
    const int paints = 50;
    for (int i = 0; i < paints; ++i) {
        t.restart();
        pixmap = viewport->grab();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        longest = std::max(longest, ms);
        total += ms;
    }
    std::printf("repaint of a %dx%d viewport: mean %.2f ms, longest %.2f ms (target < 16)\n", viewport->width(),
                viewport->height(), total / paints, longest);
    return 0;
}
