// Opens a Word document of about 500 pages (15,000 paragraphs of three runs each), then rewrites
// it with a name changed in every tenth paragraph, and prints the time of each step.

#include "TavrelKit/office/WordDocument.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

using namespace tavrel;

namespace {

constexpr std::size_t paragraphCount = 15000;

// Puts the name in a bold run of its own, between the run with "Dear " and the one that starts
// with the comma. Changing a name therefore touches text whose neighbours in the sentence lie in
// other runs.
std::string makeDocument() {
    const char* first[] = {"Zoë", "Liam", "Siobhán", "Jürgen", "Ana", "Łukasz", "Renée", "Noah", "Mia", "Óscar"};
    const char* last[] = {"Achterberg", "O’Brien", "Müller", "García", "Smith", "Nowak", "Faßbinder", "Lee"};
    std::mt19937 rng(7);
    std::string body;
    // A paragraph comes to less than 420 bytes, so these 6.3 million bytes hold the whole body
    // without regrowth.
    body.reserve(paragraphCount * 420);
    for (std::size_t p = 0; p < paragraphCount; ++p) {
        char para[1024];
        std::snprintf(para, sizeof para,
                      "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>"
                      "<w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r>"
                      "<w:r><w:rPr><w:b/></w:rPr><w:t>%s %s</w:t></w:r>"
                      "<w:r><w:t xml:space=\"preserve\">, thank you for order %u of %u March; we shipped it to "
                      "your address and will call you at the number you gave us if anything changes.</w:t>"
                      "<w:tab/><w:t>Ref.</w:t></w:r></w:p>\n",
                      first[rng() % std::size(first)], last[rng() % std::size(last)],
                      static_cast<unsigned>(rng() % 100000), static_cast<unsigned>(rng() % 28 + 1));
        body += para;
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    return ZipArchive::build({{u"word/document.xml", xml},
                              {u"word/header1.xml", "<w:hdr xmlns:w=\"w\"><w:p><w:r><w:t>Confidential</w:t>"
                                                    "</w:r></w:p></w:hdr>"}});
}

}  // namespace

int main() {
    const std::string bytes = makeDocument();
    // Opens the document once more just to read the size of its XML, outside the timed rounds.
    std::printf("document: %zu paragraphs, %.1f MB of XML, %.2f MB zipped\n", paragraphCount,
                DOCXDocument(bytes).parts[0].xml.size() / 1e6, bytes.size() / 1e6);

    double bestOpen = 1e9, bestRewrite = 1e9;
    std::size_t changed = 0, outSize = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = bench::Clock::now();
        // A new document each round, so the rewrite below never works on one that an earlier round
        // has already rewritten.
        DOCXDocument doc(bytes);
        bestOpen = std::min(bestOpen, bench::secondsSince(start));

        // The callback counts into this by reference; without the reset the total would grow over
        // the five rounds.
        changed = 0;
        start = bench::Clock::now();
        std::string out = doc.rewritten([&](const std::optional<CellRef>& ref, const std::u16string& text)
                                            -> std::optional<std::u16string> {
            // An empty optional leaves the text as it is. Texts without a position or outside
            // sheet 0 take this way too, so only rows divisible by ten are changed.
            if (!ref || ref->sheet != 0 || ref->row % 10 != 0) return std::nullopt;
            ++changed;
            // Swap the name after "Dear " for a stand-in of another length.
            std::u16string next = text;
            std::size_t comma = next.find(u',');
            // Counts on the paragraph's runs arriving joined: "Dear " fills units 0 to 4 and the
            // first comma ends the name. In "Dear Ana Lee, thank you" the comma is at 12, so 7
            // units give way to the 16 of the new name.
            next.replace(5, comma - 5, u"Quinn Vanterpool");
            return next;
        });
        bestRewrite = std::min(bestRewrite, bench::secondsSince(start));
        outSize = out.size();
    }
    std::printf("open: %.1f ms\n", bestOpen * 1e3);
    std::printf("rewrite (%zu paragraphs changed): %.1f ms, %.2f MB written\n", changed, bestRewrite * 1e3,
                outSize / 1e6);
    return 0;
}
