// The floor for the program's job: the banner's bytes in one write system call, then exit_group,
// with no C runtime at all, so that nothing runs but the kernel's own start and end of a
// process. x86-64 Linux only; built freestanding and static, without start files:
//   g++ -O2 -ffreestanding -nostdlib -static -DBANNER_FILE='"path/to/banner.txt"' floor.cpp
// The bytes are the expected output's own, taken from BANNER_FILE as it stands.

asm(".section .rodata\n"
    "banner:\n"
    ".incbin \"" BANNER_FILE "\"\n"
    "banner_end:\n"
    ".text\n"
    ".globl _start\n"
    "_start:\n"
    "    mov $1, %eax\n" // write(1, banner, banner_end - banner)
    "    mov $1, %edi\n"
    "    lea banner(%rip), %rsi\n"
    "    mov $banner_end - banner, %edx\n"
    "    syscall\n"
    "    mov $231, %eax\n" // exit_group(0)
    "    xor %edi, %edi\n"
    "    syscall\n");
