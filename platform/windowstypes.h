#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The Windows types that the C-linkage services of this layer take and return.
   Data sources written by anyone include this header, so it is plain C. Memory
   and window handles are 32-bit tokens, as the TWAIN structures that carry them
   are laid out for 32-bit Windows; message parameters and results are as wide as
   a pointer, so that a posted pointer is never cut short. */

typedef int32_t BOOL;
typedef uint16_t ATOM;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef char16_t WCHAR;
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPWSTR;
typedef size_t SIZE_T;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef uint32_t HGLOBAL;
typedef uint32_t HWND;
typedef void *HMODULE;
typedef void *HINSTANCE;
typedef void *LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
