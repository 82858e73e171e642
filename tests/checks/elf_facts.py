#!/usr/bin/env python3
"""elf_facts.py PROGRAM PROCESSOR KIND

Reads PROGRAM's ELF headers, dynamic section, segments and symbols with pyelftools, and fails
when what a distribution's package carries is missing. Every kind: a program of the ELF class,
byte order and machine of PROCESSOR's row in platforms.txt (where a class or byte order is not
the row's, nothing more is read), a position-independent executable, bound immediately
(BIND_NOW), with a non-executable stack.
KIND hardened: dynamically linked to the C library alone, with full RELRO, importing no function
that reads anything, and making its calls through no PLT (-fno-plt), where the row's compiler
can (its column noplt).
KIND static-pie: musl's start-up linked in, with no interpreter and no library needed; musl
applies no RELRO to a static program, so there is no RELRO segment, and the program is laid out
in loadable segments of read-only data, code and data, as the row's linker makes them (lld in
three; GNU ld in four, the read-only data after the code in one more), the code on pages of its
own; and no
function that reads anything among its symbols (the build tree's program, unstripped).
"""

import re
import sys

import facts

facts.import_or_skip("elftools", "python3-pyelftools")
from elftools.elf.constants import P_FLAGS  # noqa: E402
from elftools.elf.elffile import ELFFile  # noqa: E402
from elftools.elf.relocation import RelocationSection  # noqa: E402

# The identification bytes EI_CLASS and EI_DATA of each class and byte order, and their names.
CLASSES = {"32": (1, "ELFCLASS32"), "64": (2, "ELFCLASS64")}
ORDERS = {"lsb": (1, "ELFDATA2LSB", "little-endian"), "msb": (2, "ELFDATA2MSB", "big-endian")}
DF_BIND_NOW = 0x8
DF_1_PIE = 0x08000000
# What the C runtime's start files call (below).
START_FILES_CALLS = ("__cxa_finalize", "__libc_start_main", "__gmon_start__", "abort")
SANITIZER_RUNTIME = re.compile(r"lib(a|ub|l|t)san\.so.*")


def segment_flags(segment):
    flags = segment["p_flags"]
    return "".join(letter for bit, letter in ((P_FLAGS.PF_R, "R"), (P_FLAGS.PF_W, "W"),
                                              (P_FLAGS.PF_X, "E")) if flags & bit)


def main(program, processor, kind):
    row = facts.platforms.by_processor(processor)
    if row is None or kind not in ("hardened", "static-pie"):
        sys.exit(f"platforms.txt has no row for {processor}, or {kind} is no kind")
    failures = facts.Failures(f"{program} is not")
    with open(program, "rb") as f:
        # The class and byte order first, from the identification bytes alone: with either
        # wrong, every later field would be read wrongly.
        identification = f.read(6)
        class_byte, class_name = CLASSES[row["class"]]
        order_byte, order_name, order_words = ORDERS[row["order"]]
        failures.expect(identification[4:5] == bytes([class_byte]),
                        f"a {row['class']}-bit program ({class_name})")
        failures.expect(identification[5:6] == bytes([order_byte]),
                        f"a {order_words} program ({order_name})")
        failures.end()
        f.seek(0)
        elf = ELFFile(f)
        segments = list(elf.iter_segments())
        types = [segment["p_type"] for segment in segments]
        dynamic = [tag for segment in segments if segment["p_type"] == "PT_DYNAMIC"
                   for tag in segment.iter_tags()]
        values = {tag.entry.d_tag: tag.entry.d_val for tag in dynamic}
        needed = [tag.needed for tag in dynamic if tag.entry.d_tag == "DT_NEEDED"]
        stacks = [segment_flags(s) for s in segments if s["p_type"] == "PT_GNU_STACK"]

        machine = row["machine"]
        failures.expect(elf["e_machine"] == machine, f"a program for {processor} ({machine})")
        failures.expect(elf["e_type"] == "ET_DYN", "position-independent (ELF type DYN)")
        failures.expect(values.get("DT_FLAGS_1", 0) & DF_1_PIE, "marked PIE")
        failures.expect(values.get("DT_FLAGS", 0) & DF_BIND_NOW, "bound immediately (BIND_NOW)")
        failures.expect(stacks == ["RW"], "of a non-executable stack (GNU_STACK RW)")

        if kind == "hardened":
            failures.expect("PT_INTERP" in types, "dynamically linked (INTERP)")
            failures.expect("PT_GNU_RELRO" in types, "with a RELRO segment, for full RELRO")
            libraries = [name for name in needed if not SANITIZER_RUNTIME.fullmatch(name)]
            failures.expect(libraries == ["libc.so.6"],
                            f"linked with the C library alone (it needs {libraries})")
            dynsym = elf.get_section_by_name(".dynsym")
            imports = [symbol.name for symbol in dynsym.iter_symbols()
                       if symbol.name and symbol["st_shndx"] == "SHN_UNDEF"]
            reading = facts.reading_among(imports)
            failures.expect(not reading, f"free of functions that read (it imports {reading})")
            # -fno-plt: the program's calls go through the GOT, bound at start-up, so they leave
            # no PLT relocation. The C runtime's own start files, built without the flag, may
            # leave one for their calls: of __cxa_finalize (lld keeps it; GNU ld does not), and,
            # but on x86-64, whose start file calls through the GOT itself, of
            # __libc_start_main, __gmon_start__ and abort.
            plt_calls = []
            for section in elf.iter_sections():
                if not isinstance(section, RelocationSection):
                    continue
                symbols = elf.get_section(section["sh_link"])
                for relocation in section.iter_relocations():
                    if relocation["r_info_type"] == row["plt_type"]:
                        plt_calls.append(symbols.get_symbol(relocation["r_info_sym"]).name)
            # And clang calls the stack protector's failure function, which it adds itself,
            # through the PLT whatever -fno-plt says: Debian 13's glibc gives clang printf
            # wrappers of its own, whose va_list the protector guards. Called only to abort,
            # it is bound at start-up like the rest (-z now).
            plt_calls = [name for name in plt_calls
                         if name not in START_FILES_CALLS + ("__stack_chk_fail",)]
            # Where the row's compiler keeps PLT stubs whatever -fno-plt says (its column
            # noplt), the calls are bound at start-up all the same.
            if row["noplt"] == "no":
                failures.expect(plt_calls, f"calling through PLT stubs, as {processor}'s row of "
                                "platforms.txt says its compiler keeps them (noplt no), but "
                                "through the GOT alone: the row should say yes or always")
            else:
                failures.expect(not plt_calls, "calling through the GOT alone (-fno-plt), but "
                                f"through the PLT for {plt_calls}")
        else:
            failures.expect("PT_INTERP" not in types, "free of a program interpreter (INTERP)")
            failures.expect(not needed, f"free of shared libraries (it needs {needed})")
            symtab = elf.get_section_by_name(".symtab")
            symbols = list(symtab.iter_symbols()) if symtab else []
            names = {symbol.name for symbol in symbols}
            failures.expect("__init_libc" in names, "linked with musl's start-up (__init_libc)")
            failures.expect("PT_GNU_RELRO" not in types,
                            "free of a RELRO segment, which musl would not apply")
            loads = [s for s in segments if s["p_type"] == "PT_LOAD"]
            layout = [segment_flags(s) for s in loads]
            failures.expect(layout == row["segments"],
                            f"laid out as read-only, code and data, in the segments its linker "
                            f"makes ({row['linker']}: {row['segments']}; LOAD segments {layout})")
            # -z separate-code: the code segment begins on a page of its own, and so does the
            # segment after it, so that no executable page maps anything but code. A page is
            # the segments' alignment (64 KiB on arm64, for kernels with pages of that size).
            previous_executable = False
            for segment in loads:
                executable = "E" in segment_flags(segment)
                if (executable or previous_executable) and \
                        segment["p_vaddr"] % segment["p_align"] != 0:
                    failures.add(f"of code on pages of its own (a segment at or after the code "
                                 f"starts at {segment['p_vaddr']:#x}, not on a page of "
                                 f"{segment['p_align']} bytes)")
                previous_executable = executable
            functions = [symbol.name for symbol in symbols
                         if symbol["st_info"]["type"] == "STT_FUNC"]
            reading = facts.reading_among(functions)
            failures.expect(not reading, f"free of functions that read (it holds {reading})")
    failures.end()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
