#pragma once
// Included before every engine file in the fuzz build. qpdf's JSON.hh keeps a std::vector<JSON>
// in a class nested in JSON, with a virtual defaulted destructor; clang 14 in C++20 mode then
// instantiates the vector's constexpr destructor while JSON is still incomplete, and fails.
// Declaring that destructor specialised first stops the early instantiation; it is defined
// below, once JSON is complete, exactly as libstdc++ defines it.
#include <vector>

class JSON;
template <>
constexpr std::vector<JSON>::~vector() noexcept;

#include <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON>::~vector() noexcept {
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, this->_M_get_Tp_allocator());
}
