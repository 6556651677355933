#pragma once
// Content streams of pages and form XObjects: the operators in drawing order with their operands,
// and the resources they name, looked up through the stream's own resources and then its parents'.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace tavrel::pdf {

// One operator of a content stream.
struct Operation {
    std::string name;              // the operator as written ("Tj", "cm", "'", "EI"…)
    std::vector<Object> operands;  // in the order written (first operand first); at most the last 64 kept
};

// The content of a page or form with the chain of resource dictionaries its names resolve in.
class ContentStream {
public:
    // The page's "Contents" (one stream, or an array of streams read as one) and its inherited resources.
    static ContentStream ofPage(const Page& page);
    // A form XObject's content; its names resolve in `resources` (a dictionary or a stream), then in this stream's.
    ContentStream form(const Object& formStream, const Object& resources) const;

    // The entry `name` of the resource category ("Font", "XObject", "ExtGState", "Properties"…),
    // searched from the innermost resources outward; null when no dictionary holds it.
    Object resource(std::string_view category, std::string_view name) const;

    // Calls `each` for every operator in order. An inline image (BI … ID … EI) comes as one "EI"
    // whose one operand is its dictionary, keys as written. Returns false when the content could
    // not be read cleanly to its end (a stream that cannot be decoded, a broken token); the
    // operators before the damage have been delivered.
    bool scan(const std::function<void(const Operation&)>& each) const;

    // Scans content bytes that are already decoded (for tests and tools).
    static bool scanBytes(std::string_view bytes, const std::function<void(const Operation&)>& each);

private:
    std::vector<Object> streams_;    // read one after another, as one content
    std::vector<Object> resources_;  // outermost first
};

}  // namespace tavrel::pdf
