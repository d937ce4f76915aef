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
