# Writes OUTPUT: a C++ source defining quorvel_runner::harness::NAME as the
# concatenation of INPUTS (a ;-list of Python files), so the harness scripts
# stay plain .py files that can be read and tested as Python.
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" part)
  string(APPEND body "${part}")
endforeach()
string(FIND "${body}" ")QVPY\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "embedded script ${NAME} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "#include <string_view>\n"
  "namespace quorvel_runner::harness {\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = R\"QVPY(${body})QVPY\";\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
