// The built-in network's file image, put into the executable by the
// assembler (.incbin) straight from src/nnue/nets/default.tqnn: no generated
// source, and the compiler never sees the bytes, so a larger network costs
// the build nothing. The build passes the file's path as TARQ_DEFAULT_NET;
// the file is a dependency of this object alone (CMakeLists.txt).
//
// The symbols are plain C names, in read-only data: tarq_default_net, the
// bytes (64-byte aligned), and tarq_default_net_size, their count as a
// 64-bit word the assembler works out. Nothing else may go
// into this file: the assembly below leaves the read-only section current.
#if !defined(TARQ_DEFAULT_NET)
#error "TARQ_DEFAULT_NET must name the built-in network file"
#endif

#if defined(_WIN32)
#define TARQ_RODATA ".section .rdata,\"dr\"\n"
#else
#define TARQ_RODATA ".section .rodata\n"
#endif

__asm__(TARQ_RODATA
        ".balign 64\n"
        ".globl tarq_default_net\n"
        "tarq_default_net:\n"
        ".incbin \"" TARQ_DEFAULT_NET "\"\n"
        "tarq_default_net_end:\n"
        ".balign 8\n"
        ".globl tarq_default_net_size\n"
        "tarq_default_net_size:\n"
        ".quad tarq_default_net_end - tarq_default_net\n");
