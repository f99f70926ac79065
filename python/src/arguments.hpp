// Parsing and conversion of the module functions' arguments. Each converter
// names the argument at the start of its TypeError; on failure it sets the
// Python error and returns nothing.
#pragma once

#include "py_ref.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_py {

// Refuses a keyword that is not a parameter or that names a parameter also
// given by position, with a TypeError naming the function and the keyword.
// `format` and `keywords` are those of the PyArg_ParseTupleAndKeywords call;
// the format has one letter per parameter and ends with ":" and the name.
bool keyword_names_valid(PyObject* args, PyObject* kwargs, const char* format,
                         const char* const* keywords);

// PyArg_ParseTupleAndKeywords with the keyword names checked first: the
// interpreter's parser checks the argument count first, so a stray keyword
// would only be reported as one argument too many.
template <typename... Outputs>
bool parse_arguments(PyObject* args, PyObject* kwargs, const char* format,
                     const char* const* keywords, Outputs... outputs) {
  return keyword_names_valid(args, kwargs, format, keywords) &&
         PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords),
                                     outputs...);
}

// A str (or subclass) as UTF-8 text; a lone surrogate raises UnicodeEncodeError.
std::optional<std::string> text_arg(PyObject* value, const char* name);

// A sequence of str that is not itself a str, in the sequence's order.
std::optional<std::vector<std::string>> text_list_arg(PyObject* value, const char* name);

// An integer index from 0 to 2^64 - 1; out of range raises OverflowError.
std::optional<std::uint64_t> seconds_arg(PyObject* value, const char* name);

}  // namespace quorvel_py
