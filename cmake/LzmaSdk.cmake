# The LZMA SDK from Debian's lzma-dev package: its C sources are installed under /usr/include/lzma.
# Compiled once per build tree into the static library lzma_sdk: an installed dependency, built
# with the compiler's defaults and without our warning flags. Single-threaded (_7ZIP_ST): the
# encoder's output does not depend on thread timing, so packed payloads are reproducible.
#
# Its headers are copied into the build tree (include as <lzma_sdk/LzmaDec.h>), so that the other
# headers that share /usr/include/lzma (liblzma's base.h, version.h, ...) stay off the search path.

if(TARGET lzma_sdk)
  return()
endif()

set(KESTO_LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Where the LZMA SDK's C sources are installed")
foreach(f LzmaDec.c LzmaEnc.c LzFind.c LzmaDec.h LzmaEnc.h LzFind.h Types.h)
  if(NOT EXISTS ${KESTO_LZMA_SDK_DIR}/${f})
    message(FATAL_ERROR "The LZMA SDK is missing ${KESTO_LZMA_SDK_DIR}/${f}: install Debian's lzma-dev "
                        "(scripts/bootstrap does).")
  endif()
endforeach()

set(_kesto_lzma_include ${CMAKE_BINARY_DIR}/lzma_sdk/include)
foreach(h LzmaDec.h LzmaEnc.h Types.h)
  configure_file(${KESTO_LZMA_SDK_DIR}/${h} ${_kesto_lzma_include}/lzma_sdk/${h} COPYONLY)
endforeach()

add_library(lzma_sdk STATIC
  ${KESTO_LZMA_SDK_DIR}/LzmaDec.c
  ${KESTO_LZMA_SDK_DIR}/LzmaEnc.c
  ${KESTO_LZMA_SDK_DIR}/LzFind.c)
target_compile_definitions(lzma_sdk PUBLIC _7ZIP_ST)
target_include_directories(lzma_sdk SYSTEM PUBLIC ${_kesto_lzma_include})
set_target_properties(lzma_sdk PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# Memory errors in the decoder show up in the sanitized host build too.
if(KESTO_SANITIZE)
  target_compile_options(lzma_sdk PRIVATE -fsanitize=address -fno-omit-frame-pointer)
endif()
