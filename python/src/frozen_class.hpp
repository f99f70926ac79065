// The shape shared by the module's classes: a Python object that owns one C++
// record outright, never changes it, has no constructor, cannot be subclassed
// and takes no attributes beyond its read-only ones.
#pragma once

#include "py_ref.hpp"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace quorvel_py {

// `Member` is the pointer to the record inside `Object` (a struct starting with PyObject_HEAD).
template <typename Object, auto Member>
struct FrozenClass {
  static void dealloc(PyObject* self) {
    using Record = std::remove_reference_t<decltype(std::declval<Object&>().*Member)>;
    (reinterpret_cast<Object*>(self)->*Member).~Record();
    Py_TYPE(self)->tp_free(self);
  }

  static PyTypeObject make_type(const char* name, const char* doc, reprfunc repr,
                                PyGetSetDef* attributes, PyMethodDef* methods) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = name;
    type.tp_doc = doc;
    type.tp_basicsize = sizeof(Object);
    type.tp_flags = Py_TPFLAGS_DEFAULT;  // no Py_TPFLAGS_BASETYPE: not subclassable
    type.tp_dealloc = dealloc;
    type.tp_repr = repr;
    type.tp_getset = attributes;
    type.tp_methods = methods;
    type.tp_new = refuse_construction;
    return type;
  }

  // Instances come only from the module's functions.
  static PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
    const char* dot = std::strrchr(type->tp_name, '.');
    PyErr_Format(PyExc_TypeError, "no constructor defined for %s", dot ? dot + 1 : type->tp_name);
    return nullptr;
  }

  // A new instance of `type` owning `record`; null with the Python error set.
  template <typename Record>
  static PyObject* wrap(PyTypeObject* type, Record record) {
    // A throwing move would leave the member unmade for dealloc to destroy.
    static_assert(std::is_nothrow_move_constructible_v<Record>);
    PyRef object(type->tp_alloc(type, 0));
    if (!object) return nullptr;
    new (&(reinterpret_cast<Object*>(object.get())->*Member)) Record(std::move(record));
    return object.release();
  }

  static const auto& record(PyObject* self) { return reinterpret_cast<Object*>(self)->*Member; }
};

}  // namespace quorvel_py
