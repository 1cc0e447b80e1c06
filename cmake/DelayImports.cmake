# Delay-loaded system libraries of the installer.
#
# Loading a library costs time at start-up even when the run never calls it: under Wine, user32
# with gdi32, ole32 and shell32 take about as long again as the rest of a start to the first line
# of output. The installer needs them only for its dialogs, message boxes and shell calls, so it
# links these libraries through delay-load import libraries: a library is loaded on the first call
# of one of its functions (support/delay_load_win.h says from where).
#
# The import libraries are made here from the list of imports the installer may have
# (scripts/allowed-imports-win32.txt): only listed functions are delay-loaded, so a function that is
# not on the list still comes through the ordinary import library, into the import table that
# scripts/check-imports reads, and fails that check as before. The 64-bit Windows has a few
# functions the 32-bit one only has as macros (GetWindowLongPtrW for GetWindowLongW); a listed
# function's "Ptr" form is delay-loaded with it.
#
# The 32-bit linker of this toolchain leaves out the call stub of a delay-loaded function that the
# code calls only through its import pointer (every call does), and with it the pointer's first
# value: the first call would jump to address 0. Each stub is therefore named to the linker as
# needed ("-u"), which keeps it.
#
# kesto_delay_import_libraries(<libraries-var> <link-options-var>) sets <libraries-var> to the
# paths of the import libraries made, and <link-options-var> to the link options that the program
# linked with them needs.

set(KESTO_DELAY_LOADED_LIBRARIES user32 gdi32 shell32 ole32 oleaut32 comdlg32)
set(KESTO_ALLOWED_IMPORTS_LIST ${CMAKE_SOURCE_DIR}/scripts/allowed-imports-win32.txt)

function(kesto_delay_import_libraries out_var options_var)
  if(NOT CMAKE_DLLTOOL OR NOT CMAKE_NM)
    message(FATAL_ERROR "Delay-load import libraries need dlltool and nm of the cross toolchain")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTO_ALLOWED_IMPORTS_LIST})
  file(STRINGS ${KESTO_ALLOWED_IMPORTS_LIST} list_lines REGEX "^[A-Za-z0-9_.]+[ \t]+[A-Za-z0-9_]+[ \t]+")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(prefix "")
    set(kill_at "")
  else()
    # 32-bit stdcall symbols carry a leading underscore and an "@<bytes>" suffix; the library's
    # export names do not (dlltool -k).
    set(prefix "_")
    set(kill_at "-k")
  endif()
  set(made "")
  set(options "")
  foreach(library IN LISTS KESTO_DELAY_LOADED_LIBRARIES)
    string(TOUPPER ${library} upper)
    set(listed "")
    foreach(line IN LISTS list_lines)
      string(REGEX MATCH "^([A-Za-z0-9_.]+)[ \t]+([A-Za-z0-9_]+)" _ "${line}")
      string(TOUPPER "${CMAKE_MATCH_1}" dll)
      if(dll STREQUAL "${upper}.DLL")
        list(APPEND listed ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(NOT listed)
      continue()
    endif()
    find_library(KESTO_IMPORT_LIBRARY_${library} NAMES lib${library}.a ${library} NO_CACHE REQUIRED)
    execute_process(COMMAND ${CMAKE_NM} ${KESTO_IMPORT_LIBRARY_${library}}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${CMAKE_NM} cannot read ${KESTO_IMPORT_LIBRARY_${library}}")
    endif()
    string(REGEX MATCHALL " I __imp_${prefix}[A-Za-z0-9_]+(@[0-9]+)?" imports "${symbols}")
    set(exports "")
    set(found "")
    foreach(import IN LISTS imports)
      string(REGEX REPLACE "^ I __imp_${prefix}" "" decorated "${import}")
      string(REGEX REPLACE "@[0-9]+$" "" name "${decorated}")
      string(REPLACE "Ptr" "" withoutPtr "${name}")
      if(name IN_LIST listed OR (NOT withoutPtr STREQUAL name AND withoutPtr IN_LIST listed))
        if(NOT decorated IN_LIST exports)
          list(APPEND exports ${decorated})
          list(APPEND found ${name})
          if(prefix)
            list(APPEND options "LINKER:-u,${prefix}${decorated}")
          endif()
        endif()
      endif()
    endforeach()
    foreach(name IN LISTS listed)
      if(NOT name IN_LIST found)
        message(FATAL_ERROR "${KESTO_ALLOWED_IMPORTS_LIST} lists ${upper}.dll ${name}, "
                            "which ${KESTO_IMPORT_LIBRARY_${library}} does not export")
      endif()
    endforeach()
    list(SORT exports)
    list(JOIN exports "\n" def_exports)
    set(def ${CMAKE_BINARY_DIR}/delay-imports/${library}.def)
    set(output ${CMAKE_BINARY_DIR}/delay-imports/lib${library}_delay.a)
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${upper}.dll\nEXPORTS\n${def_exports}\n")
    if(NOT EXISTS ${output} OR ${def} IS_NEWER_THAN ${output})
      # Run in the output's folder with a bare file name: dlltool names the library's own symbols
      # after the output path, which must not depend on where the tree is.
      execute_process(COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${library}.def
                              --output-delaylib lib${library}_delay.a --dllname ${upper}.dll
                      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/delay-imports
                      RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "${CMAKE_DLLTOOL} cannot make ${output}")
      endif()
    endif()
    list(APPEND made ${output})
  endforeach()
  set(${out_var} ${made} PARENT_SCOPE)
  set(${options_var} ${options} PARENT_SCOPE)
endfunction()
