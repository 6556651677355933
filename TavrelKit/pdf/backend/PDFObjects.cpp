/*
 * Reads PDF objects through qpdf and turns missing entries, wrong types and qpdf's exceptions into
 * null objects or empty results. Document::open loads the bytes into a shared State, refuses
 * encrypted or damaged files and lists the pages; Page then looks entries up in its dictionary,
 * some of them inherited from the page tree. The typed reads of Object check kind() first, so that
 * qpdf's accessors meet a matching type. Document::copy parses the kept bytes again and edits that
 * second QPDF.
 */
#include "TavrelKit/pdf/backend/PDFObjects.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace tavrel::pdf {

namespace {

// Thrown by BoundedSink when a stream decodes to more than its limit.
struct StreamTooLong {};

// Ends the decode pipeline, hence the null next stage. The limit is checked before a chunk is
// stored, so a small stream that expands hugely is stopped midway instead of filling memory.
class BoundedSink : public Pipeline {
public:
    BoundedSink(std::string& out, std::size_t limit) : Pipeline("bounded stream data", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        // The subtraction cannot wrap while the string starts within the limit, since no accepted
        // chunk takes it past. With a limit of 100 and 90 bytes held, 10 more are accepted and 11
        // throw.
        if (len > limit_ - out_.size()) throw StreamTooLong{};
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    // Owned by the caller, whose string must outlive the sink.
    std::string& out_;
    std::size_t limit_;
};

// qpdf object handles are logically const reads; its accessors are not marked const.
QPDFObjectHandle mut(const QPDFObjectHandle& h) { return h; }

std::string slashed(std::string_view key) {
    std::string k;
    k.reserve(key.size() + 1);
    k += '/';
    k.append(key);
    return k;
}

// Four numbers as a standardized rectangle; none unless the object is such an array.
std::optional<Rect> rectangleOf(const Object& o) {
    if (o.count() != 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = o.at(i).number();
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    // The corners may come in either diagonal order: [200 100 0 0] gives origin (0, 0), width 200
    // and height 100.
    return Rect::spanning({v[0], v[1]}, {v[2], v[3]});
}

// Opens bytes into a fresh QPDF that prints nothing; throws what qpdf throws.
std::unique_ptr<QPDF> load(const std::string& bytes) {
    auto q = std::make_unique<QPDF>();
    // This stops the printing alone; qpdf still records the warnings, and open() asks for them
    // through anyWarnings().
    q->setSuppressWarnings(true);
    // qpdf keeps a pointer to this memory and resolves objects from it later, so the string must
    // stay alive and unchanged for as long as the QPDF does.
    q->processMemoryFile("PDF file", bytes.data(), bytes.size());
    return q;
}

}  // namespace

// ----- Object -----

Object::Object(QPDFObjectHandle handle) : handle_(std::move(handle)) {}

Object::Kind Object::kind() const {
    if (!handle_.isInitialized()) return Kind::null;
    try {
        switch (mut(handle_).getTypeCode()) {
        case ::ot_boolean: return Kind::boolean;
        case ::ot_integer: return Kind::integer;
        case ::ot_real: return Kind::real;
        case ::ot_string: return Kind::string;
        case ::ot_name: return Kind::name;
        case ::ot_array: return Kind::array;
        case ::ot_dictionary: return Kind::dictionary;
        case ::ot_stream: return Kind::stream;
        case ::ot_null: case ::ot_uninitialized: case ::ot_destroyed: return Kind::null;
        default: return Kind::other;
        }
    } catch (const std::exception&) {
        return Kind::null;  // an object that cannot be resolved reads as null
    }
}

bool Object::isNumber() const {
    const Kind k = kind();
    return k == Kind::integer || k == Kind::real;
}

bool Object::isName(std::string_view n) const {
    auto v = name();
    return v && *v == n;
}

std::optional<double> Object::number() const {
    try {
        switch (kind()) {
        case Kind::integer: return static_cast<double>(mut(handle_).getIntValue());
        case Kind::real: {
            const double v = mut(handle_).getNumericValue();
            if (!std::isfinite(v)) return std::nullopt;
            return v;
        }
        default: return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<long long> Object::integer() const {
    if (kind() != Kind::integer) return std::nullopt;
    try { return mut(handle_).getIntValue(); } catch (const std::exception&) { return std::nullopt; }
}

std::optional<bool> Object::boolean() const {
    if (kind() != Kind::boolean) return std::nullopt;
    try { return mut(handle_).getBoolValue(); } catch (const std::exception&) { return std::nullopt; }
}

std::optional<std::string> Object::name() const {
    if (kind() != Kind::name) return std::nullopt;
    try {
        std::string n = mut(handle_).getName();
        if (!n.empty() && n[0] == '/') n.erase(0, 1);
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> Object::bytes() const {
    if (kind() != Kind::string) return std::nullopt;
    try { return mut(handle_).getStringValue(); } catch (const std::exception&) { return std::nullopt; }
}

std::size_t Object::count() const {
    if (kind() != Kind::array) return 0;
    try {
        const int n = mut(handle_).getArrayNItems();
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

Object Object::at(std::size_t i) const {
    // count() is 0 for anything but an array, so the first test also rejects wrong kinds. The
    // second guards the narrowing to the int index qpdf takes.
    if (i >= count() || i > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    try { return Object(mut(handle_).getArrayItem(static_cast<int>(i))); } catch (const std::exception&) { return {}; }
}

std::vector<Object> Object::elements() const {
    std::vector<Object> out;
    const std::size_t n = count();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(at(i));
    return out;
}

Object Object::get(std::string_view key) const {
    if (kind() != Kind::dictionary) return {};
    try {
        QPDFObjectHandle v = mut(handle_).getKey(slashed(key));
        return v.isInitialized() ? Object(v) : Object();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> Object::keys() const {
    std::vector<std::string> out;
    if (kind() != Kind::dictionary) return out;
    try {
        for (const std::string& k : mut(handle_).getKeys()) out.push_back(k.empty() || k[0] != '/' ? k : k.substr(1));
    } catch (const std::exception&) {
    }
    return out;
}

std::optional<Object> Object::dictionary() const {
    switch (kind()) {
    case Kind::dictionary: return *this;
    case Kind::stream:
        try { return Object(mut(handle_).getDict()); } catch (const std::exception&) { return std::nullopt; }
    default: return std::nullopt;
    }
}

std::optional<std::string> Object::streamData(std::size_t limit) const {
    if (kind() != Kind::stream) return std::nullopt;
    std::string out;
    try {
        QPDFObjectHandle h = handle_;
        BoundedSink sink(out, limit);
        bool attempted = false;
        // The generalized level undoes filters such as Flate and LZW but leaves image codecs such
        // as DCT alone, so JPEG streams end as none below.
        const bool ok = h.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
        if (!ok) return std::nullopt;
        // Data of a filter qpdf cannot undo would come back still encoded.
        const Object filter(h.getDict().getKey("/Filter"));
        // A filter may be one name or an array of names. With an absent filter or an empty array
        // the bytes are already plain, and an unattempted decode is no failure.
        const bool hasFilter = filter.isName() || filter.count() > 0;
        if (hasFilter && !attempted) return std::nullopt;
    } catch (const StreamTooLong&) {
        // StreamTooLong does not derive from std::exception, so it needs this handler of its own.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// An indirect object is known by its number and generation, with a null pointer. A direct one has
// no number, so the address of qpdf's object stands for it and means something only while that
// object lives.
Object::ID Object::identity() const {
    if (!handle_.isInitialized()) return {};
    if (handle_.isIndirect()) {
        const QPDFObjGen og = handle_.getObjGen();
        return {og.getObj(), og.getGen(), nullptr};
    }
    return {0, 0, static_cast<const void*>(handle_.getObjectPtr())};
}

std::size_t ObjectIDHash::operator()(const Object::ID& id) const noexcept {
    std::size_t h = std::hash<const void*>()(id.direct);
    // Shifting the number by 20 bits keeps it clear of generations below 1048576: object 3,
    // generation 1 gives 3145728 ^ 1 = 3145729.
    h ^= std::hash<long long>()((static_cast<long long>(id.number) << 20) ^ id.generation) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// ----- Page -----

Object Page::inherited(std::string_view key) const {
    // Walk up the page tree; a loop or an absurd depth ends the walk.
    Object node = object_;
    // Holds the indirect nodes passed, so that a /Parent loop ends on the second visit. Direct
    // nodes have no number to record and rest on the depth limit. The walk starts at the page
    // itself, so the nearest non-null value wins.
    std::set<std::pair<int, int>> seen;
    for (int depth = 0; depth < 256 && node.isDictionary(); ++depth) {
        Object v = node.get(key);
        if (!v.isNull()) return v;
        const Object::ID id = node.identity();
        if (id.direct == nullptr && !seen.insert({id.number, id.generation}).second) break;
        node = node.get("Parent");
    }
    return {};
}

int Page::rotation() const {
    auto n = inherited("Rotate").number();
    if (!n || std::fabs(*n) > 1e9) return 0;
    // The remainder keeps the sign, so -90 becomes 270 after the addition; 450 becomes 90, and 45
    // is not a quarter turn and gives 0.
    long long r = std::llround(*n) % 360;
    if (r < 0) r += 360;
    return r % 90 == 0 ? static_cast<int>(r) : 0;
}

Rect Page::mediaBox() const {
    if (auto r = rectangleOf(inherited("MediaBox")); r && !r->isEmpty()) return *r;
    return {0, 0, 612, 792};
}

Rect Page::cropBox() const {
    const Rect media = mediaBox();
    auto crop = rectangleOf(inherited("CropBox"));
    if (!crop) return media;
    // A crop box reaching outside is cut: [-10 -10 300 300] on a 612 by 792 page gives (0, 0, 300,
    // 300). One wholly outside gives a null rectangle, which isEmpty() also reports.
    const Rect r = crop->intersection(media);
    return r.isEmpty() ? media : r;
}

Object Page::resources() const {
    Object r = inherited("Resources");
    return r.isDictionary() ? r : Object();
}

Object Page::contents() const {
    Object c = object_.get("Contents");
    return c.isStream() || c.isArray() ? c : Object();
}

namespace {

Annotation annotationOf(const Object& dict) {
    Annotation a;
    a.object = dict;
    a.type = dict.get("Subtype").name().value_or("");
    if (auto f = dict.get("F").integer(); f && *f >= std::numeric_limits<int>::min() && *f <= std::numeric_limits<int>::max())
        a.flags = static_cast<int>(*f);
    if (auto r = rectangleOf(dict.get("Rect"))) a.bounds = *r;
    const Object quads = dict.get("QuadPoints");
    const std::size_t n = quads.count();
    // Numbers are taken in pairs, so an odd one at the end is left out: 9 numbers give 4 points.
    // The first pair with a non-number ends the list and keeps the points before it.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        auto x = quads.at(i).number(), y = quads.at(i + 1).number();
        if (!x || !y) break;
        a.quadrilateralPoints.push_back({*x, *y});
    }
    return a;
}

}  // namespace

std::vector<Annotation> Page::annotations() const {
    std::vector<Annotation> out;
    for (const Object& o : object_.get("Annots").elements())
        if (o.isDictionary()) out.push_back(annotationOf(o));
    return out;
}

// ----- Document -----

struct Document::State {
    // Declared before qpdf so that it is destroyed after it. State sits behind a shared_ptr and is
    // not moved, which keeps the address given to qpdf valid.
    std::string bytes;  // qpdf reads from these bytes for the document's whole life
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> pages;
};

namespace {

// True when the end-of-file marker stands within the file's last 1024 bytes, where readers look for it.
bool endsWithMarker(const std::string& bytes) {
    const std::size_t from = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
    return bytes.find("%%EOF", from) != std::string::npos;
}

// True when every object the pages refer to is in the file. Run on a file that needed repair:
// a reference to an object the repair did not find means part of the file is gone.
bool pagesAreWhole(QPDF& q, const std::vector<QPDFObjectHandle>& pages) {
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo(pages.begin(), pages.end());
    std::size_t visited = 0;
    while (!todo.empty()) {
        // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack. An
        // indirect object is expanded once, which ends cycles.
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (h.isIndirect()) {
            const QPDFObjGen og = h.getObjGen();
            if (!seen.insert(og).second) continue;
            if (!xref.count(og)) return false;
        }
        if (++visited > 1'000'000) break;  // enough evidence; the walk is bounded
        switch (h.getTypeCode()) {
        case ::ot_array:
            for (int i = 0, n = h.getArrayNItems(); i < n; ++i) todo.push_back(h.getArrayItem(i));
            break;
        case ::ot_dictionary:
            // /Parent and, in an annotation, /P point back up, so following them would pull in the
            // rest of the page tree.
            for (const auto& [k, v] : h.getDictAsMap())
                if (k != "/Parent" && k != "/P") todo.push_back(v);
            break;
        case ::ot_stream:
            for (const auto& [k, v] : h.getDict().getDictAsMap()) todo.push_back(v);
            break;
        default: break;
        }
    }
    return true;
}

// True when no path of the page tree runs deeper than `limit` nodes. Walked with a list of its
// own, before qpdf lists the pages by recursion: a chain of thousands of single-kid nodes would
// overflow a worker thread's stack there. Real trees are a handful of levels deep.
bool pageTreeWithin(QPDF& q, int limit) {
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, int>> todo{{q.getRoot().getKey("/Pages"), 1}};
    while (!todo.empty()) {
        auto [node, depth] = std::move(todo.back());
        todo.pop_back();
        if (!node.isDictionary()) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        const int n = kids.getArrayNItems();
        // The root counts as depth 1, so with a limit of 64 a node at depth 64 may stand but may
        // not have kids.
        if (n > 0 && depth >= limit) return false;
        for (int i = 0; i < n; ++i) todo.emplace_back(kids.getArrayItem(i), depth + 1);
    }
    return true;
}

}  // namespace

// The order matters: the bytes go into State before load() takes their address, and the page
// tree's depth is checked before getAllPages() recurses through it. pagesAreWhole() comes last,
// and only after a warning, because it may walk much of the file.
std::variant<Document, Document::Problem> Document::open(std::string bytes) {
    auto st = std::make_shared<State>();
    st->bytes = std::move(bytes);
    try {
        st->qpdf = load(st->bytes);
        if (st->qpdf->isEncrypted()) return Problem::password;
        if (!pageTreeWithin(*st->qpdf, maxPageTreeDepth)) return Problem::damaged;
        st->pages = st->qpdf->getAllPages();
        // A file that needed repair is damaged when it was cut short or a page lacks some part.
        if (st->qpdf->anyWarnings() && (!endsWithMarker(st->bytes) || !pagesAreWhole(*st->qpdf, st->pages)))
            return Problem::damaged;
    } catch (const QPDFExc& e) {
        return e.getErrorCode() == qpdf_e_password ? Problem::password : Problem::damaged;
    } catch (const std::exception&) {
        return Problem::damaged;
    }
    return Document(std::move(st));
}

int Document::pageCount() const {
    return static_cast<int>(state_->pages.size());
}

Page Document::page(int index) const {
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge unsigned
    // value and throws as well.
    return Page(Object(state_->pages.at(static_cast<std::size_t>(index))));
}

Object Document::catalog() const {
    try { return Object(state_->qpdf->getRoot()); } catch (const std::exception&) { return {}; }
}

std::string Document::copy(const CopyEdits& edits) const {
    try {
        // A second QPDF is parsed from the kept bytes so that the edits leave the open document
        // and the Page objects taken from it unchanged.
        std::unique_ptr<QPDF> q = load(state_->bytes);
        for (QPDFObjectHandle& p : const_cast<std::vector<QPDFObjectHandle>&>(q->getAllPages())) {
            // A 0 on the page itself hides any rotation inherited from the page tree.
            if (edits.unrotate) p.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
            if (edits.dropAnnotation) {
                const Object annots(p.getKey("/Annots"));
                if (annots.isNull()) continue;
                // A new array replaces the old one; editing in place could alter an array that
                // several pages share. Entries that are not dictionaries are kept as they are.
                QPDFObjectHandle kept = QPDFObjectHandle::newArray();
                for (const Object& a : annots.elements())
                    if (!a.isDictionary() || !edits.dropAnnotation(annotationOf(a))) kept.appendItem(a.handle());
                p.replaceKey("/Annots", kept);
            }
        }
        if (edits.dropOptionalContent) q->getRoot().removeKey("/OCProperties");
        QPDFWriter w(*q);
        w.setOutputMemory();
        w.setDecodeLevel(qpdf_dl_none);
        w.setCompressStreams(false);
        w.setPreserveEncryption(false);
        w.write();
        auto buffer = w.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tavrel::pdf
