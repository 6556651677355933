/*
 * Checks which optional content groups and membership dictionaries PDFLayers reports as shown,
 * hidden or unknown. Table rows hold PDF syntax with placeholders for the groups; layerFixture
 * turns a row into a one-page PDF in memory, opens it again and builds PDFLayers from it. A lookup
 * then goes by resource name through the page's Properties. Groups A, B and C differ only in name
 * and view usage, so the outcome depends on the catalog entries a test supplies.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TavrelKit/pdf/PDFLayers.hpp"
#include "support/PDFFixtures.hpp"

using namespace tavrel;
using namespace corvane::test;
using Shown = PDFLayers::Shown;

namespace {

// A document with groups A, B and C and the catalog entries `ocProperties` makes of them
// (with "$A", "$B", "$C" standing for their references), plus membership dictionaries given as
// name → syntax. The page's "Properties" resources name every group and dictionary.
struct LayerFixture {
    pdf::Document document;
    PDFLayers layers;
    Shown shown(const std::string& name) const {
        return layers.shown(document.page(0).resources().get("Properties").get(name));
    }
};

// Searches again from the start after each replacement until the key is gone, so a reference must
// never contain its own key or the loop would not end.
std::string substituted(std::string s, const std::map<std::string, std::string>& refs) {
    for (const auto& [key, ref] : refs) {
        for (std::size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), ref);
    }
    return s;
}

// The groups are added first because both the catalog entries and the extra dictionaries need
// their references. An empty `ocProperties` leaves the catalog entry out altogether, which is a
// different case from an entry without /D.
LayerFixture layerFixture(const std::string& ocProperties, const std::map<std::string, std::string>& extra = {}) {
    PDFBuilder b;
    std::map<std::string, std::string> refs;
    for (const char* g : {"A", "B", "C"}) {
        // B asks to be off in view and C to be on, while A states nothing. Rows can therefore set
        // a group's usage against its place in /ON or /OFF and see which one wins.
        const std::string usage = g == std::string("B") ? " /Usage << /View << /ViewState /OFF >> >>"
                                  : g == std::string("C") ? " /Usage << /View << /ViewState /ON >> >>" : "";
        refs[std::string("$") + g] = b.add("<< /Type /OCG /Name (" + std::string(g) + ")" + usage + " >>");
    }
    std::string properties = "<< /A " + refs["$A"] + " /B " + refs["$B"] + " /C " + refs["$C"];
    for (const auto& [name, syntax] : extra) properties += " /" + name + " " + b.add(substituted(syntax, refs));
    properties += " >>";
    if (!ocProperties.empty()) b.setCatalogEntries("/OCProperties " + substituted(ocProperties, refs));
    b.addPage("/Resources << /Properties " + properties + " >> /Contents " + b.addStream("q Q"));
    // If the bytes do not open, std::get throws std::bad_variant_access, so a malformed fixture
    // fails here and not in a later expectation.
    auto opened = pdf::Document::open(b.bytes());
    pdf::Document doc = std::get<pdf::Document>(std::move(opened));
    // The layers are worked out before the document moves into the fixture, so whatever they keep
    // has to stay valid across that move.
    PDFLayers layers(doc);
    return LayerFixture{std::move(doc), layers};
}

}  // namespace

// In the last row the base state turns all three off and the View entry lists A and C. C's usage
// turns it back on, A has no usage and stays off, and B stays off because it is not listed. An
// entry for Print, or one without an event, changes nothing.
TEST(PDFLayers, DefaultConfiguration) {
    struct Case {
        const char* what;
        std::string ocProperties;
        Shown a, b, c;
    };
    const Case cases[] = {
        {"no optional content", "", Shown::yes, Shown::yes, Shown::yes},
        {"no default configuration", "<< /OCGs [$A $B $C] >>", Shown::yes, Shown::yes, Shown::yes},
        {"a group that is off", "<< /OCGs [$A $B $C] /D << /OFF [$A] >> >>", Shown::no, Shown::yes, Shown::yes},
        {"base state off with one group on", "<< /OCGs [$A $B $C] /D << /BaseState /OFF /ON [$A] >> >>",
         Shown::yes, Shown::no, Shown::no},
        {"base state unchanged", "<< /OCGs [$A $B $C] /D << /BaseState /Unchanged /OFF [$C] >> >>", Shown::yes,
         Shown::yes, Shown::no},
        {"view usage overrides the arrays",
         "<< /OCGs [$A $B $C] /D << /ON [$B] /OFF [$C] /AS [<< /Event /View /OCGs [$B $C] /Category [/View] >>] >> >>",
         Shown::yes, Shown::no, Shown::yes},
        {"usage under other events is passed over",
         "<< /OCGs [$A $B $C] /D << /ON [$B] /OFF [$C] /AS [<< /Event /Print /OCGs [$B $C] >> << /OCGs [$B] >>] >> >>",
         Shown::yes, Shown::yes, Shown::no},
        {"view usage against base state off",
         "<< /OCGs [$A $B $C] /D << /BaseState /OFF /AS [<< /Event /View /OCGs [$A $C] >>] >> >>", Shown::no,
         Shown::no, Shown::yes},
    };
    for (const Case& c : cases) {
        LayerFixture f = layerFixture(c.ocProperties);
        EXPECT_EQ(f.shown("A"), c.a) << c.what;
        EXPECT_EQ(f.shown("B"), c.b) << c.what;
        EXPECT_EQ(f.shown("C"), c.c) << c.what;
    }
}

// With C on, [A C] passes AnyOn but fails AllOn, and an unrecognised policy gives the AnyOn
// result. A list with no groups in it counts as shown even under AllOn. A /VE entry gives unknown
// even where the /OCGs list alone would give yes.
TEST(PDFLayers, MembershipDictionaries) {
    // A and B are off, C is on.
    const std::string config = "<< /OCGs [$A $B $C] /D << /OFF [$A $B] >> >>";
    struct Case { const char* syntax; Shown shown; } cases[] = {
        {"<< /Type /OCMD /OCGs [$A $C] >>", Shown::yes},                      // AnyOn by default
        {"<< /Type /OCMD /OCGs [$A $B] >>", Shown::no},
        {"<< /Type /OCMD /OCGs [$A $C] /P /AllOn >>", Shown::no},
        {"<< /Type /OCMD /OCGs [$C] /P /AllOn >>", Shown::yes},
        {"<< /Type /OCMD /OCGs [$A $B] /P /AllOff >>", Shown::yes},
        {"<< /Type /OCMD /OCGs [$A $C] /P /AllOff >>", Shown::no},
        {"<< /Type /OCMD /OCGs [$A $C] /P /AnyOff >>", Shown::yes},
        {"<< /Type /OCMD /OCGs [$C] /P /AnyOff >>", Shown::no},
        {"<< /Type /OCMD /OCGs [$A $C] /P /Strange >>", Shown::yes},
        {"<< /Type /OCMD /OCGs $A >>", Shown::no},
        {"<< /Type /OCMD /OCGs [] >>", Shown::yes},
        {"<< /Type /OCMD /OCGs [1 (x)] /P /AllOn >>", Shown::yes},
        {"<< /Type /OCMD /OCGs [$C] /VE [/And $A $C] >>", Shown::unknown},
        {"<< /Type /OCMD /VE /Weird >>", Shown::unknown},
        {"<< /Name (group without a type) >>", Shown::yes},
    };
    std::map<std::string, std::string> extra;
    // The row number makes the resource name, M0 for the first row, and the loops below rely on
    // the same numbering to find a row's dictionary.
    for (std::size_t i = 0; i < std::size(cases); ++i) extra["M" + std::to_string(i)] = cases[i].syntax;
    LayerFixture f = layerFixture(config, extra);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(f.shown("M" + std::to_string(i)), cases[i].shown) << cases[i].syntax;
    // Without optional content in the catalog, nothing is hidden.
    LayerFixture none = layerFixture("", extra);
    // This includes the /VE rows: they are unknown only while the catalog has optional content.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(none.shown("M" + std::to_string(i)), Shown::yes);
}
