#pragma once
// The PDF object layer over qpdf: opening a file, its objects, pages and annotations.
// Everything read from a file is checked; a missing or mistyped entry reads as absent, never as a
// crash. Objects stay valid while the Document they came from lives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "TavrelKit/pdf/backend/PDFGeometry.hpp"

class QPDF;

namespace tavrel::pdf {

// The most bytes one stream may decode to; beyond it the stream reads as unreadable.
inline constexpr std::size_t maxStreamBytes = std::size_t{256} << 20;
// The deepest page tree a document may have (nodes from the root to a page); a deeper one is damaged.
inline constexpr int maxPageTreeDepth = 64;

// One PDF object; indirect references are followed on access. A default Object is null.
class Object {
public:
    enum class Kind { null, boolean, integer, real, string, name, array, dictionary, stream, other };

    // Who an object is: (number, generation) for an indirect object, the object itself for a direct one.
    struct ID {
        int number = 0;
        int generation = 0;
        const void* direct = nullptr;
        friend bool operator==(const ID&, const ID&) = default;
    };

    Object() = default;
    explicit Object(QPDFObjectHandle handle);

    Kind kind() const;                                // the object's type, after following references
    bool isNull() const { return kind() == Kind::null; }
    bool isNumber() const;                            // an integer or a real
    bool isName() const { return kind() == Kind::name; }
    bool isName(std::string_view n) const;            // a name equal to n (given without the slash)
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }
    bool isStream() const { return kind() == Kind::stream; }

    std::optional<double> number() const;             // an integer or finite real as a double
    std::optional<long long> integer() const;         // an integer object's value
    std::optional<bool> boolean() const;              // a boolean object's value
    std::optional<std::string> name() const;          // a name without its slash, #xx escapes decoded
    std::optional<std::string> bytes() const;         // a string object's bytes (literal or hex, decoded)

    std::size_t count() const;                        // number of array elements; 0 for other kinds
    Object at(std::size_t i) const;                   // array element i; null when out of range
    std::vector<Object> elements() const;             // all array elements; empty for other kinds

    Object get(std::string_view key) const;           // entry of a dictionary (key without slash); null otherwise
    std::vector<std::string> keys() const;            // a dictionary's keys without slashes
    std::optional<Object> dictionary() const;         // itself when a dictionary, a stream's dictionary, else none
    // A stream's data with every standard filter undone; none when it cannot be decoded or exceeds `limit`.
    std::optional<std::string> streamData(std::size_t limit = maxStreamBytes) const;

    ID identity() const;                              // the object's identity (see ID)
    QPDFObjectHandle handle() const { return handle_; }  // the qpdf object, for other platform layers

private:
    QPDFObjectHandle handle_;
};

struct ObjectIDHash {
    std::size_t operator()(const Object::ID& id) const noexcept;
};

// One annotation of a page.
struct Annotation {
    std::string type;                        // "Subtype" without slash ("Link", "Redact"…); "" when missing
    int flags = 0;                           // "F"; 0 when missing or not an integer
    Rect bounds;                             // "Rect", standardized; zero when missing
    std::vector<Point> quadrilateralPoints;  // "QuadPoints" as written, in page space
    Object object;                           // the annotation dictionary
};

class Document;

// One page of a document.
class Page {
public:
    Object object() const { return object_; }         // the page dictionary
    int rotation() const;                             // inherited "Rotate" brought into 0, 90, 180, 270 (other angles: 0)
    Rect mediaBox() const;                            // inherited "MediaBox" (US Letter when missing)
    Rect cropBox() const;                             // inherited "CropBox" within the media box, else the media box
    Object resources() const;                         // inherited "Resources"; null when missing
    Object contents() const;                          // "Contents": a stream, an array of streams, or null
    std::vector<Annotation> annotations() const;      // the dictionaries of "Annots", in order

private:
    friend class Document;
    Page(Object object) : object_(std::move(object)) {}
    Object inherited(std::string_view key) const;
    Object object_;
};

// An opened PDF file.
class Document {
public:
    enum class Problem { damaged, password };

    // What to change in a rewritten copy of the document.
    struct CopyEdits {
        bool unrotate = false;               // every page gets "Rotate" 0
        bool dropOptionalContent = false;    // the catalog loses "OCProperties": every layer shows
        // Annotations for which this answers true are taken off their pages; unset keeps them all.
        std::function<bool(const Annotation&)> dropAnnotation;
    };

    // Opens the file's bytes; the problem when they are not a whole, readable PDF or are encrypted.
    static std::variant<Document, Problem> open(std::string bytes);

    int pageCount() const;                            // number of pages of the page tree
    Page page(int index) const;                       // page index (from 0); index must be below pageCount
    Object catalog() const;                           // the document catalog ("Root")
    // A new unencrypted file holding this document with the edits made; empty when it cannot be written.
    std::string copy(const CopyEdits& edits) const;

private:
    struct State;
    explicit Document(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace tavrel::pdf
