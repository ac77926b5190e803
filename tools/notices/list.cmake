# What of other projects goes into each artifact of statcalc, and under which licence: the one
# list every THIRD-PARTY-NOTICES file is made from (notices.cmake). The artifacts:
#   linux    the portable program, one static file: the C library, the maths library, the
#            C++ runtime and libgcc inside it
#   system   the program linked with the system's shared libraries (the Debian packages): only
#            start-up objects and the runtimes' inline code are inside it
#   windows  statcalc.exe, linked statically with mingw-w64
#   web      the page: the program compiled by emscripten, its runtime, and the font
# TEXT names a file of the licence's text, from the top of the source tree.

statcalc_notice(
  NAME "The GNU C++ library (libstdc++) and GCC's runtime library (libgcc)"
  ARTIFACTS linux windows
  ABOUT "Linked into the program. Copyright (C) Free Software Foundation, Inc.; under
the GNU General Public License version 3 with the GCC Runtime Library Exception
3.1, which lets the compiled program be conveyed under terms of its own choice
(the GPL's text: https://www.gnu.org/licenses/gpl-3.0.html)."
  TEXT tools/notices/texts/gcc-runtime-exception.txt)

statcalc_notice(
  NAME "GCC's start-up objects and the inline parts of libstdc++"
  ARTIFACTS system
  ABOUT "The C++ runtime and libgcc are the system's shared libraries; the program holds
only code the compiler puts into every program (crtbegin.o, templates of the
C++ library's headers). Copyright (C) Free Software Foundation, Inc.; under the
GNU General Public License version 3 with the GCC Runtime Library Exception
3.1 (the GPL's text: https://www.gnu.org/licenses/gpl-3.0.html)."
  TEXT tools/notices/texts/gcc-runtime-exception.txt)

statcalc_notice(
  NAME "The GNU C Library (glibc): its static libc and libm"
  ARTIFACTS linux
  ABOUT "Linked into the program from glibc's static archives (the C library and the
maths library). Copyright (C) Free Software Foundation, Inc. and others; under
the GNU Lesser General Public License version 2.1 or later. glibc's source is
at https://www.gnu.org/software/libc/ (the version the program was linked with
is Debian's, https://sources.debian.org/src/glibc/). To relink the program
with another glibc, build it from statcalc's source (its own licence is the MIT
licence): the source tarball released beside this program, built as its
README says, gives the object files and the link."
  TEXT tools/notices/texts/LGPL-2.1.txt)

statcalc_notice(
  NAME "The GNU C Library (glibc): start-up objects"
  ARTIFACTS system
  ABOUT "The C library is the system's shared one; the program holds glibc's start-up
code (crt1.o, crti.o, libc_nonshared.a), which its licence lets be linked into
any program without restriction. Copyright (C) Free Software Foundation, Inc.;
under the GNU Lesser General Public License version 2.1 or later with that
exception."
  TEXT tools/notices/texts/LGPL-2.1.txt)

statcalc_notice(
  NAME "mingw-w64 runtime"
  ARTIFACTS windows
  ABOUT "The C run-time start-up and support code of mingw-w64, linked into
statcalc.exe."
  TEXT tools/notices/texts/mingw-w64.txt)

statcalc_notice(
  NAME "winpthreads (mingw-w64's POSIX threads library)"
  ARTIFACTS windows
  ABOUT "Linked into statcalc.exe: the C++ runtime's threads and mutexes are built on
it. Under the MIT (Expat) licence; two of its headers under a BSD licence."
  TEXT tools/notices/texts/winpthreads.txt)

statcalc_notice(
  NAME "The emscripten runtime"
  ARTIFACTS web
  ABOUT "statcalc.js and statcalc.wasm hold emscripten's JavaScript runtime and the
system libraries it compiles into the page: musl (the C library), libc++ and
libc++abi (the C++ library), compiler-rt."
  TEXT tools/notices/texts/emscripten.txt)

statcalc_notice(
  NAME "DejaVu Sans Mono, cut to the page's characters"
  ARTIFACTS web
  ABOUT "The page's font (DejaVuSansMono-cp437.woff2) is cut from DejaVu Sans Mono,
whose licence follows (it is also in the page's folder beside the font)."
  TEXT web/DejaVuSansMono-LICENSE.txt)
