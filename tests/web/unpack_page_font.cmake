# The page's font as TrueType, for the font test: the WOFF2 of the built page unpacked by
# fonttools, as a browser unpacks it.
#   cmake -DDEFAULT_PAGE_DIR=... -DOUTPUT=... -P unpack_page_font.cmake
# The page's folder is STATCALC_PAGE_DIR when that is set, else DEFAULT_PAGE_DIR.
set(page_dir "${DEFAULT_PAGE_DIR}")
if(DEFINED ENV{STATCALC_PAGE_DIR} AND NOT "$ENV{STATCALC_PAGE_DIR}" STREQUAL "")
  set(page_dir "$ENV{STATCALC_PAGE_DIR}")
endif()
set(font "${page_dir}/DejaVuSansMono-cp437.woff2")
if(NOT EXISTS "${font}")
  message(FATAL_ERROR "no ${font}: build the page first (the web preset), or set STATCALC_PAGE_DIR")
endif()
find_program(FONTTOOLS fonttools)
if(NOT FONTTOOLS)
  message(FATAL_ERROR "fonttools not found (Debian: fonttools python3-brotli, or "
                      "tools/install-deps web)")
endif()
execute_process(COMMAND "${FONTTOOLS}" ttLib.woff2 decompress -q -o "${OUTPUT}" "${font}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "fonttools could not unpack ${font}")
endif()
message(STATUS "${font} unpacked into ${OUTPUT}")
