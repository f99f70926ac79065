// The module's functions, each defined next to its body, added in order by
// the module initialisation.
#pragma once

#include "py_ref.hpp"

namespace quorvel_py {

extern PyMethodDef discover_function;
extern PyMethodDef load_spec_function;
extern PyMethodDef run_function;
extern PyMethodDef grade_function;

}  // namespace quorvel_py
