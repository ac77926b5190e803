# How the program on Linux and the other POSIX systems is linked, one of two ways
# (STATCALC_PROGRAM_LINK says which, for the tests and the packaging):
#
# portable  One static PIE file: the C and C++ runtimes and the maths library inside it, no
#           shared library and no interpreter, so the one file runs on any Linux of its
#           processor whatever C library the system has (or none). It starts faster than a
#           dynamic program (no loader, no relocation of shared libraries: an empty batch in
#           about 125,000 instructions instead of 219,000 with only the C++ runtime linked in),
#           and address-space layout randomisation still applies to it. A plain -static link is
#           not used: without PIE's relocation the first exception thrown sorts the unwind
#           tables (about 5.5 million instructions). This is the default where the toolchain
#           can link it (glibc's static archives are installed).
# system    Everything shared, as distributions build their packages: the C++ runtime, libgcc
#           and the maths library from the system, updated with it. STATCALC_SYSTEM_RUNTIME=ON
#           asks for it; so do the sanitizer and fuzz builds, whose runtimes need the shared
#           ones, and a toolchain that cannot link a static PIE.
#
# Both link with link-time optimisation when asked (CMAKE_INTERPROCEDURAL_OPTIMIZATION=ON, or
# -flto in the flags): neither takes one part of glibc statically and the rest shared, which
# is what breaks (the static maths library's resolvers need the loader's private data).
option(STATCALC_SYSTEM_RUNTIME
       "Link the C++ runtime, libgcc and the maths library shared, as the system has them (for distribution packages)"
       OFF)

include(CheckCXXSourceCompiles)

if(STATCALC_SYSTEM_RUNTIME OR STATCALC_SANITIZE OR STATCALC_FUZZ OR EMSCRIPTEN OR WIN32 OR APPLE)
  set(STATCALC_PROGRAM_LINK system)
else()
  # What the program needs of the runtimes at link time: an exception and a maths function.
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_cxx_source_compiles([[
    #include <cmath>
    #include <stdexcept>
    int main(int argc, char **) {
      try { throw std::runtime_error("x"); } catch (const std::exception &) {}
      return static_cast<int>(std::floor(argc * 1.5));
    }]] STATCALC_CAN_LINK_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(STATCALC_CAN_LINK_STATIC_PIE)
    set(STATCALC_PROGRAM_LINK portable)
  else()
    message(STATUS "statcalc: no static PIE link here (glibc's static archives missing?); "
                   "the program links the system's shared libraries")
    set(STATCALC_PROGRAM_LINK system)
  endif()
endif()

if(STATCALC_PROGRAM_LINK STREQUAL "portable")
  # Every object position-independent, and each function and datum in a section of its own,
  # which the link drops when nothing reaches it: about a quarter of the file, with the same
  # instructions run.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# The program's link, for the program and for any other build of main() the tests make.
function(statcalc_link_program target)
  if(STATCALC_PROGRAM_LINK STREQUAL "portable")
    target_link_options(${target} PRIVATE -static-pie -Wl,--gc-sections)
  endif()
endfunction()
