#pragma once

// Puts a file's bytes into the object file at build time (GNU assembler .incbin).
// The symbols are hidden, so copies of the kit in two plug-ins never meet, and the
// data is followed by one zero byte that is not counted. `path` must be a string
// literal, normally a compile definition set by CMake.
#if defined(_WIN32)
// PE/COFF: no hidden symbols (a DLL exports only what it names), read-only data
// in .rdata, and C names with a leading underscore on i686.
#if defined(__i386__)
#define KIT_EMBED_PREFIX "_"
#else
#define KIT_EMBED_PREFIX ""
#endif
#define KIT_EMBED_FILE(name, path)                                                                                  \
    __asm__(".section .rdata,\"dr\"\n.balign 16\n.global " KIT_EMBED_PREFIX #name "_begin\n" KIT_EMBED_PREFIX #name \
            "_begin:\n.incbin \"" path "\"\n.global " KIT_EMBED_PREFIX #name "_end\n" KIT_EMBED_PREFIX #name        \
            "_end:\n.byte 0\n.text\n");                                                                             \
    extern "C" const unsigned char name##_begin[];                                                                  \
    extern "C" const unsigned char name##_end[]
#else
#define KIT_EMBED_FILE(name, path)                                                                   \
    __asm__(".section .rodata\n.balign 16\n.global " #name "_begin\n.hidden " #name "_begin\n" #name \
            "_begin:\n.incbin \"" path "\"\n.global " #name "_end\n.hidden " #name "_end\n" #name    \
            "_end:\n.byte 0\n.previous\n");                                                          \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char name##_begin[];             \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char name##_end[]
#endif
