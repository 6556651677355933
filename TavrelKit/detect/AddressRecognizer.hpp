#pragma once
// Our own recogniser of US postal addresses in free text: a street line (house number,
// street words, a street type, an optional unit), optionally followed by a city, a state
// (name or two-letter code) and a ZIP or ZIP+4. A post-office box or a bare
// "City, ST 12345" line counts as an address without a street. Each component is the
// exact stretch of text it was read from.

#include "TavrelKit/Base.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tavrel {

struct AddressMatch {
    Range range;
    std::optional<Range> street;  // house number to the end of the unit, if any
    std::optional<Range> city;
    std::optional<Range> state;
    std::optional<Range> zip;
    friend bool operator==(const AddressMatch&, const AddressMatch&) = default;
};

namespace AddressRecognizer {

// Every address in text, in text order, none overlapping another.
std::vector<AddressMatch> matches(std::u16string_view text);
// The same without the quick pre-test that skips most texts; for tests.
std::vector<AddressMatch> scannedMatches(std::u16string_view text);

}  // namespace AddressRecognizer
}  // namespace tavrel
