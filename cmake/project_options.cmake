# One place for the flags every target of the project shares.
# Warnings are fatal in CI only: a newer compiler's new warning must not stop a user's build.
option(STATCALC_WERROR "Treat compiler warnings as errors" OFF)
option(STATCALC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(statcalc_target_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wnon-virtual-dtor -Wold-style-cast
                                           -Wno-missing-field-initializers)
  # GCC 12 reports std::string concatenation at -O3 as overlapping copies (a known false
  # positive), which would fail the release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(STATCALC_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The statistics depend on every single-precision rounding step: no contraction into fused
# multiply-adds and no fast-math reassociation anywhere in the program. Nothing reads errno
# after a maths function (faults are read from the results), so none sets it: a square root
# is the processor's correctly rounded instruction alone, its value and flags the same, with
# no call into the maths library for a NaN. After -fno-fast-math, which would turn errno back on.
add_compile_options(-ffp-contract=off -fno-fast-math -fno-math-errno)

if(STATCALC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
