// fileprobe: file status values of many files in one call, and directory
// listings that can fill a status dictionary as they go.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "common.h"
#ifndef _WIN32
#include "hostbridge.h"
#endif

namespace zelvo::oshelpers {
namespace {

constexpr long kHiddenIndex = -2;

// What a status value is built from: the attribute query's record or the
// directory search's.
struct FileFacts {
  DWORD attributes;
  FILETIME last_write;
  DWORD size_high, size_low;
};

PyObject* ModeValue(DWORD attributes) {
  const bool read_only = attributes & FILE_ATTRIBUTE_READONLY;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PyLong_FromLong(read_only ? 040555 : 040777);
  return PyLong_FromLong(read_only ? 0100444 : 0100666);
}

// Seconds since 1970 from 100-ns ticks since 1601: whole seconds and the
// remainder apart, so the sum keeps the remainder's precision.
PyObject* MtimeValue(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  const int64_t seconds = static_cast<int64_t>(ticks / 10000000);
  const int64_t rest = static_cast<int64_t>(ticks % 10000000);
  return PyFloat_FromDouble(static_cast<double>(rest * 100) * 1e-9 + static_cast<double>(seconds - 11644473600LL));
}

PyObject* OneValue(PyObject* index, const FileFacts& facts) {
  const long which = PyLong_AsLong(index);
  if (which == -1 && PyErr_Occurred()) return nullptr;
  switch (which) {
    case 0: return ModeValue(facts.attributes);
    case 6: return PyLong_FromUnsignedLongLong((static_cast<uint64_t>(facts.size_high) << 32) | facts.size_low);
    case 8: return MtimeValue(facts.last_write);
    case kHiddenIndex: return PyBool_FromLong(facts.attributes & FILE_ATTRIBUTE_HIDDEN);
    default: PyErr_SetString(PyExc_IndexError, "Unsupported stat index"); return nullptr;
  }
}

// The value for a stat index: an int, or a tuple of ints giving a tuple.
Ref StatValue(PyObject* index, const FileFacts& facts) {
  if (!PyTuple_Check(index)) return Ref::steal(OneValue(index, facts));
  const Py_ssize_t n = PyTuple_GET_SIZE(index);
  Ref values = Ref::steal(PyTuple_New(n));
  if (!values) return {};
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* value = OneValue(PyTuple_GET_ITEM(index, k), facts);
    if (!value) return {};
    PyTuple_SET_ITEM(values.get(), k, value);
  }
  return values;
}

// A sequence argument as a list: a list as it is, anything else copied. A
// str or bytes passes the sequence check but is one name, never a sequence of
// them: taken apart it would have each character asked about as a file.
Ref AsList(PyObject* seq, const char* name) {
  if (!PySequence_Check(seq) || PyUnicode_Check(seq) || PyBytes_Check(seq)) {
    PyErr_Format(PyExc_TypeError, "%s must be a sequence", name);
    return {};
  }
  if (PyList_Check(seq)) return Ref::borrow(seq);
  return Ref::steal(PySequence_List(seq));
}

// One attribute query, with the interpreter lock released around it. False
// when the file cannot be asked about (missing, no access, a bad name).
bool QueryFile(PyObject* element, FileFacts& facts) {
  Ref name = ToUnicodeArg(element);
  if (!name) return false;
  std::u16string wide;
  if (!WideFromStr(name.get(), wide)) {
    PyErr_Clear();  // a NUL in the name: no file has it
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  BOOL ok;
  Py_BEGIN_ALLOW_THREADS
  ok = GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data);
  Py_END_ALLOW_THREADS
  if (!ok) return false;
  facts = {data.dwFileAttributes, data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow};
  return true;
}

// Both sequence functions. The lists may change while the lock is released
// (another thread holds them too): each element is held while it is in use
// and the lengths are read again at every position.
PyObject* StatSequence(PyObject* files, PyObject* index, PyObject* default_value, PyObject* old_values) {
  if (!PyList_Check(files) || (old_values && !PyList_Check(old_values))) {
    _PyErr_BadInternalCall("fileprobe.c", 463);
    return nullptr;
  }
  Ref result = Ref::steal(PyList_New(0));
  if (!result) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(files); ++i) {
    Ref element = Ref::borrow(PyList_GET_ITEM(files, i));
    if (!PyUnicode_Check(element.get()) && !PyBytes_Check(element.get())) {
      PyErr_SetString(PyExc_TypeError, "every element of seq must be a string");
      return nullptr;
    }
    FileFacts facts;
    Ref value;
    if (QueryFile(element.get(), facts)) {
      value = StatValue(index, facts);
    } else if (PyErr_Occurred()) {
      return nullptr;  // the name could not be converted
    } else {
      value = Ref::borrow(default_value);
    }
    if (!value) return nullptr;
    if (!old_values) {
      if (PyList_Append(result.get(), value.get()) < 0) return nullptr;
      continue;
    }
    Ref old = Ref::borrow(i < PyList_GET_SIZE(old_values) ? PyList_GET_ITEM(old_values, i) : default_value);
    const int differs = PyObject_RichCompareBool(value.get(), old.get(), Py_NE);
    if (differs < 0) return nullptr;
    if (differs) {
      Ref entry = Ref::steal(PyTuple_Pack(3, element.get(), value.get(), old.get()));
      if (!entry || PyList_Append(result.get(), entry.get()) < 0) return nullptr;
    }
  }
  return result.release();
}

PyObject* StatFileSeq(PyObject*, PyObject* args) {
  PyObject *file_seq, *index, *default_value;
  if (!PyArg_ParseTuple(args, "OOO:StatFileSeq", &file_seq, &index, &default_value)) return nullptr;
  Ref files = AsList(file_seq, "file_seq");
  if (!files) return nullptr;
  return StatSequence(files.get(), index, default_value, nullptr);
}

PyObject* StatAndCompareFileSeq(PyObject*, PyObject* args) {
  PyObject *file_seq, *index, *default_value, *old_val_seq;
  if (!PyArg_ParseTuple(args, "OOOO:StatAndCompareFileSeq", &file_seq, &index, &default_value, &old_val_seq))
    return nullptr;
  Ref files = AsList(file_seq, "file_seq");
  if (!files) return nullptr;
  Ref olds = AsList(old_val_seq, "old_val_seq");
  if (!olds) return nullptr;
  return StatSequence(files.get(), index, default_value, olds.get());
}

// ---- listing

struct FileId {
  uint64_t volume, file;
  bool operator==(const FileId&) const = default;
};

bool IdentifyDirectory(const std::u16string& path, FileId& id) {
#ifdef _WIN32
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
#else
  return win32::HostFileId(path.c_str(), id.volume, id.file);
#endif
}

class Lister {
 public:
  Lister(bool recurse, bool include_hidden, PyObject* stat_dict, PyObject* stat_index, PyObject* files, PyObject* dirs)
      : recurse_(recurse), include_hidden_(include_hidden), stat_dict_(stat_dict), stat_index_(stat_index),
        files_(files), dirs_(dirs) {}

  bool ListTop(const std::u16string& directory) {
    FileId id;
    if (IdentifyDirectory(directory, id)) descent_.push_back(id);
    return List(directory, true);
  }

 private:
  // Lists one directory, depth first. Only the top directory's search
  // failing raises: a sub-directory that cannot be searched for any reason
  // (no access, gone meanwhile, its path past the length limit) is listed
  // without its contents, or with what its search gave before it failed,
  // and the listing goes on.
  bool List(const std::u16string& directory, bool top) {
    const std::u16string pattern = directory + u"\\*.*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || !top) return true;
      SetFromWindowsErr(error);
      return false;
    }
    bool ok = true;
    do {
      if (!Entry(directory, data)) {
        ok = false;
        break;
      }
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (!ok) return false;
    if (error == ERROR_NO_MORE_FILES || !top) return true;
    SetFromWindowsErr(error);
    return false;
  }

  bool Entry(const std::u16string& directory, const WIN32_FIND_DATAW& data) {
    if (!include_hidden_ && (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) return true;
    const std::u16string_view name(data.cFileName);
    if (name == u"." || name == u"..") return true;
    std::u16string path = directory;
    path.push_back(u'\\');
    path.append(name);
    Ref text = StrFromWide(path.data(), path.size());
    if (!text) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (PyList_Append(dirs_, text.get()) < 0) return false;
      if (recurse_ && !Descend(path)) return false;
    } else if (PyList_Append(files_, text.get()) < 0) {
      return false;
    }
    if (!stat_dict_ || !stat_index_) return true;
    const FileFacts facts{data.dwFileAttributes, data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow};
    Ref value = StatValue(stat_index_, facts);
    if (!value) return false;
    Ref key = LowerKey(text.get());
    return key && PyObject_SetItem(stat_dict_, key.get(), value.get()) == 0;
  }

  // Links are followed, but never into a directory already on the way down
  // (a link to an ancestor would list the tree again at every level).
  bool Descend(const std::u16string& path) {
    FileId id;
    const bool identified = IdentifyDirectory(path, id);
    if (identified) {
      for (const FileId& above : descent_) {
        if (above == id) return true;
      }
      descent_.push_back(id);
    }
    const bool ok = List(path, false);
    if (identified) descent_.pop_back();
    return ok;
  }

  // str.lower, with the ASCII case done here.
  static Ref LowerKey(PyObject* text) {
    if (!PyUnicode_IS_ASCII(text)) return Ref::steal(PyObject_CallMethodNoArgs(text, LowerName()));
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    PyObject* lower = PyUnicode_New(n, 127);
    if (!lower) return {};
    const Py_UCS1* from = PyUnicode_1BYTE_DATA(text);
    Py_UCS1* to = PyUnicode_1BYTE_DATA(lower);
    for (Py_ssize_t k = 0; k < n; ++k) to[k] = from[k] >= 'A' && from[k] <= 'Z' ? from[k] + 32 : from[k];
    return Ref::steal(lower);
  }

  static PyObject* LowerName() {
    static PyObject* name = PyUnicode_InternFromString("lower");
    return name;
  }

  bool recurse_, include_hidden_;
  PyObject* stat_dict_;
  PyObject* stat_index_;
  PyObject* files_;
  PyObject* dirs_;
  std::vector<FileId> descent_;
};

PyObject* ListFilesAndDirs(PyObject*, PyObject* args) {
  PyObject* dirname;
  int recurse, include_hidden;
  PyObject* stat_dict = nullptr;
  PyObject* stat_index = nullptr;
  if (!PyArg_ParseTuple(args, "Oii|OO:ListFilesAndDirs", &dirname, &recurse, &include_hidden, &stat_dict, &stat_index))
    return nullptr;
  Ref directory = ToUnicodeArg(dirname);
  if (!directory) return nullptr;
  if (!PyUnicode_Check(directory.get())) {
    PyErr_SetString(PyExc_TypeError, "pathname must be an unicode instance");
    return nullptr;
  }
  std::u16string wide;
  if (!WideFromStr(directory.get(), wide)) return nullptr;
  // An empty name names no directory (the search would take "\\*.*", the
  // root of everything).
  if (wide.empty()) return SetFromWindowsErr(ERROR_PATH_NOT_FOUND);
  Ref files = Ref::steal(PyList_New(0));
  Ref dirs = Ref::steal(PyList_New(0));
  if (!files || !dirs) return nullptr;
  Lister lister(recurse != 0, include_hidden != 0, stat_dict, stat_index, files.get(), dirs.get());
  if (!lister.ListTop(wide)) return nullptr;
  return PyTuple_Pack(2, files.get(), dirs.get());
}

PyMethodDef kMethods[] = {
    {"StatFileSeq", StatFileSeq, METH_VARARGS,
     "Calls stat for each file in sequence and return list of values for each where value is the "
     "index_to_return'd element of the stat value for the file or default_value if the stat failed.  Signature "
     "is: statFileSeq(file_seq, index_to_return, default_value) -> [] "},
    {"StatAndCompareFileSeq", StatAndCompareFileSeq, METH_VARARGS,
     "Calls stat for each file in sequence and compares each value with the old value at the same position "
     "(default_value where old_val_seq is shorter); returns a list of (file, new_value, old_value) for each file "
     "whose value changed.  Signature is: StatAndCompareFileSeq(file_seq, index_to_return, default_value, "
     "old_val_seq) -> [] "},
    {"ListFilesAndDirs", ListFilesAndDirs, METH_VARARGS,
     "Lists the files and directories in dirname, depth first when recurse is true, leaving hidden ones out "
     "unless include_hidden is true; when stat_dict and stat_index are given, stores the stat value of every "
     "entry in stat_dict under its lower-cased path.  Signature is: ListFilesAndDirs(dirname, recurse, "
     "include_hidden, stat_dict=None, stat_index=None) -> (files, dirs)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "fileprobe", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace zelvo::oshelpers

PyMODINIT_FUNC PyInit_fileprobe() {
  using zelvo::Ref;
  Ref module = Ref::steal(PyModule_Create2(&zelvo::oshelpers::kModule, 1013));
  if (!module) return nullptr;
  if (PyModule_AddIntConstant(module.get(), "HIDDEN", zelvo::oshelpers::kHiddenIndex) < 0) return nullptr;
  Ref os = Ref::steal(PyImport_ImportModule("os"));
  if (!os) return nullptr;
  for (const char* name : {"stat", "lstat"}) {
    Ref function = Ref::steal(PyObject_GetAttrString(os.get(), name));
    if (!function || PyModule_AddObjectRef(module.get(), name, function.get()) < 0) return nullptr;
  }
  return module.release();
}
