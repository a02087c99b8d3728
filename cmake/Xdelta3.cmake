# xdelta3's library, built from Debian's source package at configure time.
# Nothing of it is committed: the tarball is fetched with apt-get source,
# checked against a known digest and unpacked into the build tree.

set(XDELTA3_TARBALL_NAME "xdelta3_3.0.11-dfsg.orig.tar.xz")
set(XDELTA3_TARBALL_SHA256 "c730bf7a526eea39c1a371632c1abc980e7281bf5d1fead79d663de303498f5f")
set(XDELTA3_DOWNLOAD_DIR "${CMAKE_BINARY_DIR}/_deps/xdelta3-download" CACHE PATH
    "Folder that holds (or receives) the xdelta3 source tarball")
set(_xd3_tarball "${XDELTA3_DOWNLOAD_DIR}/${XDELTA3_TARBALL_NAME}")
set(_xd3_root "${CMAKE_BINARY_DIR}/_deps/xdelta3-src")
set(_xd3_src "${_xd3_root}/xdelta3-3.0.11-dfsg")

function(_xd3_tarball_ok out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${_xd3_tarball}")
    file(SHA256 "${_xd3_tarball}" _digest)
    if(_digest STREQUAL XDELTA3_TARBALL_SHA256)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(NOT EXISTS "${_xd3_src}/xdelta3.c")
  _xd3_tarball_ok(_ok)
  if(NOT _ok)
    file(MAKE_DIRECTORY "${XDELTA3_DOWNLOAD_DIR}")
    message(STATUS "Fetching xdelta3 source package")
    execute_process(
      COMMAND apt-get source --download-only xdelta3
      WORKING_DIRECTORY "${XDELTA3_DOWNLOAD_DIR}"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "apt-get source xdelta3 failed (run scripts/setup.sh first): ${_err}")
    endif()
    _xd3_tarball_ok(_ok)
    if(NOT _ok)
      message(FATAL_ERROR "${_xd3_tarball} is missing or its SHA-256 differs from ${XDELTA3_TARBALL_SHA256}")
    endif()
  endif()
  file(REMOVE_RECURSE "${_xd3_root}")
  file(ARCHIVE_EXTRACT INPUT "${_xd3_tarball}" DESTINATION "${_xd3_root}")
endif()

# The window checksum is libdeflate's Adler-32 (the same values, several
# times faster than the coder's own loop): a copy of xdelta3.c whose own
# function is renamed out of the way and whose calls go to libdeflate. The
# copy sits in a folder of its own so that its self-include finds it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XDELTA3_LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
set(_xd3_own_adler "static unsigned long adler32 (")
file(READ "${_xd3_src}/xdelta3.c" _xd3_code)
string(FIND "${_xd3_code}" "${_xd3_own_adler}" _xd3_at)
if(_xd3_at EQUAL -1)
  message(FATAL_ERROR "xdelta3.c has no Adler-32 function where expected")
endif()
string(REPLACE "${_xd3_own_adler}"
  "#include <libdeflate.h>\n#define adler32(adler, buf, len) libdeflate_adler32 ((uint32_t) (adler), (buf), (len))\nstatic unsigned long xd3_replaced_adler32 ("
  _xd3_code "${_xd3_code}")
set(_xd3_patched "${CMAKE_BINARY_DIR}/_deps/xdelta3-patched")
file(WRITE "${_xd3_patched}/xdelta3.c.new" "${_xd3_code}")
configure_file("${_xd3_patched}/xdelta3.c.new" "${_xd3_patched}/xdelta3.c" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_xd3_src}/xdelta3.c")

add_library(xdelta3 STATIC "${_xd3_patched}/xdelta3.c")
target_link_libraries(xdelta3 PRIVATE PkgConfig::XDELTA3_LIBDEFLATE)
set_target_properties(xdelta3 PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(xdelta3 SYSTEM PUBLIC "${_xd3_src}")
target_compile_definitions(xdelta3
  PUBLIC XD3_USE_LARGEFILE64=1 SIZEOF_SIZE_T=8 SIZEOF_UNSIGNED_INT=4
         SIZEOF_UNSIGNED_LONG=8 SIZEOF_UNSIGNED_LONG_LONG=8
  PRIVATE XD3_MAIN=0 XD3_ENCODER=1 XD3_DEBUG=0 REGRESSION_TEST=0
          SECONDARY_DJW=0 SECONDARY_FGK=0 SECONDARY_LZMA=0)
# Third-party code: our warning policy is not its own.
target_compile_options(xdelta3 PRIVATE -w)
# Its word loads are unaligned on purpose (UNALIGNED_OK, fine on this
# platform); the sanitizer build is there for our code.
if(ZM_SANITIZE)
  target_compile_options(xdelta3 PRIVATE -fno-sanitize=alignment)
endif()
