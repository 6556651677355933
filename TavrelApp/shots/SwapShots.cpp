// The swap workflow's screens, drawn with the real engine on small made-up files.

#include "TavrelApp/shots/Screens.hpp"

#include "TavrelApp/views/GridPreview.hpp"

#pragma push_macro("slots")
#undef slots
#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#pragma pop_macro("slots")

#include <QString>
#include <QTableView>

#include <memory>
#include <string>

namespace {

using tavrel::Spreadsheet;

tavrel::ProjectKey shotKey() {
    return tavrel::ProjectKey(u"Clients", tavrel::UUID::random(), tavrel::codec::dateFromUnixSeconds(1767225600));
}

std::string customers(int rows) {
    static const char* first[] = {"Ann", "Bob", "Carla", "David", "Erin", "Frank", "Grace", "Hector"};
    static const char* last[] = {"Lee", "Moreno", "Okafor", "Schmidt", "Tanaka", "Walsh", "Novak", "Brennan"};
    std::string csv = "Name,Email,Phone,Amount,Notes\n";
    for (int i = 0; i < rows; ++i) {
        const std::string f = first[i % 8], l = last[(i / 8) % 8];
        csv += f + " " + l + "," + f + "." + l + std::to_string(i) + "@example.com,(415) 555-" +
               std::to_string(1000 + (i * 37) % 9000) + "," + std::to_string(i * 3) + ",\"Called " + f +
               " about the renewal\"\n";
    }
    return csv;
}

std::unique_ptr<QWidget> grid(int rows, bool standIns) {
    auto file = std::make_shared<const Spreadsheet>(customers(rows), u"clients.csv");
    const tavrel::ProjectKey key = shotKey();
    auto scan = std::make_shared<const tavrel::Scan>(tavrel::Scrubber::scan(*file, key, {}, "en_US"));
    auto view = std::make_unique<corvane::GridPreview>();
    view->setContent(file->grid(0), 0, true, scan, {}, false);
    view->setShowStandIns(standIns);
    view->resize(1000, rows > 300 ? 640 : 420);
    if (rows > 300) view->table()->scrollToBottom();
    return view;
}

const bool registered = corvane::shots::add({QStringLiteral("swap-grid-standins-on"), [] { return grid(12, true); }}) &&
                        corvane::shots::add({QStringLiteral("swap-grid-standins-off"), [] { return grid(12, false); }}) &&
                        corvane::shots::add({QStringLiteral("swap-grid-note"), [] { return grid(320, true); }});

}  // namespace
