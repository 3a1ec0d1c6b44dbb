#!/usr/bin/env python3
"""Writes packaging/windows/LICENSES.txt: the licence of Torvane and the
notices of the libraries linked statically into the Windows programs, copied
from the Debian packages they are built with (the MinGW-w64 runtime and
winpthreads, GCC's runtime libraries, nlohmann-json). Run again by hand when
one of them changes; the file is kept in the source tree."""
import os, re, sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MINGW = "/usr/share/doc/mingw-w64-common/copyright"
GCC = "/usr/share/doc/gcc-mingw-w64-base/copyright"
JSON = "/usr/share/doc/nlohmann-json3-dev/copyright"

# The parts of the MinGW-w64 sources that end up in a statically linked
# program: the C runtime (startup, printf's number conversion, maths,
# string helpers) and the POSIX threads library std::thread runs on.
MINGW_LINKED = ["*", "mingw-w64-crt/crt/*", "mingw-w64-crt/gdtoa/*", "mingw-w64-crt/gdtoa/qnan.c",
                "mingw-w64-crt/math/s_erf.c", "mingw-w64-crt/misc/basename.c", "mingw-w64-crt/misc/getopt.c",
                "mingw-w64-crt/stdio/strtok_r.c", "mingw-w64-libraries/winpthreads/*",
                "mingw-w64-libraries/winpthreads/include/pthread.h",
                "mingw-w64-libraries/winpthreads/src/clock.c",
                "mingw-w64-libraries/winpthreads/src/libgcc/dll_math.c"]


def paragraphs(path):
    """The paragraphs of a machine-readable Debian copyright file, as lists of
    (field, value) with continuation lines kept."""
    text = open(path, encoding="utf-8").read()
    out = []
    for block in re.split(r"\n\s*\n", text):
        fields, current = [], None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and current is not None:
                current[1].append(line)
            elif ":" in line:
                name, value = line.split(":", 1)
                current = (name.strip(), [value.strip()])
                fields.append(current)
        if fields:
            out.append(fields)
    return out


def field(par, name):
    for n, v in par:
        if n == name:
            return v
    return None


def dep5_notices(path, wanted):
    """The Files paragraphs whose first pattern is in `wanted`, then the
    licence texts they name."""
    pars = paragraphs(path)
    licences = {}
    for par in pars:
        lic = field(par, "License")
        if lic and len(lic) > 1:
            licences.setdefault(lic[0], lic)
    out, named = [], []
    for par in pars:
        files = field(par, "Files")
        if not files or files[0] not in wanted:
            continue
        copyright = field(par, "Copyright") or [""]
        lic = field(par, "License")
        out.append("Files: " + "\n".join(files))
        out.append("Copyright: " + "\n".join(copyright))
        out.append("License: " + lic[0])
        out.append("")
        for name in re.split(r"\s+(?:and|or)\s+", lic[0]):
            if name not in named:
                named.append(name)
    for name in named:
        text = licences.get(name)
        if text:
            out.append("License: " + "\n".join(text))
            out.append("")
    return "\n".join(out)


def gcc_exception(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    start = lines.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("presumption that third-party"))
    return "\n".join(lines[start:end + 2])


def main():
    rule = "=" * 78
    parts = [
        "Torvane for Windows: licences",
        "",
        "torvane.exe and torvane-sync.exe are Torvane, under the MIT licence below,",
        "with parts of the following libraries linked into them, each under its own",
        "licence, whose notices follow.",
        "",
        rule, "Torvane", rule, "",
        open(os.path.join(ROOT, "LICENSE"), encoding="utf-8").read(),
        rule, "MinGW-w64 runtime and winpthreads (mingw-w64 project)", rule, "",
        dep5_notices(MINGW, MINGW_LINKED),
        rule, "GCC runtime libraries (libgcc, libstdc++)", rule, "",
        "libgcc and libstdc++ are licensed under the GNU General Public License,",
        "version 3 or later, with version 3.1 of the GCC Runtime Library Exception,",
        "which permits their use in a program compiled with GCC under terms of its",
        "own choice:",
        "",
        gcc_exception(GCC), "",
        rule, "JSON for Modern C++ (nlohmann-json)", rule, "",
        dep5_notices(JSON, ["*", "include/nlohmann/detail/conversions/to_chars.hpp",
                           "include/nlohmann/detail/output/serializer.hpp"]),
    ]
    text = "\n".join(parts).rstrip("\n") + "\n"
    # Read on Windows by Notepad: CR LF line ends.
    dest = os.path.join(ROOT, "packaging", "windows", "LICENSES.txt")
    with open(dest, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)
    print(dest)


if __name__ == "__main__":
    sys.exit(main())
