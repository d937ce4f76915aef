// tlhelp32: snapshots of the modules loaded in this process.
#pragma once

#include "windef.h"

#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPMODULE32 0x00000010
#define MAX_MODULE_NAME32 255

struct MODULEENTRY32W {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  WCHAR szModule[MAX_MODULE_NAME32 + 1];
  WCHAR szExePath[MAX_PATH];
};
typedef MODULEENTRY32W* LPMODULEENTRY32W;

// Only module snapshots (TH32CS_SNAPMODULE) of this process (0 or its own
// id): the program first, then each loaded library in load order. Close the
// snapshot with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// ERROR_NO_MORE_FILES after the last module; the entry's dwSize must be
// at least sizeof(MODULEENTRY32W).
BOOL Module32FirstW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);
BOOL Module32NextW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);
