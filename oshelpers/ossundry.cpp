// ossundry: Windows queries and shell calls the standard library lacks.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <windows.h>

#include <iphlpapi.h>

#include "common.h"
#ifdef _WIN32
#include <malloc.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <malloc.h>

#include "sehframe.h"
#endif

namespace zelvo::oshelpers {
namespace {

// The nullptr result lets a caller raise and leave in one statement. The exception carries only
// the message, with no Windows error code in its attributes.
PyObject* RaiseOSError(const char* message) {
  PyErr_SetString(PyExc_OSError, message);
  return nullptr;
}

// Gives a Python argument as UTF-16 in `wide` and also returns the str it came from. Callers test
// only the returned Ref: an empty one means that one of the two conversions failed, and `wide`
// must then not be used. Unless the caller passes another mode, bytes that do not decode are
// replaced instead of refused.
Ref WideArg(PyObject* arg, std::u16string& wide, BadBytes bad = BadBytes::kReplace) {
  Ref text = ToUnicodeArg(arg, bad);
  if (text && !WideFromStr(text.get(), wide)) return {};
  return text;
}

// The shell's own answers between 26 and 32 are not Windows error codes.
const char* ShellAnswerText(intptr_t answer) {
  // A nullptr answer tells ShellExecute to fall back on the system's own message. So 31 gets the
  // text about a missing association, while 2 goes through SetFromWindowsErr as an ordinary
  // Windows code.
  switch (answer) {
    case 26: return "A sharing violation occurred while opening the file";
    case 27: return "The file name association is incomplete or invalid";
    case 28: return "The DDE transaction timed out";
    case 29: return "The DDE transaction failed";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed";
    case 31: return "There is no application associated with the given file name extension";
    case 32: return "The specified DLL was not found";
    default: return nullptr;
  }
}

PyObject* ShellExecute(PyObject*, PyObject* args) {
  PyObject* path;
  if (!PyArg_ParseTuple(args, "O:ShellExecute", &path)) return nullptr;
  // Bytes that are not UTF-8 fail here: opening a name with U+FFFD in their
  // place would open some other file.
  std::u16string wide;
  if (!WideArg(path, wide, BadBytes::kRaise)) return nullptr;
  // ShellExecuteW returns an HINSTANCE only in form. It is really a number, and a value above 32
  // means success.
  intptr_t answer;
  // Starting a program can take long, so other Python threads run meanwhile. Without the GIL no
  // Python object may be touched here, which is why the call uses only the local copy in `wide`.
  Py_BEGIN_ALLOW_THREADS
  answer = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, nullptr, SW_SHOWNORMAL));
  Py_END_ALLOW_THREADS
  if (answer > 32) Py_RETURN_NONE;
  // Zero is the shell's answer when memory or resources have run out, so it becomes MemoryError
  // before the table of texts is consulted.
  if (answer == 0) return PyErr_NoMemory();
  if (const char* text = ShellAnswerText(answer)) return SetWindowsError(static_cast<DWORD>(answer), text);
  return SetFromWindowsErr(static_cast<DWORD>(answer));
}

PyObject* GetUserName(PyObject*, PyObject*) {
  WCHAR buffer[255];
  // The size counts WCHARs including the terminating NUL, so names of up to 254 units fit. A
  // longer one makes the call fail and raises OSError.
  DWORD size = 255;
  if (!GetUserNameW(buffer, &size)) return RaiseOSError("Unable to get user name");
  return StrFromWide(buffer).release();
}

// Failure is reported as -1 and not as an exception, so callers have to compare the result.
PyObject* GetFGLockTimeout(PyObject*, PyObject*) {
  int32_t timeout = 0;
  if (!SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0)) return PyLong_FromLong(-1);
  return PyLong_FromLong(timeout);
}

PyObject* SetFGLockTimeout(PyObject*, PyObject* args) {
  int timeout;
  if (!PyArg_ParseTuple(args, "i:ossundry_SetFGLockTimeout", &timeout)) return nullptr;
  // For this setting Windows takes the number itself in the pointer parameter, not the address of
  // a variable. Going through uint32_t first keeps a negative int from being sign-extended on
  // 64-bit: -1 becomes 0xFFFFFFFF, not a pointer with all 64 bits set.
  PVOID value = reinterpret_cast<PVOID>(static_cast<uintptr_t>(static_cast<uint32_t>(timeout)));
  // The last argument 0 means the change is neither saved to the user profile nor broadcast to
  // other windows. The result is 1 or 0, and a refusal by Windows raises nothing.
  return PyLong_FromLong(SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, value, 0) ? 1 : 0);
}

PyObject* IsNT(PyObject*, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":IsNT")) return nullptr;
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // Windows reads this field to learn which layout of the structure it was given, so it must be
  // set after the memset and before the call.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) {
    PyErr_SetString(PyExc_RuntimeError, "GetVersionEx win32 api failed");
    return nullptr;
  }
  return PyBool_FromLong(info.dwPlatformId == VER_PLATFORM_WIN32_NT);
}

template <UINT (*Query)(LPWSTR, UINT)>
PyObject* DirectoryQuery(PyObject* args, const char* format, const char* failure) {
  // `format` must describe an empty argument list, since no output pointers are passed with it.
  if (!PyArg_ParseTuple(args, format)) return nullptr;
  WCHAR buffer[MAX_PATH];
  const UINT n = Query(buffer, MAX_PATH);
  // On success the query returns the length without the NUL, and when the buffer is too small it
  // returns the size needed with the NUL. "C:\Windows" gives 10, which is then the exact length
  // handed to StrFromWide. A result of MAX_PATH or more means the buffer holds no usable path.
  if (n == 0 || n >= MAX_PATH) return RaiseOSError(failure);
  return StrFromWide(buffer, n).release();
}

PyObject* GetSystemDirectory(PyObject*, PyObject* args) {
  return DirectoryQuery<GetSystemDirectoryW>(args, ":GetSystemDirectory", "GetSystemDirectory win32 api failed");
}

PyObject* GetWindowsDirectory(PyObject*, PyObject* args) {
  return DirectoryQuery<GetWindowsDirectoryW>(args, ":GetWindowsDirectory", "GetWindowsDirectory win32 api failed");
}

PyObject* SHGetFolderPath(PyObject*, PyObject* args) {
  int csidl, create;
  if (!PyArg_ParseTuple(args, "ii:SHGetFolderPath", &csidl, &create)) return nullptr;
  WCHAR buffer[MAX_PATH + 1] = {};
  // With this flag the shell creates the folder if it does not exist yet. Without it, a missing
  // folder can make the call fail and so raise OSError.
  if (create) csidl |= CSIDL_FLAG_CREATE;
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    return RaiseOSError("SHGetFolderPath win32 api failed");
  // The buffer has one unit more than the MAX_PATH the API may fill, so this write guarantees a
  // terminator without cutting off any of the path.
  buffer[MAX_PATH] = u'\0';
  return StrFromWide(buffer).release();
}

PyObject* GetLogicalDriveStrings(PyObject*, PyObject*) {
  constexpr DWORD kSize = 2048;
  WCHAR buffer[kSize];
  const DWORD n = GetLogicalDriveStringsW(kSize, buffer);
  // An answer past the buffer is the size it would need: nothing was written.
  if (n == 0 || n >= kSize) return RaiseOSError("GetLogicalDriveStrings win32 api failed");
  Ref drives = Ref::steal(PyList_New(0));
  if (!drives) return nullptr;
  // The buffer holds NUL-terminated strings one after another, and n does not count the final
  // extra NUL. For "C:\" and "D:\" n is 8: the first pass takes units 0 to 2 and moves to 4, the
  // second takes 4 to 6 and moves to 8, which ends the loop.
  for (DWORD start = 0; start < n && buffer[start];) {
    DWORD end = start;
    while (end < n && buffer[end]) ++end;
    Ref drive = StrFromWide(buffer + start, end - start);
    // PyList_Append takes its own reference, so `drive` can drop its one at the end of each pass.
    // On failure the Refs also free the partly built list.
    if (!drive || PyList_Append(drives.get(), drive.get()) < 0) return nullptr;
    start = end + 1;
  }
  return drives.release();
}

PyObject* GetDriveType(PyObject*, PyObject* args) {
  PyObject* root;
  if (!PyArg_ParseTuple(args, "U:GetDriveType", &root)) return nullptr;
  Ref bytes = HostBytesFromStr(root);
  if (!bytes) return nullptr;
  // The DRIVE_* number is returned as it comes. A root that does not exist is also an answer with
  // its own number, not an exception.
  return PyLong_FromUnsignedLong(GetDriveTypeA(PyBytes_AS_STRING(bytes.get())));
}

PyObject* GetVolumeInformation(PyObject*, PyObject* args) {
  PyObject* root;
  if (!PyArg_ParseTuple(args, "O:GetVolumeInformation", &root)) return nullptr;
  std::u16string wide;
  if (!WideArg(root, wide)) return nullptr;
  constexpr DWORD kSize = 2048;
  // The two buffers take 4096 bytes each and live on the heap to keep the stack frame small.
  // make_unique also zeroes them.
  auto name = std::make_unique<WCHAR[]>(kSize);
  auto file_system = std::make_unique<WCHAR[]>(kSize);
  DWORD serial = 0, max_component = 0, flags = 0;
  if (!GetVolumeInformationW(reinterpret_cast<LPCWSTR>(wide.c_str()), name.get(), kSize, &serial, &max_component,
                             &flags, file_system.get(), kSize)) {
    return RaiseOSError("GetVolumeInformation win32 api failed");
  }
  // The one-argument StrFromWide gets no length, so both texts must end within their buffers.
  name[kSize - 1] = file_system[kSize - 1] = u'\0';
  Ref label = StrFromWide(name.get());
  Ref type = StrFromWide(file_system.get());
  if (!label || !type) return nullptr;
  // The three DWORDs are passed as signed 32-bit values, so a serial number with the top bit set
  // appears negative: 0x80000001 becomes -2147483647. Masking with 0xFFFFFFFF in Python gives the
  // unsigned value back. The "O" format adds references of its own, so `label` and `type` still
  // release theirs.
  return Py_BuildValue("[OiiiO]", label.get(), static_cast<int32_t>(serial), static_cast<int32_t>(max_component),
                       static_cast<int32_t>(flags), type.get());
}

PyObject* GetMemorySize(PyObject*, PyObject*) {
  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof status);
  // The API expects its caller to fill in the structure's size. It returns nothing, so there is no
  // failure to test for.
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(status.dwTotalPhys));
}

// The network tables: a one-row buffer first, then once more with the size
// Windows asks for.
template <class Table, DWORD (*Query)(Table*, PULONG, BOOL)>
struct TableBuffer {
  // The block comes from malloc, so the deleter has to be free and not the default delete.
  std::unique_ptr<unsigned char, decltype(&std::free)> data{nullptr, &std::free};
  // In bytes. It tells the query how large the block is, and the query overwrites it with the size
  // needed when the block is too small.
  ULONG size = 0;

  // Returns the Windows code of the last query, or ERROR_NOT_ENOUGH_MEMORY. Rows() and operator->
  // may be used only after NO_ERROR, because otherwise the block can be null or unfilled. There is
  // a single retry: if the table grows again between the two calls, ERROR_INSUFFICIENT_BUFFER goes
  // back to the caller.
  DWORD Read() {
    size = sizeof(Table);
    data.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!data) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD rc = Query(reinterpret_cast<Table*>(data.get()), &size, FALSE);
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
      data.reset(static_cast<unsigned char*>(std::malloc(size)));
      if (!data) return ERROR_NOT_ENOUGH_MEMORY;
      rc = Query(reinterpret_cast<Table*>(data.get()), &size, FALSE);
    }
    return rc;
  }
  // The rows that the buffer really holds.
  DWORD Rows() const {
    const Table* table = reinterpret_cast<const Table*>(data.get());
    // The row count stored in the table is capped by what the size allows. An address table has a
    // 4-byte header and 24-byte rows, so a size of 76 gives (76 - 4) / 24 = 3 rows, even if
    // dwNumEntries were to say 5.
    const size_t fit = (size - offsetof(Table, table)) / sizeof(table->table[0]);
    return static_cast<DWORD>(std::min<size_t>(table->dwNumEntries, fit));
  }
  const Table* operator->() const { return reinterpret_cast<const Table*>(data.get()); }
};

// The rows of a network table as a list of what `entry` makes of each (a new
// reference): empty when the machine has none, RuntimeError naming `api` when
// the query fails.
template <class Table, DWORD (*Query)(Table*, PULONG, BOOL), class Entry>
PyObject* RowList(const char* api, Entry entry) {
  Ref result = Ref::steal(PyList_New(0));
  if (!result) return nullptr;
  TableBuffer<Table, Query> table;
  const DWORD rc = table.Read();
  // Having no rows is a normal state, so this code must be tested before the general error check
  // below, which would raise.
  if (rc == ERROR_NO_DATA) return result.release();
  if (rc != NO_ERROR)
    return PyErr_Format(PyExc_RuntimeError, "%s api failed with a return value of %i", api, static_cast<int>(rc));
  for (DWORD k = 0; k < table.Rows(); ++k) {
    // When `entry` returns null its exception is already set, so the loop just stops and lets the
    // Refs free the list.
    Ref item = Ref::steal(entry(table->table[k]));
    if (!item || PyList_Append(result.get(), item.get()) < 0) return nullptr;
  }
  return result.release();
}

PyObject* GetIfTable(PyObject*, PyObject*) {
  // The leading :: picks the Windows function, as the wrapper around it has the same name. Address
  // always has the full MAXLEN_PHYSADDR of 8 bytes, so a 6-byte Ethernet address is followed by
  // two more bytes. "y#" copies them, so the dictionaries outlive the table buffer.
  return RowList<MIB_IFTABLE, ::GetIfTable>("GetIfTable", [](const MIB_IFROW& row) {
    return Py_BuildValue("{s:k,s:y#}", "Type", static_cast<unsigned long>(row.dwType), "Address",
                         reinterpret_cast<const char*>(row.bPhysAddr), static_cast<Py_ssize_t>(MAXLEN_PHYSADDR));
  });
}

PyObject* GetIpAddrTable(PyObject*, PyObject*) {
  return RowList<MIB_IPADDRTABLE, ::GetIpAddrTable>("GetIpAddrTable", [](const MIB_IPADDRROW& row) {
    return Py_BuildValue("{s:y#,s:y#,s:i,s:k}", "IP Number", reinterpret_cast<const char*>(&row.dwAddr),
                         static_cast<Py_ssize_t>(4), "Mask", reinterpret_cast<const char*>(&row.dwMask),
                         static_cast<Py_ssize_t>(4), "Type", static_cast<int>(row.wType), "Interface #",
                         static_cast<unsigned long>(row.dwIndex));
  });
}

PyObject* GetEnvironmentVariable(PyObject*, PyObject* args) {
  PyObject* name;
  PyObject* default_value = Py_None;
  if (!PyArg_ParseTuple(args, "O|O:GetEnvironmentVariable", &name, &default_value)) return nullptr;
  std::u16string wide;
  if (!WideArg(name, wide)) return nullptr;
  const auto* wide_name = reinterpret_cast<LPCWSTR>(wide.c_str());
  constexpr DWORD kFirst = 260;
  WCHAR first[kFirst];
  // The result is the length without the NUL if the value fits, and otherwise the size needed with
  // the NUL. A value of 300 units gives 301 here; the second read into 301 units then returns 300.
  DWORD n = GetEnvironmentVariableW(wide_name, first, kFirst);
  const WCHAR* value = first;
  std::unique_ptr<WCHAR[]> second;
  DWORD capacity = kFirst;
  if (n >= kFirst) {
    // The size the value needs: read it again into a buffer of that size.
    capacity = n;
    // The nothrow form makes a failed allocation a null pointer, which can become MemoryError. A
    // C++ exception must not escape into the interpreter's C code that called this function.
    second.reset(new (std::nothrow) WCHAR[capacity]);
    if (!second) return PyErr_NoMemory();
    n = GetEnvironmentVariableW(wide_name, second.get(), capacity);
    // Another thread may have lengthened the variable between the two reads. This is reported and
    // not retried.
    if (n >= capacity) return RaiseOSError("GetEnvironmentVariable win32 api failed");
    value = second.get();
  }
  // Zero covers a variable that is missing, one that is set to an empty string, and one removed
  // between the two reads. In each case the caller gets the default, as a new reference.
  if (n == 0) return Py_NewRef(default_value);
  size_t length = 0;
  while (length < n && value[length]) ++length;
  return StrFromWide(value, length).release();
}

PyObject* GetEnvironmentStrings(PyObject*, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":GetEnvironmentStrings")) return nullptr;
  WCHAR* block = GetEnvironmentStringsW();
  if (!block) return RaiseOSError("GetEnvironmentStrings win32 api failed");
  // For the entries A=1 and B=2 the loop passes the NUL at 3, because 'B' follows it, and stops at
  // 7, where the NUL at 8 comes next. The string then takes end + 1 = 8 units, so the last entry
  // keeps its own NUL and only the closing one is left out.
  size_t end = 0;
  while (block[end] || block[end + 1]) ++end;  // to the first NUL that a second follows
  Ref text = StrFromWide(block, end + 1);
  // The block belongs to Windows and must be given back with this call. That happens before `text`
  // is looked at, so a failed conversion does not leak it.
  FreeEnvironmentStringsW(block);
  return text.release();
}

PyObject* DebugBreakFunction(PyObject*, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":DebugBreak")) return nullptr;
  // With no debugger attached and no handler around the call, the breakpoint exception ends the
  // process. The return below is reached only if execution is resumed.
  DebugBreak();
  Py_RETURN_NONE;
}

PyObject* CallPutenvInMsvcrt(PyObject*, PyObject* args) {
  PyObject* text;
  if (!PyArg_ParseTuple(args, "U:CallPutenvInMsvcrt", &text)) return nullptr;
  Ref assignment = HostBytesFromStr(text);
  if (!assignment) return nullptr;
  // msvcrt.dll keeps its own copy of the environment, apart from those of other C runtimes in the
  // process, so its _putenv must be looked up by name. GetModuleHandleA finds the library only if
  // it is already loaded and adds no reference, so there is nothing to free.
  HMODULE runtime = GetModuleHandleA("msvcrt");
  if (!runtime) return SetFromWindowsErr(0);
  FARPROC proc = GetProcAddress(runtime, "_putenv");
  if (!proc) return SetFromWindowsErr(0);
  auto putenv_function = reinterpret_cast<int (*)(const char*)>(reinterpret_cast<void*>(proc));
  // The text is expected in the form NAME=value. The return value of _putenv goes to Python
  // unchanged: 0 for success and -1 for failure, without an exception.
  return PyLong_FromLong(putenv_function(PyBytes_AS_STRING(assignment.get())));
}

// Once the path is converted, every outcome is returned as a number: 0 for success, otherwise an
// error code. Callers must check it, because a failed move raises nothing.
PyObject* MoveToTrash(PyObject*, PyObject* args) {
  PyObject* text;
  if (!PyArg_ParseTuple(args, "U:WrapMoveToTrash", &text)) return nullptr;
  Ref bytes = HostBytesFromStr(text);
  if (!bytes) return nullptr;
  const char* path = PyBytes_AS_STRING(bytes.get());
  // Counted in encoded bytes, not characters, so a name with multi-byte characters reaches the
  // limit sooner.
  const size_t length = static_cast<size_t>(PyBytes_GET_SIZE(bytes.get()));
  constexpr size_t kLimit = 259;
  // A longer path does not fit; a wildcard would make the shell take every
  // name it matches.
  if (length > kLimit) return PyLong_FromLong(ERROR_FILENAME_EXCED_RANGE);
  if (std::strpbrk(path, "*?")) return PyLong_FromLong(ERROR_INVALID_NAME);
  // pFrom is a list of paths that ends with an empty one, so the path needs two NULs after it.
  // Even a path of 259 bytes leaves bytes 259 and 260 as zero, and the copy below must not reach
  // them.
  char from[kLimit + 2] = {};
  std::memcpy(from, path, length);
  SHFILEOPSTRUCTA operation;
  std::memset(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  // FOF_ALLOWUNDO is what sends the file to the recycle bin; without it FO_DELETE removes the file
  // for good. The other two flags suppress the progress window and the questions.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO;
#ifdef _WIN32
  // What the recycle bin cannot take is refused rather than destroyed.
  operation.fFlags |= FOF_WANTNUKEWARNING;
#endif
  const int rc = SHFileOperationA(&operation);
  // The shell can return 0 although the operation was aborted. Without this test the caller would
  // take a file that is still there for a deleted one.
  if (rc == 0 && operation.fAnyOperationsAborted) return PyLong_FromLong(ERROR_CANCELLED);
  return PyLong_FromLong(rc);
}

// Carries the call into and out of CallOnce, which has room for only one pointer. `callable` is
// borrowed from the argument tuple, which outlives the call. `result` is a new reference, or null
// with a Python exception set.
struct CallRecord {
  PyObject* callable;
  PyObject* result;
};

// The void* signature lets the same function serve as a callback for the fault frame. Its return
// value carries nothing; the outcome is in the record.
void* CallOnce(void* record) {
  auto* call = static_cast<CallRecord*>(record);
  call->result = PyObject_CallNoArgs(call->callable);
  return nullptr;
}

PyObject* InWin32TryExcept(PyObject*, PyObject* args) {
  PyObject *callable, *filename;
  if (!PyArg_ParseTuple(args, "OU:WrapInWin32TryExcept", &callable, &filename)) return nullptr;
  Ref name = HostBytesFromStr(filename);
  if (!name) return nullptr;
  CallRecord call{callable, nullptr};
  // A structured exception ends the process with exit code 1; one line on
  // stderr says what and where, so the crash is not silent.
  const std::string line = std::string("Fatal exception while running ") + PyBytes_AS_STRING(name.get()) + ": ";
#ifdef _WIN32
  __try {
    CallOnce(&call);
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    std::fprintf(stderr, "%s0x%08lx\n", line.c_str(), static_cast<unsigned long>(GetExceptionCode()));
    std::fflush(stderr);
    // This does not return, so `call.result` below is read only when the callable finished. An
    // ordinary Python exception never reaches this handler: it leaves the result null and passes
    // on to the caller.
    ExitProcess(1);
  }
#else
  win32::RunInFaultFrame(CallOnce, &call, line.c_str());
#endif
  return call.result;
}

// Heap bytes in use at the first call, kept for the life of the process.
int64_t g_bytes_allocated = -1;

int64_t HeapBytesInUse() {
#ifdef _WIN32
  int64_t total = 0;
  // A zeroed entry makes _heapwalk start at the first block. Each call then moves on from the
  // block found before, so the same entry has to be reused throughout the walk.
  _HEAPINFO entry{};
  // Any status other than _HEAPOK ends the loop, be it the normal end of the heap or an error, and
  // the sum so far is returned. Free blocks are visited but not counted.
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) total += static_cast<int64_t>(entry._size);
  }
  return total;
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

PyObject* GetBytesAllocated(PyObject*, PyObject*) {
  if (g_bytes_allocated == -1) g_bytes_allocated = HeapBytesInUse();
  // Only the low 32 bits are returned, read as a signed number, so 3221225472 bytes (3 GiB) come
  // out as -1073741824. The stored figure keeps its full width.
  return PyLong_FromLong(static_cast<int32_t>(static_cast<uint32_t>(g_bytes_allocated)));
}

// Python keeps pointers into this table, so it must live as long as the module. An entry with
// METH_VARARGS whose function does not parse its tuple, such as GetUserName or GetMemorySize,
// accepts and ignores arguments, while METH_NOARGS refuses them. The all-null entry marks the end
// and must stay last.
PyMethodDef kMethods[] = {
    {"ShellExecute", ShellExecute, METH_VARARGS, "Execute a file/path as if it were double clicked in Windows Explorer"},
    {"GetUserName", GetUserName, METH_VARARGS, "Return username for process \n"},
    {"GetFGLockTimeout", GetFGLockTimeout, METH_VARARGS,
     "Get the win32 lock timeout used for preventing apps from raising their\nwindows to front within a certain "
     "amount of time after a user event.\nThis is in milliseconds; -1 if failed (such as on NT, where this "
     "isn't\nsupported)."},
    {"SetFGLockTimeout", SetFGLockTimeout, METH_VARARGS,
     "Set the win32 lock timeout used for preventing apps from raising their\nwindows to front within a certain "
     "amount of time after a user event.\nSend the timeout in milliseconds."},
    {"IsNT", IsNT, METH_VARARGS, "Returns whether process is running on NT class OS; e.g. NT, 2K, or XP."},
    {"GetSystemDirectory", GetSystemDirectory, METH_VARARGS,
     "Returns full path name of the system directory -- the system dir on win 95/98/ME & 32 bit system dir on NT"},
    {"GetWindowsDirectory", GetWindowsDirectory, METH_VARARGS, "Returns full path name of the Windows directory"},
    {"SHGetFolderPath", SHGetFolderPath, METH_VARARGS, "Returns path for CSIDL identifier; see MSDN docs for details"},
    {"GetLogicalDriveStrings", GetLogicalDriveStrings, METH_VARARGS, "Returns list of drive strings in form C:\\, etc"},
    {"GetDriveType", GetDriveType, METH_VARARGS, "Calls GetDriveType; see MSDN docs for details"},
    {"GetVolumeInformation", GetVolumeInformation, METH_VARARGS,
     "Calls GetVolumeInformation and returns list of results: (name, serial number,max component length, fs "
     "flags, fs name); see MSDN docs for details"},
    {"GetMemorySize", GetMemorySize, METH_VARARGS, "Returns the total physical memory in bytes"},
    {"GetIfTable", GetIfTable, METH_NOARGS,
     "Return list of dictionaries containing info about network interfaces.\nThere will be one dictionary per "
     "adapter and the contents are as follows:\n  Type: type of interface\n  Address: bytes instance containing "
     "raw bytes for physical address\n"},
    {"GetIpAddrTable", GetIpAddrTable, METH_NOARGS,
     "Return list of dictionaries containing info about network IP addresses.\nThere will be one dictionary per "
     "IP address and the contents are as follows:\n  IP Number: ip address as a 4 byte long bytes instance\n  "
     "Mask: address mask as a 4 byte long bytes instance\n  Type: type or state of address\n  Interface #: index "
     "of the interface the IP belongs to\n"},
    {"GetEnvironmentVariable", GetEnvironmentVariable, METH_VARARGS,
     "Calls GetEnvironmentVariable api; returns 2nd arg (defaults to None) if variable is not set"},
    {"GetEnvironmentStrings", GetEnvironmentStrings, METH_VARARGS,
     "Returns the process environment block as one string of name=value entries, each followed by a NUL"},
    {"DebugBreak", DebugBreakFunction, METH_VARARGS, "Break into the system C debugger"},
    {"CallPutenvInMsvcrt", CallPutenvInMsvcrt, METH_VARARGS, "Call _putenv in the msvcrt.dll runtime library"},
    {"MoveToTrash", MoveToTrash, METH_VARARGS,
     "Move the given file to the recycling bin.  Pass in full path but without trailing back slash."},
    {"InWin32TryExcept", InWin32TryExcept, METH_VARARGS,
     "Calls the callable with no arguments and returns its result; a structured exception (access violation, "
     "breakpoint...) while it runs ends the process with exit code 1"},
    {"GetBytesAllocated", GetBytesAllocated, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, as g_bytes_allocated does, and so has no
// per-module state.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "ossundry", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

struct Constant {
  const char* name;
  long value;
};
// Numbers that Python callers need with the functions above: CSIDL_* for SHGetFolderPath,
// MIB_IF_TYPE_* to compare with Type from GetIfTable, and MIB_IPADDR_* to test the bits of Type
// from GetIpAddrTable.
constexpr Constant kConstants[] = {
    {"CSIDL_APPDATA", CSIDL_APPDATA},
    {"CSIDL_LOCAL_APPDATA", CSIDL_LOCAL_APPDATA},
    {"MIB_IF_TYPE_OTHER", MIB_IF_TYPE_OTHER},
    {"MIB_IF_TYPE_ETHERNET", MIB_IF_TYPE_ETHERNET},
    {"MIB_IF_TYPE_TOKENRING", MIB_IF_TYPE_TOKENRING},
    {"MIB_IF_TYPE_FDDI", MIB_IF_TYPE_FDDI},
    {"MIB_IF_TYPE_PPP", MIB_IF_TYPE_PPP},
    {"MIB_IF_TYPE_LOOPBACK", MIB_IF_TYPE_LOOPBACK},
    {"MIB_IF_TYPE_SLIP", MIB_IF_TYPE_SLIP},
    {"MIB_IPADDR_PRIMARY", MIB_IPADDR_PRIMARY},
    {"MIB_IPADDR_DYNAMIC", MIB_IPADDR_DYNAMIC},
    {"MIB_IPADDR_DISCONNECTED", MIB_IPADDR_DISCONNECTED},
    {"MIB_IPADDR_DELETED", MIB_IPADDR_DELETED},
    {"MIB_IPADDR_TRANSIENT", MIB_IPADDR_TRANSIENT},
};

}  // namespace
}  // namespace zelvo::oshelpers

// The import system finds this function by name, so the part after PyInit_ must match the module's
// name.
PyMODINIT_FUNC PyInit_ossundry() {
  using zelvo::Ref;
  Ref module = Ref::steal(PyModule_Create2(&zelvo::oshelpers::kModule, 1013));
  if (!module) return nullptr;
  PyObject* dict = PyModule_GetDict(module.get());  // borrowed
  if (!dict) return nullptr;
  for (const auto& constant : zelvo::oshelpers::kConstants) {
    Ref value = Ref::steal(PyLong_FromLong(constant.value));
    // The dictionary takes its own reference, so `value` drops its one on each pass. On failure
    // `module` is freed as well, and the import fails with the pending exception instead of giving
    // a module that lacks constants.
    if (!value || PyDict_SetItemString(dict, constant.name, value.get()) < 0) return nullptr;
  }
  return module.release();
}
