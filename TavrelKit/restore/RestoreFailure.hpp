#pragma once
// The restorer's own failure, apart so that the fast path below the restorer can throw it.

#include "TavrelKit/Base.hpp"

namespace tavrel::restoring {

// A key whose stand-ins and real values together pass what the index's 32-bit offsets reach.
class Failure : public tavrel::Failure {
public:
    enum class Code { keyTooLarge };
    explicit Failure(Code code) : tavrel::Failure(sentence(code)), code_(code) {}
    Code code() const { return code_; }
    static const char* sentence(Code code) {
        switch (code) {
        case Code::keyTooLarge: return "The key is too large to restore with.";
        }
        return "";
    }

private:
    Code code_;
};

}  // namespace tavrel::restoring
