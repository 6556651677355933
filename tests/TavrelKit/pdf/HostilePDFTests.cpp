// Crafted PDFs that once overflowed a worker's stack or kept poppler busy for minutes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "TavrelKit/pdf/PDFPageReader.hpp"
#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "support/HostileInputs.hpp"

using namespace tavrel;
using namespace corvane::test;

namespace {

// Runs `work` on a thread with a 1 MB stack, as the application's worker threads have.
void onSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1u << 20), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::u16string allText(const PDFTextDocument& doc) {
    std::u16string out;
    for (const auto& p : doc.paragraphs()) out += p + u"\n";
    return out;
}

}  // namespace

TEST(HostilePDF, ADeepPageTreeIsDamagedEvenOnASmallStack) {
    struct Case { int levels; bool damaged; };
    for (const Case c : {Case{50'000, true}, Case{pdf::maxPageTreeDepth, true}, Case{pdf::maxPageTreeDepth - 1, false},
                         Case{3, false}}) {
        const std::string bytes = deepPageTreePDF(c.levels);
        std::optional<PDFTextDocument::Failure::Reason> failure;
        std::u16string text;
        onSmallStack([&] {
            try {
                text = allText(PDFTextDocument::read(bytes));
            } catch (const PDFTextDocument::Failure& f) {
                failure = f.reason;
            }
        });
        if (c.damaged) {
            EXPECT_EQ(failure, PDFTextDocument::Failure::Reason::damaged) << c.levels;
        } else {
            EXPECT_EQ(failure, std::nullopt) << c.levels;
            EXPECT_NE(text.find(u"Jane Smith"), std::u16string::npos) << c.levels;
        }
    }
}

// Forms that multiply their drawing, and a content list naming one stream 100,000 times: the
// interpreter's budget stops each page before the page text or the renderer sees it, and the
// page is told as not fully checked.
TEST(HostilePDF, APageOverItsBudgetIsReadFromTheScanAloneAndToldAsUnchecked) {
    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        {"forms drawing forms", nestedFormsPDF(5, 10)},
        {"one stream listed 100,000 times", repeatedContentsPDF(100'000)},
    };
    for (const Case& c : cases) {
        const PDFTextDocument doc = PDFTextDocument::read(c.bytes);
        EXPECT_EQ(doc.uncheckedPages, (std::vector<int64_t>{1})) << c.what;
        EXPECT_NE(allText(doc).find(u"Jane Smith"), std::u16string::npos) << c.what;

        auto opened = pdf::Document::open(c.bytes);
        const pdf::Document& document = std::get<pdf::Document>(opened);
        pdf::PageText text;
        text.string = u"not used";
        const PDFPageReader::Page page = PDFPageReader::read(
            document.page(0), text, PDFLayers(document), nullptr, [&](const pdf::Rect& box) {
                ADD_FAILURE() << c.what << ": a page over budget was drawn";
                return PDFPaper(std::nullopt, box, 1);
            });
        EXPECT_TRUE(page.overBudget) << c.what;
        EXPECT_TRUE(page.unchecked) << c.what;
    }
}

// A page within the budget still reaches the page text and the drawing.
TEST(HostilePDF, APageWithinItsBudgetIsDrawn) {
    const std::string bytes = nestedFormsPDF(2, 3);
    auto opened = pdf::Document::open(bytes);
    const pdf::Document& document = std::get<pdf::Document>(opened);
    bool drawn = false;
    const PDFPageReader::Page page =
        PDFPageReader::read(document.page(0), pdf::PageText{}, PDFLayers(document), nullptr, [&](const pdf::Rect& box) {
            drawn = true;
            return PDFPaper(std::nullopt, box, 1);
        });
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(page.overBudget);
}
