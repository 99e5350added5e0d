// What differs between the compilers the program is built with (g++ and
// clang on Linux, and the Windows toolchain), behind a few names, so that code
// outside the platform layer is written once for all of them.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// Keeps a function out of line, so that its return address is its caller's.
#define TARNWICK_NOINLINE __declspec(noinline)
// The address the current function returns to; only meaningful in a function
// marked TARNWICK_NOINLINE.
#define TARNWICK_RETURN_ADDRESS() _ReturnAddress()
// An address in the current function's frame on the thread's own stack.
#define TARNWICK_STACK_ADDRESS() _AddressOfReturnAddress()
#else
#define TARNWICK_NOINLINE __attribute__((noinline))
#define TARNWICK_RETURN_ADDRESS() __builtin_return_address(0)
// Not the address of a local variable: AddressSanitizer may keep locals in a
// heap-allocated frame of its own (detect_stack_use_after_return).
#define TARNWICK_STACK_ADDRESS() __builtin_frame_address(0)
#endif
