// shell32: command-line splitting.
#pragma once

#include "windef.h"

// Splits a command line by the shell's rules: the program name runs to the
// next double quote when it starts with one, else to the first space or tab,
// with no escapes; in later arguments 2n backslashes before a double quote
// give n backslashes and a delimiter, 2n+1 give n backslashes and a literal
// quote, other backslashes are literal, and two double quotes inside a quoted
// part give one literal quote and end the quoted part. An empty command line
// gives the program's own path. The array is one block: free it with
// LocalFree (or GlobalFree).
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// ---- folders (shfolder)

#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
// APPDATA is $XDG_CONFIG_HOME (else ~/.config), LOCAL_APPDATA $XDG_DATA_HOME
// (else ~/.local/share), in Windows form into a buffer of MAX_PATH units. A
// missing folder fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) unless
// CSIDL_FLAG_CREATE is given, which creates it; other folders give
// E_INVALIDARG. The window and the token are ignored.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// ---- opening with the associated program

#define SW_SHOWNORMAL 1
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32
// Only the default verb (NULL or "open") on a file or directory, with no
// parameters: the program named by ZELVO_WIN32_OPENER (one program path or
// name, given the file as its only argument), else xdg-open, else "gio open",
// is started and not waited for. Returns a value above 32 on success,
// SE_ERR_FNF for a missing file, SE_ERR_NOASSOC when no opener exists,
// SE_ERR_ACCESSDENIED for another verb or parameters.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);

// ---- file operations

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOERRORUI 0x0400
#define FOF_WANTNUKEWARNING 0x4000
typedef WORD FILEOP_FLAGS;
typedef struct _SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;
  LPCSTR pFrom;
  LPCSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;
} SHFILEOPSTRUCTA, *LPSHFILEOPSTRUCTA;
static_assert(sizeof(SHFILEOPSTRUCTA) == 56, "64-bit Windows layout");
// Only FO_DELETE with FOF_ALLOWUNDO: each path of the double-NUL-ended list
// (UTF-8, absolute) moves to the freedesktop trash, the home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) on its volume, else the
// volume's .Trash/$uid or .Trash-$uid, with its ".trashinfo" record. What
// cannot go to a trash (no trash on its volume, a system mount such as /dev
// or /proc or /run, a file system root) fails and stays where it is: the call
// never deletes. Returns 0 when every path was moved, else the error of the
// first that was not (ERROR_FILE_NOT_FOUND for a missing path,
// ERROR_NOT_SUPPORTED for no trash, ERROR_INVALID_PARAMETER for other
// functions or without FOF_ALLOWUNDO), with fAnyOperationsAborted set when
// some were left.
int SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);
