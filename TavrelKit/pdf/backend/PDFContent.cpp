/*
 * Turns the content of a page or form into a sequence of calls, one for each operator with its
 * operands. A ContentStream holds the streams and a chain of resource dictionaries; scan decodes
 * and joins the streams and passes the bytes to a Scanner. The Scanner collects operands until an
 * operator word arrives, hands both to the callback and starts afresh. Damage is skipped where
 * reading can go on and is remembered for the final result, while exceptions thrown by the
 * callback reach the caller.
 */
#include "TavrelKit/pdf/backend/PDFContent.hpp"

#include <charconv>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace tavrel::pdf {

namespace {

// Bounds the memory that a long run of operands without an operator can take; the oldest are
// dropped first.
constexpr std::size_t maxOperands = 64;
// Bounds the recursion in value, so deeply nested input cannot exhaust the stack. Operands start
// at depth 0: 32 nested arrays are accepted and a 33rd makes the object broken.
constexpr int maxNesting = 32;

using Token = QPDFTokenizer::Token;

// Reads the objects of one content stream token by token and hands out its operators.
class Scanner {
public:
    // Nothing is copied: the Buffer only points at the caller's bytes and each_ is a reference, so
    // both must outlive the Scanner. The const_cast is there because Buffer takes a mutable
    // pointer.
    Scanner(std::string_view bytes, const std::function<void(const Operation&)>& each)
        : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()),
          input_(std::make_shared<BufferInputSource>("content stream", &buffer_, false)),
          each_(each) {
        // Makes the end of input arrive as a tt_eof token, which run and the nested readers test
        // for, instead of an error.
        tokenizer_.allowEOF();
    }

    // Runs to the end; false when some token was broken.
    bool run() {
        // Operands still waiting when the input ends are dropped, as no operator claims them.
        std::deque<Object> operands;
        for (;;) {
            Token t = next();
            switch (t.getType()) {
            case QPDFTokenizer::tt_eof: return clean_;
            case QPDFTokenizer::tt_word:
                if (t.getValue() == "BI") {
                    operands.clear();
                    if (!inlineImage()) return false;
                } else {
                    deliver(t.getValue(), operands);
                }
                break;
            case QPDFTokenizer::tt_bad:
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
            case QPDFTokenizer::tt_brace_open:
            case QPDFTokenizer::tt_brace_close:
                // A stray token spoils only the result: operands already collected stay, and
                // reading goes on.
                clean_ = false;
                break;
            default:
                if (auto o = value(t, 0)) {
                    operands.push_back(std::move(*o));
                    if (operands.size() > maxOperands) operands.pop_front();
                } else {
                    // Reading resumes right after the token that broke the object. In "[1 } 2 ]"
                    // the array is lost at the brace, 2 becomes an operand of its own, and the
                    // closing bracket is then a stray token.
                    clean_ = false;
                }
            }
        }
    }

private:
    // The last argument allows bad tokens: they come back as tt_bad instead of raising an
    // exception, which lets run continue past them.
    Token next() { return tokenizer_.readToken(input_, "content", true); }

    void deliver(const std::string& op, std::deque<Object>& operands) {
        Operation operation;
        operation.name = op;
        operation.operands.assign(std::make_move_iterator(operands.begin()), std::make_move_iterator(operands.end()));
        operands.clear();
        call(operation);
    }

    // The caller's own exceptions pass through the scanner untouched.
    void call(const Operation& operation) {
        try {
            each_(operation);
        } catch (...) {
            // Recorded so that scanBytes can tell an exception of the callback from one raised
            // while reading.
            callerFailure = std::current_exception();
            throw;
        }
    }

public:
    std::exception_ptr callerFailure;

private:

    // The object that starts with token t; none when it is broken.
    std::optional<Object> value(const Token& t, int depth) {
        const std::string& v = t.getValue();
        switch (t.getType()) {
        case QPDFTokenizer::tt_integer: {
            long long n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // Both tests are needed, as from_chars may stop early without an error.
            // 9223372036854775808 is one too large for long long and becomes a real; text that
            // from_chars rejects, such as a leading plus sign, does too.
            if (ec == std::errc() && p == v.data() + v.size()) return Object(QPDFObjectHandle::newInteger(n));
            return Object(QPDFObjectHandle::newReal(v));  // too long for an integer
        }
        case QPDFTokenizer::tt_real: return Object(QPDFObjectHandle::newReal(v));
        case QPDFTokenizer::tt_name: return Object(QPDFObjectHandle::newName(v));
        case QPDFTokenizer::tt_string: return Object(QPDFObjectHandle::newString(v));
        case QPDFTokenizer::tt_bool: return Object(QPDFObjectHandle::newBool(v == "true"));
        case QPDFTokenizer::tt_null: return Object(QPDFObjectHandle::newNull());
        case QPDFTokenizer::tt_array_open: {
            if (depth >= maxNesting) return std::nullopt;
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            for (;;) {
                Token e = next();
                if (e.getType() == QPDFTokenizer::tt_array_close) return Object(array);
                if (e.getType() == QPDFTokenizer::tt_eof) return std::nullopt;
                auto item = value(e, depth + 1);
                // One broken item discards the whole array, and through the recursion everything
                // around it. An operator word inside an array counts as broken, since value has no
                // case for it.
                if (!item) return std::nullopt;
                array.appendItem(item->handle());
            }
        }
        case QPDFTokenizer::tt_dict_open: {
            if (depth >= maxNesting) return std::nullopt;
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            for (;;) {
                Token k = next();
                if (k.getType() == QPDFTokenizer::tt_dict_close) return Object(dict);
                if (k.getType() != QPDFTokenizer::tt_name) return std::nullopt;
                Token e = next();
                if (e.getType() == QPDFTokenizer::tt_dict_close) return Object(dict);  // a key without value is dropped
                auto item = value(e, depth + 1);
                if (!item) return std::nullopt;
                // A key written twice keeps its later value.
                dict.replaceKey(k.getValue(), item->handle());
            }
        }
        default: return std::nullopt;
        }
    }

    // After "BI": the dictionary up to "ID", the image data, then "EI".
    bool inlineImage() {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        for (;;) {
            Token k = next();
            if (k.getType() == QPDFTokenizer::tt_eof) return false;
            if (k.isWord("ID")) break;
            // Unlike value, this loop drops only the bad entry and goes on to "ID", because the
            // image data must still be stepped over to find the next operator.
            if (k.getType() != QPDFTokenizer::tt_name) { clean_ = false; continue; }
            Token e = next();
            if (e.isWord("ID")) break;
            auto item = value(e, 1);
            if (!item) { clean_ = false; continue; }
            dict.replaceKey(k.getValue(), item->handle());
        }
        // One white-space byte ends "ID"; the data runs to the "EI" that follows it.
        char ch = 0;
        input_->read(&ch, 1);
        // The tokenizer looks for the end of the data from the current position and expects it as
        // the very next token, so the white space must be consumed before this call and no token
        // read in between.
        tokenizer_.expectInlineImage(input_);
        Token data = next();
        if (data.getType() != QPDFTokenizer::tt_inline_image) return false;
        Token ei = next();
        // A missing "EI" only marks the content as damaged; the image is still delivered. Its data
        // is not passed on.
        if (!ei.isWord("EI")) clean_ = false;
        Operation operation;
        operation.name = "EI";
        operation.operands.push_back(Object(dict));
        call(operation);
        return true;
    }

    // Members are initialized in this order, and input_ is built on the address of buffer_, so
    // buffer_ must stay first.
    Buffer buffer_;
    std::shared_ptr<InputSource> input_;
    QPDFTokenizer tokenizer_;
    const std::function<void(const Operation&)>& each_;
    bool clean_ = true;
};

}  // namespace

ContentStream ContentStream::ofPage(const Page& page) {
    ContentStream cs;
    const Object contents = page.contents();
    if (contents.isStream()) {
        cs.streams_.push_back(contents);
    } else {
        // Array entries that are not streams are passed over without a mark, so they do not make
        // scan return false.
        for (const Object& s : contents.elements())
            if (s.isStream()) cs.streams_.push_back(s);
    }
    if (Object r = page.resources(); r.isDictionary()) cs.resources_.push_back(r);
    return cs;
}

ContentStream ContentStream::form(const Object& formStream, const Object& resources) const {
    ContentStream cs;
    if (formStream.isStream()) cs.streams_.push_back(formStream);
    // The parent chain is copied first and the form's own dictionary appended, which makes it the
    // innermost. Without one, names resolve in the parents alone.
    cs.resources_ = resources_;
    if (auto d = resources.dictionary()) cs.resources_.push_back(*d);
    return cs;
}

Object ContentStream::resource(std::string_view category, std::string_view name) const {
    // Walks from the last entry back, so a form's font "F1" hides the page's "F1". A dictionary
    // that lacks the category or the name lets the search go on outward.
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
        if (auto d = it->get(category).dictionary()) {
            Object v = d->get(name);
            if (!v.isNull()) return v;
        }
    }
    return {};
}

bool ContentStream::scan(const std::function<void(const Operation&)>& each) const {
    // Streams of an array are read as one: a line may be split between them.
    std::string joined;
    bool clean = true;
    for (const Object& s : streams_) {
        // All streams share one budget of maxStreamBytes. The added line breaks can carry joined
        // past it, and std::min then keeps the unsigned subtraction from wrapping.
        auto data = s.streamData(maxStreamBytes - std::min(joined.size(), maxStreamBytes));
        if (!data) { clean = false; continue; }
        // Without a separator, a stream ending in "q" and a next one starting with "Q" would merge
        // into the single word "qQ".
        if (!joined.empty()) joined += '\n';
        joined += *data;
    }
    // The scan stands before clean on purpose: the other way round, one undecodable stream would
    // keep the readable ones from being scanned.
    return scanBytes(joined, each) && clean;
}

bool ContentStream::scanBytes(std::string_view bytes, const std::function<void(const Operation&)>& each) {
    Scanner scanner(bytes, each);
    try {
        return scanner.run();
    } catch (...) {
        // Only the callback's own exceptions go on to the caller; one raised by the reading itself
        // becomes false, like other damage.
        if (scanner.callerFailure) std::rethrow_exception(scanner.callerFailure);
        return false;
    }
}

}  // namespace tavrel::pdf
