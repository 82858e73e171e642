#!/usr/bin/env python3
"""pe_facts.py PROGRAM [--stripped]

Reads PROGRAM's PE headers and import tables with pefile, and fails unless it is a 64-bit
console program for x86-64 that imports only KERNEL32.dll and msvcrt.dll, so that it needs no
DLL beside it; that writes with msvcrt.dll's own puts and printf, with no printf of mingw-w64's
linked in; that has ASLR with high entropy and DEP; that carries no link time stamp; and that
imports no function that reads anything. --stripped: a program as installed or shipped, whose
symbols are gone; the rest holds for it all the same.
"""

import struct
import sys

import facts

pefile = facts.import_or_skip("pefile", "python3-pefile")

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
CONSOLE_SUBSYSTEM = 3
DLL_CHARACTERISTICS = {"relocatable for ASLR (DYNAMIC_BASE)": 0x0040,
                       "marked for high-entropy ASLR (HIGH_ENTROPY_VA)": 0x0020,
                       "marked for DEP (NX_COMPAT)": 0x0100}
MINGW_PRINTF = ("__mingw_pformat", "__mingw_printf", "__mingw_vprintf", "__mingw_fprintf",
                "__mingw_vfprintf", "__mingw_sprintf", "__mingw_vsprintf")


def coff_symbols(pe, data):
    """The names in the COFF symbol table that the linker leaves unless the program is stripped:
    18-byte records, each naming itself in 8 bytes or by an offset into the strings after them."""
    table = pe.FILE_HEADER.PointerToSymbolTable
    count = pe.FILE_HEADER.NumberOfSymbols
    strings = table + 18 * count
    names = []
    index = 0
    while index < count:
        record = data[table + 18 * index:table + 18 * (index + 1)]
        if record[:4] == b"\0\0\0\0":
            offset = strings + struct.unpack_from("<I", record, 4)[0]
            name = data[offset:data.index(b"\0", offset)]
        else:
            name = record[:8].rstrip(b"\0")
        names.append(name.decode(errors="replace"))
        index += 1 + record[17]  # the auxiliary records that follow it
    return names


def main(program, stripped):
    failures = facts.Failures(f"{program} is not")
    with open(program, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    header = pe.OPTIONAL_HEADER
    failures.expect(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64, "an x86-64 PE image")
    failures.expect(header.Magic == PE32_PLUS, "PE32+")
    failures.expect(header.Subsystem == CONSOLE_SUBSYSTEM, "of the console (CUI) subsystem")
    for fact, bit in DLL_CHARACTERISTICS.items():
        failures.expect(header.DllCharacteristics & bit, fact)
    failures.expect(pe.FILE_HEADER.TimeDateStamp == 0, "free of a link time stamp")

    imports = {entry.dll.decode(): [i.name.decode() for i in entry.imports if i.name]
               for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    dlls = sorted(imports, key=str.lower)
    failures.expect(dlls == ["KERNEL32.dll", "msvcrt.dll"],
                    f"importing only KERNEL32.dll and msvcrt.dll, but {dlls}")
    for function in ("puts", "printf"):
        failures.expect(function in imports.get("msvcrt.dll", []),
                        f"importing {function} from msvcrt.dll")
    reading = facts.reading_among([name for names in imports.values() for name in names])
    failures.expect(not reading, f"free of functions that read (it imports {reading})")

    # Only the build's program keeps the symbols that show which printf it holds.
    if not stripped:
        symbols = coff_symbols(pe, data)
        if "main" not in symbols:
            sys.exit(f"{program} holds no symbol table with main in it")
        mingw = [name for name in symbols if name.lstrip("_") in
                 [m.lstrip("_") for m in MINGW_PRINTF]]
        failures.expect(not mingw, f"free of mingw-w64's own printf (it holds {mingw})")
    failures.end()


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) not in (1, 2) or arguments[1:] not in ([], ["--stripped"]):
        sys.exit(__doc__)
    main(arguments[0], arguments[1:] == ["--stripped"])
