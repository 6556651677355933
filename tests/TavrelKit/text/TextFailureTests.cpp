/*
 * Checks that a text of 2^31 UTF-16 units is refused with a text::Failure by case mapping, the NFC
 * check and regex search. HugeText supplies the view, a table pairs calls with the expected code
 * and sentence, and one loop runs them.
 */
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <functional>
#include <limits>
#include <string>
#include <string_view>

using namespace tavrel;
using Code = text::Failure::Code;

namespace {

// A text one unit past what ICU takes, over zero pages that are mapped but never touched.
class HugeText {
public:
    HugeText() {
        // INT32_MAX + 1 is 2^31 units, or 4 GiB at two bytes each. The cast comes before the
        // addition, which would overflow in int32_t.
        size_ = (static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) + 1) * sizeof(char16_t);
        memory_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~HugeText() {
        if (memory_ != MAP_FAILED) ::munmap(memory_, size_);
    }
    bool mapped() const { return memory_ != MAP_FAILED; }
    // Call this only when mapped() is true: after a failed mmap size_ is still set but the pointer
    // is MAP_FAILED. The view is valid while this object lives.
    std::u16string_view view() const { return {static_cast<const char16_t*>(memory_), size_ / sizeof(char16_t)}; }

private:
    std::size_t size_ = 0;
    void* memory_ = MAP_FAILED;
};

}  // namespace

// A text too long for ICU is refused with the text layer's code and the user's sentence, before
// any of it is read.
TEST(TextFailure, CodesAndSentences) {
    HugeText huge;
    if (!huge.mapped()) GTEST_SKIP() << "no address space for a text of 2^31 units";
    const std::u16string_view text = huge.view();
    static const regex::Pattern word(u"\\w+", regex::none, __FILE__);
    const struct {
        const char* what;
        std::function<void()> call;
        Code code;
        const char* sentence;
    } cases[] = {
        {"lowercased", [&] { text::lowercased(text); }, Code::tooLongToHandle, "The text is too long to be handled."},
        {"uppercased", [&] { text::uppercased(text); }, Code::tooLongToHandle, "The text is too long to be handled."},
        {"isNFC", [&] { text::isNFC(text); }, Code::tooLongToHandle, "The text is too long to be handled."},
        {"regex enumerate", [&] { word.enumerate(text, [](const regex::Match&) { return true; }); },
         Code::tooLongToSearch, "The text is too long to be searched."},
        {"regex firstMatch", [&] { word.firstMatch(text); }, Code::tooLongToSearch,
         "The text is too long to be searched."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // ADD_FAILURE records the failure and goes on, so the remaining rows still run.
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const text::Failure& f) {
            EXPECT_EQ(f.code(), c.code) << c.what;
            EXPECT_STREQ(f.what(), c.sentence) << c.what;
        }
    }
}
