/* The tests' libarchive.a (scripts/windows-deps) was compiled for zlib as a
   DLL: it calls zlib through import pointers (__imp_inflate, ...), which only
   an import library of zlib1.dll defines. These point them at the static
   zlib the tests link, so no zlib1.dll is needed. */
#include <zlib.h>

#define VT_IMPORT_POINTER(name) __typeof__(&name) __imp_##name = &name

VT_IMPORT_POINTER(crc32);
VT_IMPORT_POINTER(deflate);
VT_IMPORT_POINTER(deflateEnd);
VT_IMPORT_POINTER(deflateInit2_);
VT_IMPORT_POINTER(deflateInit_);
VT_IMPORT_POINTER(deflateReset);
VT_IMPORT_POINTER(inflate);
VT_IMPORT_POINTER(inflateEnd);
VT_IMPORT_POINTER(inflateInit2_);
VT_IMPORT_POINTER(inflateInit_);
VT_IMPORT_POINTER(inflateReset);
VT_IMPORT_POINTER(inflateSetDictionary);
