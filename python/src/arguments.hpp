// Conversion of the module functions' argument values. Each converter names
// the argument at the start of its TypeError; on failure it sets the Python
// error and returns nothing.
#pragma once

#include "py_ref.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_py {

// A str (or subclass) as UTF-8 text; a lone surrogate raises UnicodeEncodeError.
std::optional<std::string> text_arg(PyObject* value, const char* name);

// A sequence of str that is not itself a str, in the sequence's order.
std::optional<std::vector<std::string>> text_list_arg(PyObject* value, const char* name);

// An integer index from 0 to 2^64 - 1; out of range raises OverflowError.
std::optional<std::uint64_t> seconds_arg(PyObject* value, const char* name);

}  // namespace quorvel_py
