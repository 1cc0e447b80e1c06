# Compiler settings shared by every target of the project's own code.

# Reproducible Windows programs: the same sources give the same bytes wherever the tree lies and
# whenever it is built. The compiler writes the source tree and the build tree under fixed names
# (/kesto, /kesto-build) into the debug information, and so into the symbols files, whose checksum
# each shipped program carries. The linker and objcopy stamp the programs with SOURCE_DATE_EPOCH
# instead of the time of the build: taken from the environment when the tree is configured, else
# from the time of the commit checked out, else 0 (scripts/check-reproducible compares two builds).
get_filename_component(KESTO_TOP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT DEFINED KESTO_SOURCE_DATE_EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KESTO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  else()
    execute_process(COMMAND git -C ${KESTO_TOP_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE KESTO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT KESTO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(KESTO_SOURCE_DATE_EPOCH 0)
  endif()
endif()
if(WIN32)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${KESTO_TOP_SOURCE_DIR}=/kesto>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/kesto-build>")
  set(KESTO_STAMPED ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KESTO_SOURCE_DATE_EPOCH})
  set(CMAKE_C_LINKER_LAUNCHER ${KESTO_STAMPED})
  set(CMAKE_CXX_LINKER_LAUNCHER ${KESTO_STAMPED})
  include(${CMAKE_CURRENT_LIST_DIR}/KestoSigning.cmake)
endif()

# Only libraries of Windows' KnownDLLs list are linked; the others are loaded at run time from the
# system directory (support/dll_loader_win.h), so that no copy beside the program is ever taken.
set(KESTO_WIN_LIBS advapi32 user32 gdi32 shell32 ole32 comdlg32)

function(kesto_split_sources all portable_out win_out host_out)
  set(portable "")
  set(win "")
  set(host "")
  foreach(f IN LISTS all)
    if(f MATCHES "_win\\.cpp$")
      list(APPEND win ${f})
    elseif(f MATCHES "_host\\.cpp$")
      list(APPEND host ${f})
    else()
      list(APPEND portable ${f})
    endif()
  endforeach()
  set(${portable_out} ${portable} PARENT_SCOPE)
  set(${win_out} ${win} PARENT_SCOPE)
  set(${host_out} ${host} PARENT_SCOPE)
endfunction()

function(kesto_project_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>)
  if(KESTO_WINDOWS)
    target_compile_definitions(${target} PUBLIC
      UNICODE _UNICODE _WIN32_WINNT=0x0600 WINVER=0x0600 NTDDI_VERSION=0x06000000 NOMINMAX)
    target_link_options(${target} PUBLIC -static -static-libgcc -static-libstdc++)
    # A hardware fault (an access violation, a division by zero) is turned into a C++ exception
    # thrown at the faulting instruction, so every instruction that can trap must be able to unwind.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions>)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86")
      # 32-bit Windows walks a call stack along the frame-pointer chain (RtlCaptureStackBackTrace).
      target_compile_options(${target} PRIVATE -fno-omit-frame-pointer)
    endif()
  endif()
  if(KESTO_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# Sections start on page boundaries in the file too, so that the system can map a program's pages
# from the file as they are needed. Wine maps only the sections that start on a page boundary in
# the file and reads every other one whole before the first instruction runs: with the linker's
# 512-byte alignment that is the installer's payload too (5 ms for the bare 1.5 MB program, some
# 0.2 s for an installer carrying 84 MB). Costs up to a page of padding per section.
function(kesto_page_aligned_sections target)
  target_link_options(${target} PRIVATE LINKER:--file-alignment,0x1000)
endfunction()

# A console-subsystem program with the wide entry point wmain.
function(kesto_windows_console_program target)
  target_link_options(${target} PRIVATE -municode -mconsole)
endfunction()

# A program that ships: its debug information goes to <build>/symbols/<file>.debug, and the file
# itself keeps only a link to it (its name and checksum), so that a debugger given the symbols
# folder reads a crash dump of the shipped file with names and lines. Then it is signed
# (cmake/KestoSigning.cmake): nothing may change it after that.
function(kesto_shipped_without_debug_info target)
  set(symbols ${CMAKE_BINARY_DIR}/symbols)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${symbols}
    COMMAND ${KESTO_STAMPED} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            ${symbols}/$<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_COMMAND} -E chdir ${symbols} ${KESTO_STAMPED} ${CMAKE_OBJCOPY} --strip-all
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
  kesto_signed(${target})
endfunction()

# Test code (the test programs, their support library, GoogleTest, the corpus replays): built for a
# quick build rather than quick code, since most of a fresh build is spent compiling it. The
# product's code under test keeps the flags it ships with. Windows test code has no debug
# information; the host's keeps it for the sanitizers' reports.
function(kesto_test_code_flags target)
  if(KESTO_WINDOWS)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0 -g0>)
  else()
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
  endif()
endfunction()

# A test program or test library of the project: the project's flags, the test code's, and
# GoogleTest and the standard headers from the one precompiled header of kesto_testing.
function(kesto_test_flags target)
  kesto_project_flags(${target})
  kesto_test_code_flags(${target})
  if(NOT target STREQUAL "kesto_testing")
    target_precompile_headers(${target} REUSE_FROM kesto_testing)
  endif()
endfunction()
